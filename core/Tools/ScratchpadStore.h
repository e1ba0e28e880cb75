// The scratchpad: a few plain-text notes the user keeps at hand as tabs, one of them selected,
// held in memory and kept in one JSON file, and the light Markdown blocks a note is drawn with.
//
// `ScratchpadStore` reads its file once, when it is made, and writes it only when `save()` is
// called; no other operation touches the disk. It takes no lock of its own: its callers make
// every call on one store from one thread at a time. `MarkdownBlock::parse` and
// `ScratchNote::title` are pure and safe from any thread.
//
// The file is one UTF-8 JSON object, pretty-printed with sorted keys:
//   {"notes" : [{"body" : …, "created" : "2026-12-15T07:00:00Z", "id" : "<UPPER-CASE UUID>",
//                "updated" : …}, …], "selected" : "<UUID>"}
// Dates are whole seconds in UTC ("Z"); a date with a fraction, a missing key or a bad UUID
// makes the whole file unreadable. A folder the store makes is 0700 and the file is 0600.
//
// The file is the store's own for as long as the store lives (`files::OrderedFile`): another
// process that opens it gets `files::FileInUseError`, temporaries of killed saves are swept
// when it is read, and a link at the path the user made is followed (its target is read and
// replaced). What could not be read is never destroyed: a regular file over `maxFileBytes`
// (checked before reading) or that does not decode is moved to
// "<path>.corrupt-<UTC yyyyMMdd'T'HHmmss>" by the first `save()`, which throws when it cannot
// be moved; one that cannot be opened or read (no permission, an I/O error, another user's)
// stays, and `save()` throws until the store is opened again. Anything that is not a regular file
// (a folder, a FIFO, a socket) is never read or moved: `save()` throws and leaves it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "Platform/Calendar.h"
#include "Platform/OrderedFile.h"
#include "Platform/Uuid.h"

namespace kelvo {

// One line-level block of a note written in light Markdown. There is no nesting, no lazy
// continuation and no inline parsing: emphasis, code spans and links stay in the texts as typed.
struct MarkdownBlock {
  struct Heading {
    int level = 1;  // 1 to 6
    std::string text;
    bool operator==(const Heading&) const = default;
  };
  // Consecutive plain lines, trimmed and joined with single spaces.
  struct Paragraph {
    std::string text;
    bool operator==(const Paragraph&) const = default;
  };
  struct Bullet {
    std::string text;
    bool operator==(const Bullet&) const = default;
  };
  struct Numbered {
    int number = 0;  // 0 to 9999
    std::string text;
    bool operator==(const Numbered&) const = default;
  };
  struct Task {
    bool done = false;
    std::string text;
    bool operator==(const Task&) const = default;
  };
  struct Quote {
    std::string text;
    bool operator==(const Quote&) const = default;
  };
  // The lines of a fenced block, joined with line feeds, as typed.
  struct Code {
    std::string text;
    bool operator==(const Code&) const = default;
  };
  struct Rule {
    bool operator==(const Rule&) const = default;
  };

  std::variant<Heading, Paragraph, Bullet, Numbered, Task, Quote, Code, Rule> value;

  // The blocks of `text` in order; an empty text, or one of blank lines, has none. Takes any
  // bytes (an ill-formed sequence reads as U+FFFD where characters are compared) and time
  // linear in the text's length.
  static std::vector<MarkdownBlock> parse(std::string_view text);

  bool operator==(const MarkdownBlock&) const = default;
};

struct ScratchNote {
  uuid::Uuid id;
  std::string body;
  Date created = 0;
  Date updated = 0;

  ScratchNote(uuid::Uuid id, std::string body, Date created, Date updated)
      : id(id), body(std::move(body)), created(created), updated(updated) {}

  // The tab's title: the first line that holds something once its Markdown marks ("#", ">",
  // "-", "*", "+", a task box) and surrounding spaces are taken off, cut to 40 characters;
  // "Untitled" when no line does.
  std::string title() const;

  bool operator==(const ScratchNote&) const = default;
};

class ScratchpadStore final {
 public:
  // The most notes `add` lets the store hold; a file with more keeps them all.
  static constexpr std::size_t maxTabs = 24;
  // Larger files are not read (checked before reading) and count as unreadable.
  static constexpr std::uint64_t maxFileBytes = std::uint64_t{64} << 20;

  // Seconds since 1970: stamps blank notes and names the aside copy of an unreadable file.
  using Clock = std::function<Date()>;

  // The notes file's contents.
  struct File {
    std::vector<ScratchNote> notes;
    std::optional<uuid::Uuid> selected;
    bool operator==(const File&) const = default;
  };

  // Reads the file at `url`; throws `files::FileInUseError` when another process has it open,
  // and fails in no other way. `clock` is the system clock when empty; `maxBytes` is
  // `maxFileBytes` but for tests.
  explicit ScratchpadStore(std::string url, Clock clock = {},
                           std::uint64_t maxBytes = maxFileBytes);
  ScratchpadStore(const ScratchpadStore&) = delete;
  ScratchpadStore& operator=(const ScratchpadStore&) = delete;

  const std::string& url() const { return url_; }
  // The notes in tab order; never empty.
  const std::vector<ScratchNote>& notes() const { return notes_; }
  const uuid::Uuid& selectedID() const { return selectedID_; }
  // The note `selectedID` names, or the first note when none does.
  const ScratchNote& selected() const;

  // Selects the note `id`; nothing for an id no note has.
  void select(const uuid::Uuid& id);
  // A new note right after the selected one (at the end when the selection names no note),
  // selected; nothing, and no change, when the store already holds `maxTabs` notes or more.
  std::optional<ScratchNote> add(std::string body, Date now);
  // Gives the note `id` a new body, and `updated` the time `now`, when the body differs.
  void update(const uuid::Uuid& id, std::string body, Date now);
  // Removes the note `id`. When it was selected, its right neighbour (or the new last note)
  // is selected; the last note closed leaves one blank note, selected.
  void close(const uuid::Uuid& id);
  // Moves the note at `from` into the gap before position `to`, counted before the move (`to`
  // may be the number of notes: the end). Nothing when a position is out of range.
  void move(std::int64_t from, std::int64_t to);

  // Writes the notes and the selection atomically. Throws `files::FileError` when the notes
  // cannot be encoded (a date outside years 1 to 9999), the folder cannot be made, the file
  // cannot be written, an unreadable file could not be kept, or something other than a
  // regular file is at the path. Setting the file's mode to 0600 is best-effort.
  void save();

  // The file's text; nothing when a date cannot be written.
  static std::optional<std::string> encode(const File& file);
  // The file's contents; nothing when the text is over `maxBytes` or is not a notes file.
  static std::optional<File> decode(std::string_view text, std::uint64_t maxBytes = maxFileBytes);

 private:
  ScratchNote blankNote() const;

  std::string url_;
  Clock clock_;
  files::OrderedFile file_;
  std::vector<ScratchNote> notes_;
  uuid::Uuid selectedID_;
};

}  // namespace kelvo
