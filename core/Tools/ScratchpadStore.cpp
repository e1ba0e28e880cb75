/*
 * Keeps a list of notes in memory, loads and saves them as one JSON document, and splits note text
 * into Markdown blocks. The constructor fills the list through decode, edits change only memory,
 * and save hands the output of encode to the ordered file. The list is never empty: the
 * constructor and close put in a blank note when nothing is left, and selected relies on that. The
 * selection is held as an id, not a position, so it survives moves and insertions. The Markdown
 * parser and the title share boundary helpers that compare whole characters, not bytes.
 */
#include "Tools/ScratchpadStore.h"

#include <algorithm>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstdint>
#include <utility>

#include "Platform/Clock.h"
#include "Platform/Files.h"
#include "Platform/RecordJson.h"
#include "Platform/Text.h"

namespace kelvo {
namespace {

// ---- Characters -------------------------------------------------------------------------

// Whether a character boundary falls at byte `at` of `text`. An ASCII byte never joins the
// character before it (the only ASCII pair that does is CR LF, and the markers matched here
// never end in CR), so the break iterator is asked only when a non-ASCII byte follows.
bool boundaryAt(std::string_view text, std::size_t at) {
  if (at >= text.size() || static_cast<unsigned char>(text[at]) < 0x80) return true;
  // The character that ends at `at` is an ASCII one here: it is one character exactly when
  // the byte after it starts the next.
  std::string_view last = text.substr(at - 1);
  // Needs at to be 1 or more, which holds because callers pass the length of something already
  // matched. A space followed by U+0301 forms one character of three bytes, so the size is not 1
  // and no boundary is found.
  return text::graphemePrefix(last, 1).size() == 1;
}

// `text` begins with the ASCII `prefix` as whole characters: "- " does not begin "- \u0301x",
// whose second character is a space with an accent.
bool beginsWith(std::string_view text, std::string_view prefix) {
  return text.starts_with(prefix) && boundaryAt(text, prefix.size());
}

std::string_view trimmed(std::string_view line) {
  return text::trimWhitespace(line);
}

// ---- Markdown blocks ----------------------------------------------------------------------

std::optional<MarkdownBlock::Heading> heading(std::string_view line) {
  std::size_t n = 0;
  while (n < line.size() && line[n] == '#') ++n;
  // The length test stands before line[n], so a line of hashes alone is never read past its end.
  // "## Plan" gives level 2 and "Plan"; "##" or seven hashes give nothing.
  if (n < 1 || n > 6 || n + 1 > line.size() || line[n] != ' ' || !boundaryAt(line, n + 1)) {
    return std::nullopt;
  }
  return MarkdownBlock::Heading{static_cast<int>(n), std::string(trimmed(line.substr(n)))};
}

std::optional<MarkdownBlock::Numbered> numbered(std::string_view line) {
  if (line.empty()) return std::nullopt;
  std::size_t offset = 0;
  if (!text::hasNumericValue(text::nextCodePoint(line, offset))) return std::nullopt;
  // The run of characters with a numeric value: it must be one to four ASCII digits, so a
  // fifth character of the run ends the walk.
  std::size_t runCharacters = 0;
  std::size_t runBytes = 0;
  bool ascii = true;
  text::forEachGrapheme(line, [&](std::string_view cluster) {
    if (!text::hasNumericValue(text::firstCodePoint(cluster))) return false;
    ++runCharacters;
    runBytes += cluster.size();
    // A digit with a combining mark is a cluster of several bytes, so it is refused although its
    // first code point is numeric.
    if (cluster.size() != 1 || cluster[0] < '0' || cluster[0] > '9') ascii = false;
    return runCharacters <= 4 && ascii;
  });
  if (runCharacters < 1 || runCharacters > 4 || !ascii) return std::nullopt;
  std::string_view rest = line.substr(runBytes);
  if (!beginsWith(rest, ". ") && !beginsWith(rest, ") ")) return std::nullopt;
  int number = 0;
  // Cannot overflow, as the run is at most four digits. "12. milk" has a run of two bytes and
  // gives 12 and "milk"; "007) x" gives 7.
  std::from_chars(line.data(), line.data() + runBytes, number);
  return MarkdownBlock::Numbered{number, std::string(rest.substr(2))};
}

std::string joined(const std::vector<std::string_view>& lines, char separator) {
  std::size_t size = 0;
  for (auto line : lines) size += line.size() + 1;
  std::string out;
  out.reserve(size);
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i > 0) out.push_back(separator);
    out.append(lines[i]);
  }
  return out;
}

// ---- The notes file -----------------------------------------------------------------------

const recordjson::Options kFileForm{recordjson::DateForm::iso8601,
                                    recordjson::Layout::prettySorted};

// The instants the file's date form can name: years 1 to 9999 of the Gregorian calendar.
constexpr Date kFirstWritable = -62135596800.0;  // 0001-01-01T00:00:00Z
constexpr Date kPastWritable = 253402300800.0;   // 10000-01-01T00:00:00Z

uuid::Uuid readUuid(const recordjson::In& value) {
  auto id = uuid::Uuid::parse(recordjson::readString(value));
  if (!id) {
    throw recordjson::DecodeError(recordjson::ErrorKind::dataCorrupted,
                                  "Attempted to decode UUID from invalid UUID string.");
  }
  return *id;
}

// A date the file can hold and write again: "0000-01-01T00:00:00Z" parses, but a year before
// 1 cannot be written back in this form.
Date readDate(const recordjson::In& value) {
  Date date = recordjson::readDate(value, kFileForm);
  if (!(date >= kFirstWritable && date < kPastWritable)) {
    throw recordjson::DecodeError(recordjson::ErrorKind::dataCorrupted,
                                  "Expected date string to be ISO8601-formatted.");
  }
  return date;
}

ScratchNote readNote(const recordjson::In& object) {
  recordjson::requireObject(object);
  // Read into locals to fix the order: function arguments may be evaluated in any order, and the
  // first bad field decides which error is thrown.
  std::string body = recordjson::requiredString(object, "body");
  Date created = readDate(recordjson::required(object, "created"));
  uuid::Uuid id = readUuid(recordjson::required(object, "id"));
  Date updated = readDate(recordjson::required(object, "updated"));
  return ScratchNote(id, std::move(body), created, updated);
}

}  // namespace

// ---- MarkdownBlock ------------------------------------------------------------------------

std::vector<MarkdownBlock> MarkdownBlock::parse(std::string_view text) {
  std::vector<MarkdownBlock> blocks;
  std::vector<std::string_view> paragraph;
  // Set while a fence is open. An empty list inside it is a fence without lines yet, which still
  // yields a Code block.
  std::optional<std::vector<std::string_view>> code;
  auto endParagraph = [&] {
    if (paragraph.empty()) return;
    blocks.push_back({Paragraph{joined(paragraph, ' ')}});
    paragraph.clear();
  };
  auto append = [&](auto block) {
    endParagraph();
    blocks.push_back({std::move(block)});
  };

  if (text.empty()) return blocks;
  std::size_t start = 0;
  while (true) {
    std::size_t end = text.find('\n', start);
    std::string_view line = text.substr(start, end == std::string_view::npos ? end : end - start);
    std::string_view t = trimmed(line);
    if (beginsWith(t, "```")) {
      // Tested before anything else, since a fence line both opens and closes. Whatever follows
      // the backticks is dropped, and inside a fence the other marks stay plain text.
      if (code) {
        blocks.push_back({Code{joined(*code, '\n')}});
        code.reset();
      } else {
        endParagraph();
        code.emplace();
      }
    } else if (code) {
      // The untrimmed line, so indentation in code survives.
      code->push_back(line);
    } else if (t.empty()) {
      endParagraph();
    } else if (auto h = heading(t)) {
      append(std::move(*h));
    } else if (t == "---" || t == "***" || t == "___") {
      append(Rule{});
    } else if (beginsWith(t, "- [ ] ") || beginsWith(t, "* [ ] ")) {
      // Tested before the plain bullet, because "- [ ] milk" also begins with "- ". The line is
      // already trimmed, so a box with nothing after it lacks the last space and becomes a bullet
      // with the text "[ ]".
      append(Task{false, std::string(t.substr(6))});
    } else if (beginsWith(t, "- [x] ") || beginsWith(t, "- [X] ") || beginsWith(t, "* [x] ") ||
               beginsWith(t, "* [X] ")) {
      append(Task{true, std::string(t.substr(6))});
    } else if (beginsWith(t, "- ") || beginsWith(t, "* ") || beginsWith(t, "+ ")) {
      append(Bullet{std::string(t.substr(2))});
    } else if (beginsWith(t, "> ")) {
      append(Quote{std::string(t.substr(2))});
    } else if (t == ">") {
      append(Quote{});
    } else if (auto item = numbered(t)) {
      append(std::move(*item));
    } else {
      paragraph.push_back(t);
    }
    // Leaves after the last line has been handled. A text that ends in a line feed has one more,
    // empty line, for which start equals the size; find and substr accept that.
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  // A fence left open keeps its lines as code. At most one of these two steps has something to
  // add, since opening a fence flushes the paragraph.
  if (code) blocks.push_back({Code{joined(*code, '\n')}});
  endParagraph();
  return blocks;
}

// ---- ScratchNote --------------------------------------------------------------------------

std::string ScratchNote::title() const {
  std::string_view text = body;
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(start, end - start);
    start = end + 1;
    if (line.empty()) continue;
    // Marks are taken off in a run, then a box: "- [x] Buy milk" loses "- ", then "[x]", then the
    // space. A mark joined to an accent is text and stops the run.
    std::size_t skip = 0;
    while (skip < line.size() &&
           std::string_view("#>-*+ \t").find(line[skip]) != std::string_view::npos &&
           boundaryAt(line, skip + 1)) {
      ++skip;
    }
    std::string_view rest = line.substr(skip);
    for (std::string_view box : {"[ ]", "[x]", "[X]"}) {
      if (beginsWith(rest, box)) rest.remove_prefix(box.size());
    }
    rest = trimmed(rest);
    // A line of marks alone, such as "---", leaves nothing and the search goes on. The cut counts
    // characters, so it never splits one.
    if (!rest.empty()) return std::string(text::graphemePrefix(rest, 40));
  }
  return "Untitled";
}

// ---- ScratchpadStore ----------------------------------------------------------------------

ScratchpadStore::ScratchpadStore(std::string url, Clock clock, std::uint64_t maxBytes)
    : url_(std::move(url)),
      clock_(clock ? std::move(clock) : Clock(systemNow)),
      file_(url_, clock_) {
  // A file that exists but cannot be read is kept as surely as one that does not decode:
  // counted as missing, the next save would replace the user's notes. It is moved aside, not
  // copied: a copy of a file of any size would hold up the start.
  std::optional<File> file =
      file_.load(maxBytes, [&](std::string_view bytes) { return decode(bytes, maxBytes); });
  // A missing file, one that did not load and one with no notes all start with a blank note. The
  // call to front() below needs at least one.
  if (file && !file->notes.empty()) {
    notes_ = std::move(file->notes);
  } else {
    notes_.push_back(blankNote());
  }
  selectedID_ = notes_.front().id;
  // A stored selection that names no note is ignored and the first note stays selected.
  if (file && file->selected) {
    for (const ScratchNote& note : notes_) {
      if (note.id == *file->selected) selectedID_ = note.id;
    }
  }
}

ScratchNote ScratchpadStore::blankNote() const {
  // One reading of the clock, so both dates of a new note are equal.
  const Date now = clock_();
  return ScratchNote(uuid::Uuid::random(), "", now, now);
}

const ScratchNote& ScratchpadStore::selected() const {
  for (const ScratchNote& note : notes_) {
    if (note.id == selectedID_) return note;
  }
  return notes_.front();
}

void ScratchpadStore::select(const uuid::Uuid& id) {
  for (const ScratchNote& note : notes_) {
    if (note.id == id) {
      selectedID_ = id;
      return;
    }
  }
}

std::optional<ScratchNote> ScratchpadStore::add(std::string body, Date now) {
  if (notes_.size() >= maxTabs) return std::nullopt;
  ScratchNote note(uuid::Uuid::random(), std::move(body), now, now);
  auto selected = std::find_if(notes_.begin(), notes_.end(),
                               [&](const ScratchNote& n) { return n.id == selectedID_; });
  auto at = selected == notes_.end() ? notes_.end() : selected + 1;
  notes_.insert(at, note);
  selectedID_ = note.id;
  return note;
}

void ScratchpadStore::update(const uuid::Uuid& id, std::string body, Date now) {
  for (ScratchNote& note : notes_) {
    if (note.id != id) continue;
    if (note.body == body) return;
    note.body = std::move(body);
    note.updated = now;
    return;
  }
}

void ScratchpadStore::close(const uuid::Uuid& id) {
  auto found =
      std::find_if(notes_.begin(), notes_.end(), [&](const ScratchNote& n) { return n.id == id; });
  if (found == notes_.end()) return;
  const auto at = static_cast<std::size_t>(found - notes_.begin());
  notes_.erase(found);
  // Must come before the next line, where size() - 1 would wrap on an empty list.
  if (notes_.empty()) notes_.push_back(blankNote());
  // In A, B, C, closing B at 1 selects C, now at 1; closing C at 2 takes the smaller of 2 and 1,
  // which is B.
  if (selectedID_ == id) selectedID_ = notes_[std::min(at, notes_.size() - 1)].id;
}

void ScratchpadStore::move(std::int64_t from, std::int64_t to) {
  const auto count = static_cast<std::int64_t>(notes_.size());
  if (from < 0 || from >= count || to < 0 || to > count) return;
  ScratchNote note = std::move(notes_[static_cast<std::size_t>(from)]);
  notes_.erase(notes_.begin() + from);
  // Erasing shifted the later notes one place left. In A, B, C, moving 0 to 2 inserts at 1 and
  // gives B, A, C.
  if (from < to) --to;
  notes_.insert(notes_.begin() + to, std::move(note));
}

void ScratchpadStore::save() {
  // Encoded in full before the file is written, so a date that cannot be written throws and leaves
  // the file as it was.
  auto bytes = encode(File{notes_, selectedID_});
  if (!bytes) throw files::FileError(files::FileError::Reason::cannotEncode);
  if (auto failure = file_.writeReporting(file_.ticket(), *bytes)) throw files::FileError(*failure);
}

std::optional<std::string> ScratchpadStore::encode(const File& file) {
  auto date = [](Date value) -> std::optional<recordjson::Out> {
    // The same range as in readDate, so a saved date can be read back; NaN fails the negated test
    // and is refused as well.
    if (!(value >= kFirstWritable && value < kPastWritable)) return std::nullopt;
    return recordjson::writeDate(value, kFileForm);
  };
  recordjson::Out notes = recordjson::Out::array();
  for (const ScratchNote& note : file.notes) {
    auto created = date(note.created);
    auto updated = date(note.updated);
    // One unwritable date refuses the whole document; leaving the note out would lose it.
    if (!created || !updated) return std::nullopt;
    recordjson::Out object = recordjson::Out::object();
    object["body"] = note.body;
    object["created"] = std::move(*created);
    object["id"] = note.id.text();
    object["updated"] = std::move(*updated);
    notes.push_back(std::move(object));
  }
  recordjson::Out document = recordjson::Out::object();
  document["notes"] = std::move(notes);
  if (file.selected) document["selected"] = file.selected->text();
  return recordjson::tryEncode(document, kFileForm);
}

std::optional<ScratchpadStore::File> ScratchpadStore::decode(std::string_view text,
                                                             std::uint64_t maxBytes) {
  recordjson::Options options = kFileForm;
  // Where size_t is narrower than 64 bits, a plain cast could cut a large limit down to a small
  // one.
  options.maxBytes = static_cast<std::size_t>(std::min<std::uint64_t>(maxBytes, SIZE_MAX));
  auto decoded = recordjson::decode<File>(text, options, [](const recordjson::In& document) {
    File file;
    for (const auto& note : recordjson::requireArray(recordjson::required(document, "notes"))) {
      file.notes.push_back(readNote(note));
    }
    if (const auto* selected = recordjson::optional(document, "selected")) {
      file.selected = readUuid(*selected);
    }
    return file;
  });
  return decoded.value;
}

}  // namespace kelvo
