// The share document: a user's own set-ups (custom AI actions, snippets, snippet packs, window
// layouts, workspaces and script commands) as they travel between Macs in a share file or an
// import link, the wire names of the item kinds, the limits every reader and writer applies,
// and the one error of share decoding.
//
// Plain values and pure functions, safe from any thread.
#pragma once

#include <array>
#include <cstdint>
#include <exception>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "ClaudeActions.h"
#include "Sharing/SharedAction.h"
#include "Workspaces/Workspace.h"

namespace kelvo {

// The limits of every reader, writer and validator of share documents. Characters are
// user-perceived characters unless bytes are named.
namespace ShareLimits {
inline constexpr std::size_t maxFileBytes = 524288;
inline constexpr std::size_t maxJSONBytes = 524288;
inline constexpr std::size_t maxLinkPayloadChars = 65536;
inline constexpr std::size_t linkBudget = 8192;
inline constexpr std::size_t maxItems = 50;
inline constexpr std::size_t maxName = 80;
inline constexpr std::size_t maxShort = 120;
inline constexpr std::size_t maxPrompt = 8000;
inline constexpr std::size_t maxBody = 20000;
inline constexpr std::size_t maxSnippetsPerPack = 200;
inline constexpr std::size_t maxScriptBytes = 16384;
inline constexpr std::size_t maxDisplays = 6;
inline constexpr std::size_t maxWindows = 100;
inline constexpr std::size_t maxApps = 50;
inline constexpr std::size_t maxKeywords = 10;
}  // namespace ShareLimits

// The kinds of shared items, in this order; raw values are the wire names.
enum class ShareKind { claudeAction, snippet, snippetPack, windowLayout, workspace, scriptCommand };

namespace ShareKindInfo {
inline constexpr std::array<ShareKind, 6> allCases = {
    ShareKind::claudeAction, ShareKind::snippet,   ShareKind::snippetPack,
    ShareKind::windowLayout, ShareKind::workspace, ShareKind::scriptCommand};
}

// "claude-action", "snippet", "snippet-pack", "window-layout", "workspace", "script-command".
std::string_view toString(ShareKind kind);
// Exactly a wire name, compared character for character; anything else gives nothing.
std::optional<ShareKind> shareKindFromString(std::string_view raw);
// "Claude action", "Snippet", "Snippet pack", "Window layout", "Workspace", "Script command".
std::string_view label(ShareKind kind);
// The system symbol name shown beside the kind.
std::string_view icon(ShareKind kind);

struct SharedSnippet {
  std::string name;
  std::optional<std::string> keyword;
  std::string body;
  bool operator==(const SharedSnippet&) const = default;
};

struct SharedSnippetPack {
  std::string name;
  std::optional<std::string> notes;
  std::vector<SharedSnippet> snippets;
  bool operator==(const SharedSnippetPack&) const = default;
};

// A custom window placement in fractions of a display's visible frame.
struct SharedLayout {
  std::string name;
  double x = 0;
  double y = 0;
  double width = 0;
  double height = 0;
  std::optional<std::string> key;  // the leader key
  bool operator==(const SharedLayout&) const = default;
};

// A display of a shared workspace: its size and its origin relative to the main display's, in
// whole points.
struct ShapeDisplay {
  std::string name;
  bool builtin = false;
  bool main = false;
  std::int64_t width = 0;
  std::int64_t height = 0;
  std::int64_t x = 0;
  std::int64_t y = 0;
  bool operator==(const ShapeDisplay&) const = default;
};

// A window of a shared workspace: its app, the index of its display in the workspace's
// displays, and its rectangle in fractions of that display's visible frame.
struct ShapeWindow {
  std::string bundleID;
  std::string appName;
  std::int64_t display = 0;
  double x = 0;
  double y = 0;
  double width = 0;
  double height = 0;
  bool operator==(const ShapeWindow&) const = default;
};

// A workspace without machine-specific identities.
struct SharedWorkspace {
  std::string name;
  std::vector<ShapeDisplay> displays;
  std::vector<ShapeWindow> windows;
  std::optional<std::string> audioOutput;  // device names
  std::optional<std::string> audioInput;
  std::optional<bool> focusOn;
  std::vector<AppRef> apps;
  Workspace::Parts parts;
  bool operator==(const SharedWorkspace&) const = default;
};

struct SharedScript {
  std::string fileName;  // with its extension
  std::string source;    // the whole script
  bool operator==(const SharedScript&) const = default;

  // The title the script's header declares; nothing when the source is no script command.
  std::optional<std::string> title() const;
};

struct ShareItem {
  std::variant<SharedAction, SharedSnippet, SharedSnippetPack, SharedLayout, SharedWorkspace,
               SharedScript>
      value;
  bool operator==(const ShareItem&) const = default;

  ShareKind kind() const;
  // The action's title, the name of a snippet, pack, layout or workspace, or a script's
  // declared title (its file name when it declares none).
  std::string title() const;
  bool isCode() const { return kind() == ShareKind::scriptCommand; }
};

struct ShareDocument {
  static constexpr std::string_view format = "kelvo-share";
  static constexpr std::int64_t currentVersion = 1;

  std::int64_t version = currentVersion;
  std::optional<std::string> title;
  std::optional<std::string> author;
  std::optional<std::string> created;  // ISO 8601, as the sender wrote it
  std::vector<ShareItem> items;
  bool operator==(const ShareDocument&) const = default;

  // The title when present and not empty; else the one item's title; else the count and
  // " items" ("0 items" for an empty document).
  std::string displayTitle() const;
};

// The one error of share decoding; `what()` is the message shown to the user.
class ShareError : public std::exception {
 public:
  enum class Case { tooLarge, newerVersion, invalid, notAnKelvoFile, badLink, empty };

  static ShareError tooLarge(std::string subject);  // "This file", "This link", "This script"
  static ShareError newerVersion(std::int64_t version);
  static ShareError invalid(std::string path, std::string problem);
  static ShareError notAnKelvoFile();
  static ShareError badLink();
  static ShareError empty();

  Case kind() const { return kind_; }
  // The subject of tooLarge, or the path of invalid.
  const std::string& subject() const { return subject_; }
  // The problem of invalid.
  const std::string& problem() const { return problem_; }
  std::int64_t version() const { return version_; }
  const std::string& message() const { return message_; }
  const char* what() const noexcept override { return message_.c_str(); }

  bool operator==(const ShareError& other) const {
    return kind_ == other.kind_ && subject_ == other.subject_ && problem_ == other.problem_ &&
           version_ == other.version_;
  }

 private:
  ShareError(Case kind, std::string subject, std::string problem, std::int64_t version);

  Case kind_;
  std::string subject_;
  std::string problem_;
  std::int64_t version_ = 0;
  std::string message_;
};

}  // namespace kelvo
