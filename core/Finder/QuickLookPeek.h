// The quick look at files selected in the Finder: each file's kind, the actions that suit it,
// stepping through the selection, how the file's origin reads, and how each fact is written.
//
// The desktop program reads the files and draws the panel; everything here is a pure
// function of its arguments, safe from any thread. Numbers come from outside the core and are
// taken as they come: no call overflows or fails on extreme values.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace kelvo {

enum class PeekKind { image, pdf, video, audio, text, folder, other };

// The case name.
std::string_view toString(PeekKind kind);
std::optional<PeekKind> peekKindFromString(std::string_view raw);
// "Image", "PDF", "Video", "Audio", "Text", "Folder", "Document".
std::string_view label(PeekKind kind);

namespace PeekKinds {

inline constexpr std::array<PeekKind, 7> allCases = {
    PeekKind::image, PeekKind::pdf,    PeekKind::video, PeekKind::audio,
    PeekKind::text,  PeekKind::folder, PeekKind::other};

// Lower-case extensions by what they hold.
const std::set<std::string, std::less<>>& imageExtensions();
const std::set<std::string, std::less<>>& videoExtensions();
const std::set<std::string, std::less<>>& audioExtensions();
const std::set<std::string, std::less<>>& proseExtensions();
// Folders the Finder shows as one file ("Tool.app", "Keynote.key").
const std::set<std::string, std::less<>>& packageExtensions();
const std::set<std::string, std::less<>>& codeExtensions();
// Text files known by their whole name ("Makefile", ".gitignore"), matched exactly.
const std::set<std::string, std::less<>>& wellKnownTextNames();

// The kind of the file at `path` (trailing "/" ignored), judged by its extension in any case,
// else by its name; a folder is `folder` unless it is a package, which is judged as a file.
PeekKind of(std::string_view path, bool isDirectory);

// Whether a text file reads as source code rather than prose: a code extension, or no
// extension at all unless the name is "README".
bool isCode(std::string_view path);

}  // namespace PeekKinds

enum class PeekAction {
  copyText,
  copyImage,
  blurShare,
  sendLinear,
  sendSlack,
  convert,
  makeSnippet,
  renameClaude,
  openTerminal,
  openEditor,
};

// The case name, also the id.
std::string_view toString(PeekAction action);
std::optional<PeekAction> peekActionFromString(std::string_view raw);
// "Copy Text", "Blur & Share", "Open in Editor", …
std::string_view title(PeekAction action);

namespace PeekActions {

inline constexpr std::array<PeekAction, 10> allCases = {
    PeekAction::copyText,    PeekAction::copyImage,    PeekAction::blurShare,
    PeekAction::sendLinear,  PeekAction::sendSlack,    PeekAction::convert,
    PeekAction::makeSnippet, PeekAction::renameClaude, PeekAction::openTerminal,
    PeekAction::openEditor};

// The actions offered for a file of `kind`, in the order shown.
const std::vector<PeekAction>& available(PeekKind kind);

}  // namespace PeekActions

// How a file's origin reads: the text shown and what opens when it is clicked.
struct WhereFrom {
  std::string label;
  std::optional<std::string> link;

  // The origin of a downloaded file from the where-from texts recorded for it, in their
  // order (outside input: any bytes, repaired to UTF-8 first). A web address names its site
  // (the second of several: the page the download came from) by its host, percent-encoded and
  // lower-cased, so a look-alike letter shows as its escape; a mail sender reads "Mail
  // from <name>" linked to its message, anything else shows itself, cut to 39 characters and
  // "…" when longer than 40. Nothing when every text is blank.
  static std::optional<WhereFrom> describe(const std::vector<std::string>& values);

  bool operator==(const WhereFrom&) const = default;
};

// A half-open range of indices.
struct IndexRange {
  std::int64_t lower = 0;
  std::int64_t upper = 0;
  bool operator==(const IndexRange&) const = default;
};

namespace PeekNavigator {

// `index` moved by `delta` within 0 … count − 1, without wrapping; 0 when there are no files.
std::int64_t step(std::int64_t index, std::int64_t delta, std::int64_t count);

// The at most `size` indices to show around `index` among `count` files: all files when
// `size` is not below `count` or is 0 or less (none when `count` is negative), else a run of
// `size` starting `size` ÷ 2 before `index`, kept within the files.
IndexRange window(std::int64_t index, std::int64_t count, std::int64_t size);

}  // namespace PeekNavigator

namespace PeekFacts {

// The byte count in file style ("12 KB", "1.2 MB").
std::string size(std::int64_t bytes);
// "1920 × 1080"; nothing when a side is below 1.
std::optional<std::string> dimensions(std::int64_t width, std::int64_t height);
// "1 page", "12 pages"; nothing below 1.
std::optional<std::string> pages(std::int64_t count);
// Whole seconds (halves away from zero) as "4:05" below an hour, "1:02:03" from an hour on;
// nothing unless finite and above 0, or when beyond what 64-bit seconds hold.
std::optional<std::string> duration(double seconds);
// "1 item", "0 items", "12 items".
std::string items(std::int64_t count);
// "3 of 12" for index 2 (from 0) of 12; nothing for fewer than two files or an index outside
// them.
std::optional<std::string> position(std::int64_t index, std::int64_t count);

}  // namespace PeekFacts

}  // namespace kelvo
