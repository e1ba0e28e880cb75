// The on-device grammar of the voice assistant: one spoken transcript to at most one command,
// with no network or model call. The transcript is normalised, a dictation request is taken
// first, a request that chains several steps is declined (the router splits those), and then a
// fixed chain of rules is tried; the first rule that recognises the transcript decides.
//
// A matcher is built from the desktop program's app list and action catalogue, and from the
// clock and time zone the calculator questions are answered in (tests fix both); a changed
// list takes a new matcher. It is immutable once built: `match`, `resolveApp` and the static
// operations may run on any thread at the same time. The one shared mutable state is the
// process-wide cache of compiled patterns behind `re`, which has its own lock.
//
// Transcripts come from outside: every pattern runs under a time limit that grows with the
// text, and a search that runs out of time counts as no match.
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Platform/Calendar.h"
#include "Voice/VoiceCommand.h"

namespace kelvo {

// One app the assistant may open or quit by its spoken name.
struct VoiceApp {
  std::string name;                     // the display name ("Visual Studio Code")
  std::vector<std::string> aliases;     // extra spoken names from the desktop program
  std::optional<std::string> bundleID;  // kept for the caller; the matcher never reads it
  bool running = false;

  bool operator==(const VoiceApp&) const = default;
};

class VoiceMatcher {
 public:
  using Clock = std::function<Date()>;

  // The least app score the open and quit rules accept.
  static constexpr double fastAppScore = 0.8;
  // A lower least score for callers that can confirm a doubtful app; unused in the core.
  static constexpr double smartAppScore = 0.62;

  // `actionTitles` maps the catalogue's action ids to their titles. `now` (which must be
  // callable) and `zone` are the clock and the user's zone in which calculator questions
  // (dates, times) are answered; the entry point passes the system's clock and the user's zone.
  VoiceMatcher(std::vector<VoiceApp> apps, std::map<std::string, std::string> actionTitles,
               Clock now, calendar::TimeZone zone);

  // The apps exactly as passed in, order and duplicates kept.
  const std::vector<VoiceApp>& apps() const { return apps_; }
  const std::map<std::string, std::string>& actionTitles() const { return actionTitles_; }

  // Builds every shared table and compiles every fixed pattern, so that the first real
  // command does not pay for them.
  static void warmUp();

  // The command of a transcript; nothing when it is empty, chains several steps or is not
  // recognised.
  std::optional<VoiceCommand> match(std::string_view transcript) const;

  // The best app for a spoken name when it scores at least `minimum` and no other app comes
  // within 0.03 of it (an exact name always wins).
  std::optional<VoiceApp> resolveApp(std::string_view name, double minimum) const;

  // The capture groups of the first match of `pattern` in `text` (a group that took no part
  // is ""), through the process-wide cache of compiled patterns; nothing when there is no
  // match or the search ran out of time.
  static std::optional<std::vector<std::string>> re(std::string_view pattern,
                                                    std::string_view text);

  // 1 - d / the longer length, with d the edit distance over user-perceived characters; 0
  // when either text is empty.
  static double similarity(std::string_view a, std::string_view b);

  // The text to type for a dictation request ("type …", "dictate …"), read from the
  // transcript as spoken, its first character upper-cased; nothing for any other request.
  static std::optional<std::string> dictation(std::string_view transcript,
                                              std::string_view normalized);

  // Spoken phrase to action id of the catalogue.
  static const std::map<std::string, std::string, std::less<>>& curated();
  // Display name to extra spoken names, added to that app's own aliases.
  static const std::map<std::string, std::vector<std::string>, std::less<>>& builtinAliases();

  // "alpha beta dot com" to "alphabeta.com"; any other text unchanged.
  static std::string siteName(std::string_view spoken);

 private:
  struct SpokenName {
    std::string text;              // normalised
    std::string joined;            // normalised, blanks removed
    std::size_t joinedLength = 0;  // of `joined`, in user-perceived characters
  };
  struct Entry {
    VoiceApp app;
    std::vector<SpokenName> names;
  };
  struct Title {
    std::string id;
    std::string normalized;
  };

  // Rules of the chain, in order. Each takes the normalised transcript.
  static std::optional<VoiceCommand> curatedAction(std::string_view transcript);
  static std::optional<VoiceCommand> volume(std::string_view transcript);
  static std::optional<VoiceCommand> brightness(std::string_view transcript);
  static std::optional<VoiceCommand> mute(std::string_view transcript);
  static std::optional<VoiceCommand> toggle(std::string_view transcript);
  static std::optional<VoiceCommand> window(std::string_view transcript);
  static std::optional<VoiceCommand> latest(std::string_view transcript);
  static std::optional<VoiceCommand> timer(std::string_view transcript);
  static std::optional<VoiceCommand> calendar(std::string_view transcript);
  static std::optional<VoiceCommand> info(std::string_view transcript);
  static std::optional<VoiceCommand> readAloud(std::string_view transcript);
  static std::optional<VoiceCommand> shortcut(std::string_view transcript);
  std::optional<VoiceCommand> quick(std::string_view transcript) const;
  static std::optional<VoiceCommand> screen(std::string_view transcript);
  static std::optional<VoiceCommand> section(std::string_view transcript);
  std::optional<VoiceCommand> quitApp(std::string_view transcript) const;
  std::optional<VoiceCommand> openApp(std::string_view transcript) const;
  static std::optional<VoiceCommand> siteSearch(std::string_view transcript);
  static std::optional<VoiceCommand> directions(std::string_view transcript);
  static std::optional<VoiceCommand> search(std::string_view transcript);
  static std::optional<VoiceCommand> site(std::string_view transcript);
  std::optional<VoiceCommand> catalogTitle(std::string_view transcript) const;
  std::optional<VoiceCommand> bareApp(std::string_view transcript) const;

  std::vector<VoiceApp> apps_;
  std::map<std::string, std::string> actionTitles_;
  Clock now_;
  calendar::TimeZone zone_;
  std::vector<Entry> index_;
  // The catalogue's titles normalised once, in ascending order of id.
  std::vector<Title> titles_;
};

}  // namespace kelvo
