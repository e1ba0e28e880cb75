// The request of one polish or rewrite run: the system prompt in blocks (each with or without
// the service's prompt-cache mark) and one user message, built from the draft and everything
// known around it (PolishContext). The same record carries what the run needs afterwards: the
// draft as the model saw it, the redaction that restores the model's answer, the output-token
// limit and whether the rewrite rules were used. buildOnDevice() shapes the same record for the
// model that runs on the machine.
//
// Everything that goes to the service passes the redactor: the rules and the message are
// redacted together, continuing the numbering of the guides in the request, so one placeholder
// stands for one value in the whole request and `redaction` restores every one of them.
// Texts cut before redaction are cut where no sensitive value is split.
//
// Plain values and pure functions; callable from any thread.
#pragma once

#include "AI/JSONValue.h"
#include "Assist/ReversibleRedaction.h"
#include "Polish/PolishApps.h"
#include "Polish/PolishFormats.h"
#include "Polish/PolishGuide.h"
#include "Polish/PolishLearning.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kelvo {

// Everything around the draft of one run.
struct PolishContext {
  PolishAppInfo app;
  PolishTone tone = PolishTone::neutral;
  // Where in the app the user writes (a channel, an e-mail subject).
  std::optional<std::string> place;
  // The visible conversation above the field, already cut to size.
  std::optional<std::string> thread;
  std::optional<std::string> project;
  // A short phrase for what the user is doing, used unchanged.
  std::optional<std::string> mode;
  // Terms the user wants spelled exactly.
  std::vector<std::string> dictionary;
  std::vector<std::string> styleRules;
  // Learned examples, best first; the prompts use only the first few.
  std::vector<PolishExample> examples;
  // The writing guide of a polish, the voice guide of a rewrite.
  std::optional<PolishGuide> guide;
  // Display names of the people the message goes to.
  std::vector<std::string> recipients;
  std::optional<std::string> subject;
  std::optional<PolishPasteFormat> pasteFormat;
  PolishVariant variant = PolishVariant::polish;
  // The formatting guide, read only by a rewrite.
  std::optional<PolishGuide> formatGuide;

  // Every field in order; an absent tone is the app's.
  PolishContext(PolishAppInfo app, std::optional<PolishTone> tone, std::optional<std::string> place,
                std::optional<std::string> thread, std::optional<std::string> project,
                std::optional<std::string> mode, std::vector<std::string> dictionary,
                std::vector<std::string> styleRules, std::vector<PolishExample> examples,
                std::optional<PolishGuide> guide, std::vector<std::string> recipients,
                std::optional<std::string> subject, std::optional<PolishPasteFormat> pasteFormat,
                PolishVariant variant, std::optional<PolishGuide> formatGuide);

  // `pasteFormat`, else the app's format for a field without a role.
  PolishPasteFormat format() const;
  // `guide` when it says anything, else nothing.
  const PolishGuide* usableGuide() const;

  bool operator==(const PolishContext&) const = default;
};

struct PolishPrompt {
  struct SystemBlock {
    std::string text;
    bool cache = false;  // carries the prompt-cache mark
    bool operator==(const SystemBlock&) const = default;
  };

  // The system prompt in blocks, in the order sent.
  std::vector<SystemBlock> systemBlocks;
  // The user message, after redaction.
  std::string user;
  // The part of `user` between the draft markers: the draft as the model sees it.
  std::string sentDraft;
  // Rules and message redacted together; its map restores every placeholder of the request.
  ReversibleRedaction redaction;
  std::int64_t maxTokens = 0;
  // Whether the rewrite rules were used.
  bool rewrite = false;

  // The texts of all blocks joined with an empty line.
  std::string system() const;
  // Whether a guide block is present.
  bool usesGuide() const { return systemBlocks.size() > 1; }

  // The Messages API request body for `model`.
  JSONValue body(std::string_view model) const;

  // The request of a run through the service. Never fails: absent or empty parts of the
  // context leave their lines out, and an unusable guide counts as absent.
  static PolishPrompt build(std::string_view draft, const PolishContext& context);
  // The proofreading prompt for the on-device model: not redacted (nothing leaves the
  // machine), never a rewrite.
  static PolishPrompt buildOnDevice(std::string_view draft, const PolishContext& context);

  // The rules of a polish without a guide.
  static std::string systemPrompt(bool lists, PolishPasteFormat format);
  // The rules of a polish with a writing guide.
  static std::string guidedRules(bool lists, PolishAppKind kind, PolishPasteFormat format);

  // The three fixed (draft, corrected) pairs of the on-device prompt, and the fourth pair
  // added where lists are asked for.
  static const std::vector<std::pair<std::string_view, std::string_view>>& onDeviceExamples();
  static const std::pair<std::string_view, std::string_view>& onDeviceListExample();

  bool operator==(const PolishPrompt&) const = default;
};

}  // namespace kelvo
