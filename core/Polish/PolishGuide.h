// One of the user's Markdown guides as loaded from its file: the writing guide that a polish
// follows, the voice guide a rewrite writes in, or the formatting guide whose layout rules a
// rewrite follows. It holds the text that may reach the model (the author's comments removed,
// capped to a word limit), a redacted copy of that text, and the facts other parts of a run
// read from it. It reads no file itself (PolishGuideStore does).
//
// A plain value; every member is pure and callable from any thread. Its parts never change
// after construction and are shared between copies, so handing a long guide around (the
// store returns its cached guide on every run) copies no text.
#pragma once

#include "Assist/ReversibleRedaction.h"
#include "Polish/PolishApps.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kelvo {

class PolishGuide {
 public:
  // The word limit of a guide loaded by the store: about what a prompt can carry.
  static constexpr std::int64_t maxWords = 60000;

  // What the store writes into a new writing-guide or voice-guide file: a heading and one
  // comment, so a fresh file loads as a guide that is not yet usable.
  static const std::string_view writingTemplate;
  static const std::string_view voiceTemplate;

  // Builds a guide from the raw file text: comments ("<!--" to the next "-->") removed, white
  // space trimmed, and the text capped to `wordLimit` words; the capped text is redacted with
  // placeholders numbered from 1.
  PolishGuide(std::string_view raw, double modified, std::int64_t wordLimit = maxWords);

  // The guide after comment removal, trimming and the cap; not redacted.
  const std::string& text() const { return state_->text; }
  // Words of the whole guide after comment removal, counted before the cap.
  std::int64_t wordCount() const { return state_->wordCount; }
  bool truncated() const { return state_->truncated; }
  // The modification date of the file it was loaded from (seconds since 1970).
  double modified() const { return state_->modified; }
  // text() redacted from scratch: placeholders count from 1 per kind.
  const ReversibleRedaction& redaction() const { return state_->redaction; }

  // The words that reach the model.
  std::int64_t usedWords() const;
  // max(1, (UTF-8 bytes of text() + 3) / 4).
  std::int64_t tokenEstimate() const;
  // Whether some line says anything: not empty, not a heading, holding a letter.
  bool isUsable() const;

  // The guide as a system block: the writing block for a polish, the voice block for a
  // rewrite. Blocks carry the redacted text, never text().
  std::string systemBlock(PolishVariant variant = PolishVariant::polish) const;
  // The guide as the formatting block of a rewrite, with its own numbering from 1.
  std::string formatBlock() const;
  // The formatting block redacted in the numbering of `earlier` (the voice guide's), so that
  // one placeholder means one value in the whole request; also the redaction that continued,
  // which the message's redaction continues in turn.
  std::pair<std::string, ReversibleRedaction> formatBlock(const ReversibleRedaction& earlier) const;

  // Whether the guide mentions greetings or sign-offs (plain substring tests).
  bool asksForGreetings() const;
  // Whether some line or sentence of the guide bans dashes.
  bool forbidsDashes() const;
  // At most four short rules for the on-device model, drawn from what the guide mentions.
  std::vector<std::string> onDeviceRules() const;

  // The number of words of `text`: maximal runs without white space or line breaks.
  static std::int64_t words(std::string_view text);
  // `text` cut to its first `wordLimit` words, at a paragraph or line end in the last 15 % of
  // what is allowed when there is one, and trimmed; unchanged when it is short enough. The
  // Boolean tells whether it was cut. A cut inside a line never keeps part of a sensitive value.
  static std::pair<std::string, bool> cap(std::string_view text, std::int64_t wordLimit);

  // Guides are the same when their text and date are.
  bool operator==(const PolishGuide& other) const {
    return modified() == other.modified() && (state_ == other.state_ || text() == other.text());
  }

 private:
  struct State {
    std::string text;
    std::int64_t wordCount = 0;
    bool truncated = false;
    double modified = 0;
    ReversibleRedaction redaction;
  };
  std::shared_ptr<const State> state_;
};

}  // namespace kelvo
