/*
 * Turns pasted separated values into a padded table and renders it as Markdown or JSON. `build` is
 * the shared first step: it picks a separator with `detect`, splits the text with `parse`, and
 * pads the rows to one width, or reports no table or one that is too large. Both renderers then
 * work in two passes, first adding up the exact output size against the cap and then writing into
 * room reserved for it. The two passes must agree, so a change to what is written needs the same
 * change in the count.
 */
#include "Transforms/Delimited.h"

#include <algorithm>
#include <unordered_map>
#include <unordered_set>
#include <variant>

#include "Platform/Memory.h"
#include "Platform/Numeric.h"
#include "Platform/Text.h"
#include "Transforms/JSONFormat.h"

namespace kelvo::Delimited {
namespace {

// The order is the preference: when several candidates fit the sample equally well, the earlier
// one wins.
constexpr char kCandidates[] = {'\t', ',', ';'};
constexpr std::size_t kSampleLines = 12;
constexpr std::string_view kNotRows = "Not CSV or tab-separated rows";
constexpr std::string_view kTooLarge = "Too large to convert";

// Occurrences of `separator` outside double quotes in one line.
std::size_t countOutsideQuotes(std::string_view line, char separator) {
  bool inside = false;
  std::size_t n = 0;
  for (char c : line) {
    if (c == '"') {
      // A doubled quote flips the state twice and so leaves it as it was. In `"a,b",c` only the
      // second comma counts.
      inside = !inside;
    } else if (c == separator && !inside) {
      ++n;
    }
  }
  return n;
}

// What the table step found: no table, a table too large to pad, or the padded rows.
struct TooLarge {};
using Built = std::variant<std::monostate, TooLarge, Table>;

Built build(std::string_view text) {
  const std::optional<char> separator = detect(text, 1);
  if (!separator) return std::monostate{};
  Table rows = parse(text, *separator);
  // Only the first row is tested for two columns; later rows may be shorter and are padded below.
  if (rows.empty() || rows.front().size() < 2) return std::monostate{};
  std::size_t width = 0;
  for (const Row& row : rows) width = std::max(width, row.size());
  // The padded size, counted before any padding is made.
  if (numeric::multiplySaturating(width, rows.size()) > maxCells) return TooLarge{};
  // New cells are empty strings. The renderers index every row up to the width of the first one,
  // so they depend on this step.
  for (Row& row : rows) row.resize(width);
  return rows;
}

// A bare pipe would end the cell and a line break would end the table row, so both are replaced.
std::string escapeCell(const std::string& cell) {
  std::string out;
  out.reserve(cell.size());
  for (char c : cell) {
    if (c == '|') {
      out += "\\|";
    } else if (c == '\n') {
      out += "<br>";
    } else {
      out.push_back(c);
    }
  }
  return out;
}

// Accepts numbers with grouping, such as "1,234", which is tested as "1234". Positions of the
// commas are not checked. This only decides alignment; the cell's text stays as it is.
bool isNumberIgnoringCommas(const std::string& cell) {
  if (cell.find(',') == std::string::npos) return JSONFormat::isNumber(cell);
  std::string stripped;
  stripped.reserve(cell.size());
  for (char c : cell)
    if (c != ',') stripped.push_back(c);
  return JSONFormat::isNumber(stripped);
}

}  // namespace

std::optional<char> detect(std::string_view text, std::size_t minRows) {
  // Only the first 12 kept lines matter, so the text is walked only that far.
  std::vector<std::string_view> sample;
  std::size_t at = 0;
  while (at <= text.size() && sample.size() < kSampleLines) {
    std::size_t end = text.find_first_of("\r\n", at);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view line = text.substr(at, end - at);
    // Blank lines are skipped and do not use up the sample, as they have no separators and would
    // spoil the equal counts.
    if (!text::trimWhitespace(line).empty()) sample.push_back(line);
    if (end == text.size()) break;
    at = end + ((text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n') ? 2 : 1);
  }
  // The test for an empty sample matters when `minRows` is 0, because `sample.front()` is read
  // below.
  if (sample.size() < minRows || sample.empty()) return std::nullopt;
  for (char candidate : kCandidates) {
    const std::size_t first = countOutsideQuotes(sample.front(), candidate);
    // A candidate missing from the first line is ruled out, or a count of zero on every line would
    // pass as consistent.
    if (first < 1) continue;
    bool same = true;
    for (std::string_view line : sample) {
      if (countOutsideQuotes(line, candidate) != first) {
        same = false;
        break;
      }
    }
    if (same) return candidate;
  }
  // Accepts ragged rows: "a,b,c" above "d,e" has 2 and 1 commas, which fails the equal-count test
  // but passes here.
  if (minRows <= 1) {
    for (char candidate : kCandidates) {
      bool everywhere = true;
      for (std::string_view line : sample) {
        if (countOutsideQuotes(line, candidate) == 0) {
          everywhere = false;
          break;
        }
      }
      if (everywhere) return candidate;
    }
  }
  return std::nullopt;
}

Table parse(std::string_view text, char separator) {
  Table rows;
  Row row;
  std::string cell;
  // `quoted` stays set until the cell ends and stops it from being trimmed; `inside` holds only
  // between the opening and the closing quote.
  bool quoted = false;
  bool inside = false;
  bool cellBlank = true;  // the cell holds only spaces and tabs

  auto endCell = [&] {
    if (quoted) {
      row.push_back(std::move(cell));
    } else {
      row.emplace_back(text::trimWhitespace(cell));
    }
    // Also brings the moved-from string back to a known empty state before the next cell is
    // collected.
    cell.clear();
    quoted = false;
    cellBlank = true;
  };
  auto endRow = [&] {
    // A blank line arrives as one empty cell and is dropped. A line holding just `""` looks the
    // same and goes too.
    if (!(row.size() == 1 && row.front().empty())) rows.push_back(std::move(row));
    row.clear();
  };

  std::size_t i = 0;
  while (i < text.size()) {
    const char c = text[i];
    if (inside) {
      if (c == '"') {
        if (i + 1 < text.size() && text[i + 1] == '"') {
          cell.push_back('"');
          i += 2;
          continue;
        }
        // The cell goes on after the closing quote: further text up to the separator is appended,
        // so `"a" b` gives `a b`.
        inside = false;
        ++i;
        continue;
      }
      // A CRLF inside quotes becomes one "\n", which `escapeCell` later turns into a single
      // `<br>`.
      if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
        cell.push_back('\n');
        i += 2;
        continue;
      }
      cell.push_back(c);
      ++i;
      continue;
    }
    // A quote opens a quoted cell only when nothing but blanks came before it, and those blanks
    // are discarded. In `5" pipe` the quote is an ordinary character.
    if (c == '"' && cellBlank) {
      cell.clear();
      quoted = true;
      inside = true;
      cellBlank = false;
      ++i;
      continue;
    }
    if (c == separator) {
      endCell();
      ++i;
      continue;
    }
    if (c == '\n' || c == '\r') {
      endCell();
      endRow();
      i += (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ? 2 : 1;
      continue;
    }
    if (static_cast<unsigned char>(c) < 0x80) {
      if (c != ' ' && c != '\t') cellBlank = false;
      cell.push_back(c);
      ++i;
      continue;
    }
    // A wider character is decoded to learn whether it is white space, since a quote after such a
    // space may still open a cell. `nextCodePoint` moves `i` past it, and the original bytes are
    // copied.
    const std::size_t start = i;
    const char32_t cp = text::nextCodePoint(text, i);
    if (!text::isWhitespace(cp)) cellBlank = false;
    cell.append(text.substr(start, i - start));
  }
  // Finishes a last line that has no line break. Text ending in "a," still gets its empty last
  // cell, text ending in a line break adds no row, and an unclosed quote takes everything up to
  // the end.
  if (!cell.empty() || !row.empty() || quoted) {
    endCell();
    endRow();
  }
  return rows;
}

std::optional<Table> table(std::string_view text) {
  Built built = build(text);
  if (Table* rows = std::get_if<Table>(&built)) return std::move(*rows);
  return std::nullopt;
}

TransformOutcome markdownTable(std::string_view text) {
  Built built = build(text);
  if (std::holds_alternative<TooLarge>(built))
    return TransformOutcome::ofFailure(std::string(kTooLarge));
  Table* found = std::get_if<Table>(&built);
  if (found == nullptr) return TransformOutcome::ofFailure(std::string(kNotRows));
  Table& rows = *found;
  const std::size_t columns = rows.front().size();
  // At least 3 wide, so the rule has room for "---", or "--:" in a numeric column.
  std::vector<std::size_t> widths(columns, 3);
  // A table with only a header has no numeric columns. Otherwise each column starts as numeric and
  // loses that at its first non-empty data cell that is no number, so a column of empty cells
  // stays numeric.
  std::vector<bool> numeric(columns, rows.size() > 1);
  // Lengths in characters, kept beside the escaped cells so each is measured once.
  std::vector<std::size_t> lengths(rows.size() * columns);
  for (std::size_t r = 0; r < rows.size(); ++r) {
    for (std::size_t c = 0; c < columns; ++c) {
      std::string& cell = rows[r][c];
      // Tested before escaping and measuring, on the cell as it was parsed; the header row has no
      // say.
      if (r > 0 && numeric[c] && !cell.empty() && !isNumberIgnoringCommas(cell)) numeric[c] = false;
      if (cell.find_first_of("|\n") != std::string::npos) cell = escapeCell(cell);
      const std::size_t length = text::graphemeCount(cell);
      lengths[r * columns + c] = length;
      widths[c] = std::max(widths[c], length);
    }
  }
  // Every row is as wide as the widest cells, so one wide cell pads every row: the size is
  // counted before anything is written, and the table refused if it passes the cap.
  const std::size_t frame = 4 + 3 * (columns - 1);  // "| ", " | " between cells, " |"
  std::size_t size = 0;
  auto add = [&](std::size_t n) { size = numeric::addSaturating(size, n); };
  for (std::size_t c = 0; c < columns; ++c) add(widths[c]);  // the rule under the header
  add(frame + rows.size());                                  // its frame, and a line break a row
  for (std::size_t r = 0; r < rows.size(); ++r) {
    add(frame);
    for (std::size_t c = 0; c < columns; ++c) {
      // Padding is counted in characters, one byte for each space, but the cell in bytes, because
      // the cap is in bytes. An "é" may take one column yet add two bytes.
      add(widths[c] - lengths[r * columns + c]);
      add(rows[r][c].size());
    }
  }
  if (size > maxOutputBytes) return TransformOutcome::ofFailure(std::string(kTooLarge));
  std::string out;
  memory::reserveLarge(out, size);
  auto appendRow = [&](std::size_t r) {
    out += "| ";
    for (std::size_t c = 0; c < columns; ++c) {
      if (c > 0) out += " | ";
      const std::size_t pad = widths[c] - lengths[r * columns + c];
      // Spaces in front align a numeric column to the right, matching the colon at the end of its
      // rule.
      if (numeric[c]) out.append(pad, ' ');
      out += rows[r][c];
      if (!numeric[c]) out.append(pad, ' ');
    }
    out += " |";
  };
  appendRow(0);
  out += "\n| ";
  for (std::size_t c = 0; c < columns; ++c) {
    if (c > 0) out += " | ";
    if (numeric[c]) {
      out.append(widths[c] - 1, '-');
      out.push_back(':');
    } else {
      out.append(widths[c], '-');
    }
  }
  out += " |";
  for (std::size_t r = 1; r < rows.size(); ++r) {
    out.push_back('\n');
    appendRow(r);
  }
  return TransformOutcome::ofText(std::move(out));
}

TransformOutcome json(std::string_view text) {
  Built built = build(text);
  if (std::holds_alternative<TooLarge>(built))
    return TransformOutcome::ofFailure(std::string(kTooLarge));
  Table* found = std::get_if<Table>(&built);
  if (found == nullptr) return TransformOutcome::ofFailure(std::string(kNotRows));
  const Table& rows = *found;
  if (rows.size() < 2)
    return TransformOutcome::ofFailure("Needs a header row and at least one row of data");
  const std::size_t columns = rows.front().size();
  // Each key is quoted once; a repeated base takes the next free number, remembered per base
  // so that many repeats do not count up from 2 each time.
  std::vector<std::string> keys;
  std::unordered_set<std::string> taken;
  std::unordered_map<std::string, std::size_t> nextNumber;
  for (std::size_t c = 0; c < columns; ++c) {
    const std::string& cell = rows.front()[c];
    // An empty header cell is named by its position, counted from 1: the third column becomes
    // "column3".
    std::string base = cell.empty() ? "column" + std::to_string(c + 1) : cell;
    std::string key = base;
    if (taken.count(key) > 0) {
      std::size_t& n = nextNumber.try_emplace(base, 2).first->second;
      // Numbers already used by a real header are passed over: for "a", "a 2", "a" the third key
      // tries "a 2", finds it taken and becomes "a 3".
      do {
        key = base + " " + std::to_string(n++);
      } while (taken.count(key) > 0);
    }
    taken.insert(key);
    keys.push_back("    " + JSONFormat::quote(key) + ": ");
  }
  // Such cells are written without quotes. "007" is not a JSON number and stays a string with its
  // zeros; "null" and empty cells are strings as well.
  auto bare = [](const std::string& cell) {
    return JSONFormat::isNumber(cell) || cell == "true" || cell == "false";
  };
  // Every object repeats every key, so a long key or many rows pass the cap quickly: the size
  // is counted before anything is written.
  std::size_t keysSize = 0;
  for (const std::string& key : keys) keysSize += key.size();
  std::size_t size = 4;  // "[\n" and "\n]"
  auto add = [&](std::size_t n) { size = numeric::addSaturating(size, n); };
  for (std::size_t r = 1; r < rows.size() && size <= maxOutputBytes; ++r) {
    // With two columns, the second object adds 2 + 8 + 2 = 12 bytes besides its keys and cells.
    add((r > 1 ? 2 : 0) + 8 + 2 * (columns - 1) + keysSize);  // ",\n", "  {\n", "\n  }"
    for (const std::string& cell : rows[r]) {
      add(bare(cell) ? cell.size() : JSONFormat::quotedSize(cell));
    }
  }
  if (size > maxOutputBytes) return TransformOutcome::ofFailure(std::string(kTooLarge));
  std::string out;
  memory::reserveLarge(out, size);
  out += "[\n";
  for (std::size_t r = 1; r < rows.size(); ++r) {
    if (r > 1) out += ",\n";
    out += "  {\n";
    for (std::size_t c = 0; c < columns; ++c) {
      if (c > 0) out += ",\n";
      out += keys[c];
      const std::string& cell = rows[r][c];
      if (bare(cell)) {
        out += cell;
      } else {
        JSONFormat::appendQuoted(out, cell);
      }
    }
    out += "\n  }";
  }
  out += "\n]";
  return TransformOutcome::ofText(std::move(out));
}

}  // namespace kelvo::Delimited
