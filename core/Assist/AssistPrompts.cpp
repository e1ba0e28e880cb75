/*
 * Writes the prompts for three model requests (filling a form, picking a menu item, finding a
 * control in a screenshot) and reads the answers back. Each parser accepts somewhat more than the
 * format its prompt asks for, and drops what doesn't fit instead of failing. The numbers in a
 * prompt are the link to its answer: field ids for a form, positions in the candidate list for a
 * menu, image pixels for a screenshot. `screenRect` then carries a rectangle from image pixels to
 * the window's place on screen.
 */
#include "Assist/AssistPrompts.h"

#include "AI/JSONValue.h"
#include "Assist/AssistText.h"
#include "Assist/KeyValueExtractor.h"
#include "Platform/Text.h"
#include "Platform/Utf8.h"
#include "Redactor.h"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace kelvo {

namespace {

// The id at the start is what the model repeats in its answer and `parseFill` looks up. A
// placeholder equal to the name is left out, as it would add nothing.
std::string fieldLine(const FormField& field) {
  const std::string name = field.displayName();
  std::string line = std::to_string(field.id) + ": " + name;
  if (field.placeholder && *field.placeholder != name) line += " (e.g. " + *field.placeholder + ")";
  if (field.kind == FormField::Kind::checkbox) line += " [yes/no]";
  return line;
}

// The fill text around a document that is already cut.
std::string fillText(std::string_view document, const std::vector<FormField>& fields) {
  std::string out =
      "Fill a form from a document. For each numbered field, give the value from the document, "
      "copied exactly. If the document doesn't say, write \"-\". Answer with one line per field, "
      "like \"3: value\". Nothing else.\n\nFields:\n";
  // A flag rather than an index, because fields that can't be filled are skipped and the first one
  // listed may not be the first in the vector.
  bool first = true;
  for (const FormField& field : fields) {
    if (!field.fillable()) continue;
    if (!first) out += '\n';
    out += fieldLine(field);
    first = false;
  }
  out += "\n\nDocument:\n";
  out.append(document);
  return out;
}

// List marks a model may put before the number, as in "- 3: value" or "* 3: value".
bool isFillLineTrim(char32_t c) {
  return c == U' ' || c == U'-' || c == U'*' || c == U'\u2022' || c == U'\t';
}
bool isQuote(char32_t c) {
  return c == U'"' || c == U'\u201C' || c == U'\u201D';
}

// The whole part of a size as decimal digits; "0" for what is not a finite number.
std::string wholeNumber(double value) {
  if (!std::isfinite(value)) return "0";
  const double whole = std::trunc(value);
  // Also catches negative zero: -0.5 truncates to -0, which would otherwise print with its sign.
  if (whole == 0) return "0";
  // The largest double has 309 digits before the point, so every finite value fits with its sign.
  char buffer[400];
  const auto [end, error] =
      std::to_chars(buffer, buffer + sizeof buffer, whole, std::chars_format::fixed, 0);
  if (error != std::errc()) return "0";
  return std::string(buffer, end);
}

}  // namespace

const std::string_view AssistPrompts::fillInstructions =
    "You copy values from documents into forms. You never invent values.";

// The text is repaired before it is cut, so the cut works on valid UTF-8. The limit applies to the
// document alone; instructions and field lines come on top.
std::string AssistPrompts::fill(std::string_view text, const std::vector<FormField>& fields) {
  const std::string document = utf8::repaired(text);
  return fillText(text::graphemePrefix(document, maxDocumentCharacters), fields);
}

AssistPrompts::RedactedFill AssistPrompts::redactedFill(std::string_view text,
                                                        const std::vector<FormField>& fields) {
  const std::string document = utf8::repaired(text);
  const std::string prompt = fillText(RedactionCut::head(document, maxDocumentCharacters), fields);
  // Built from the finished prompt, so field names and placeholders are covered as well as the
  // document.
  ReversibleRedaction redaction(prompt);
  // Taken before `redaction` is moved into the result on the next line.
  std::string redacted = redaction.text();
  return {std::move(redacted), std::move(redaction)};
}

// Fields without a usable answer are missing from the map rather than empty. If an id is answered
// twice, the later usable line wins.
std::map<std::int64_t, std::string> AssistPrompts::parseFill(
    std::string_view answer, const std::set<std::int64_t>& validIDs) {
  std::map<std::int64_t, std::string> out;
  const std::string text = KeyValueExtractor::stripFences(utf8::repaired(answer));
  for (std::string_view line : AssistText::lines(text)) {
    line = text::trim(line, isFillLineTrim);
    // Only the first mark splits the line, so "3: 10:30" gives field 3 the value "10:30", and "3)
    // x" or "3. x" work too.
    const std::size_t mark = line.find_first_of(":.)");
    if (mark == std::string_view::npos) continue;
    const std::optional<std::int64_t> id =
        AssistText::integer(text::trimWhitespace(line.substr(0, mark)), true);
    // Prose such as "Note: see below" drops out here, as do numbers that were not among the fields
    // asked for.
    if (!id || !validIDs.contains(*id)) continue;
    // Whitespace goes first, since the space after the colon would otherwise shield the opening
    // quote.
    const std::string_view value = text::trim(text::trimWhitespace(line.substr(mark + 1)), isQuote);
    const std::string lowered = text::lowercased(value);
    // Compared in lower case so that "N/A" counts as no answer; the value that is stored keeps its
    // own case.
    if (value.empty() || value == "-" || lowered == "none" || lowered == "n/a" ||
        lowered == "unknown" || lowered == "not stated" || lowered == "not given") {
      continue;
    }
    out[*id] = std::string(value);
  }
  return out;
}

std::string AssistPrompts::rerank(std::string_view question, std::string_view app,
                                  const std::vector<UIEntry>& candidates) {
  std::string out = "Someone using ";
  out.append(app);
  out += " asked: \"";
  out.append(question);
  out +=
      "\"\nWhich of these menu items or controls does what they want? Answer with its number "
      "only, or 0 if none fit.\n\n";
  for (std::size_t i = 0; i < candidates.size(); ++i) {
    const UIEntry& candidate = candidates[i];
    if (i > 0) out += '\n';
    // Counted from 1 because 0 is the answer for "none fit"; `parseRerank` takes the 1 off again,
    // so its caller must index the same list in the same order.
    out += std::to_string(i + 1) + ". ";
    // Each path component is followed by the arrow and the title comes last, as in "File › Export
    // › PDF".
    for (const std::string& component : candidate.path) out += component + " \u203A ";
    out += candidate.title;
    if (candidate.help) {
      out += " \u2014 ";
      out.append(RedactionCut::head(*candidate.help, maxHelpCharacters));
    }
  }
  // Redaction runs on the joined text, so the question, titles and help all pass through it.
  return Redactor::redact(utf8::repaired(out)).text;
}

// Takes the first run of number characters and ignores the words around it: "Option 12, not 3"
// with a count of 20 gives index 11.
std::optional<std::size_t> AssistPrompts::parseRerank(std::string_view answer, std::int64_t count) {
  if (count < 1) return std::nullopt;
  const std::string text = utf8::repaired(answer);
  std::size_t start = std::string::npos;
  std::size_t end = text.size();
  std::size_t offset = 0;
  while (offset < text.size()) {
    // Kept because `nextCodePoint` moves `offset` past the character, while the run's bounds need
    // the byte where it starts.
    const std::size_t at = offset;
    const bool number = text::isNumber(text::nextCodePoint(text, offset));
    if (number && start == std::string::npos) start = at;
    if (!number && start != std::string::npos) {
      end = at;
      break;
    }
  }
  if (start == std::string::npos) return std::nullopt;
  const std::optional<std::int64_t> n =
      AssistText::integer(std::string_view(text).substr(start, end - start), false);
  // Both the 0 that means "none fit" and a number beyond the list end as no choice.
  if (!n || *n < 1 || *n > count) return std::nullopt;
  return static_cast<std::size_t>(*n - 1);
}

std::string AssistPrompts::locate(std::string_view question, std::string_view app,
                                  geometry::Size imageSize) {
  std::string out = "This is a screenshot of a ";
  out.append(app);
  // The size tells the model which pixel range to answer in, so `parseLocation` and `screenRect`
  // need the same image size.
  out += " window, " + wholeNumber(imageSize.width) + "\u00D7" + wholeNumber(imageSize.height) +
         " pixels. The user asked: \"";
  out.append(question);
  out +=
      "\"\nFind the one control on screen they should click first to do that. Reply with JSON "
      "only:\n"
      "{\"found\": true, \"x\": left, \"y\": top, \"width\": w, \"height\": h, \"hint\": \"one "
      "short sentence saying what to click\", \"path\": \"menu or panel path, if any\"}\n"
      "Coordinates are pixels from the top-left of the image. If it isn't visible, reply "
      "{\"found\": false, \"hint\": \"where to look instead\"}.";
  return Redactor::redact(utf8::repaired(out)).text;
}

// Three outcomes: a rectangle with a hint, a location without a rectangle when the control was not
// found or its box is unusable, or nothing when the answer isn't a JSON object or offers neither
// box nor hint.
std::optional<AssistPrompts::Location> AssistPrompts::parseLocation(std::string_view answer,
                                                                    geometry::Size imageSize) {
  std::string text = KeyValueExtractor::stripFences(utf8::repaired(answer));
  const std::size_t open = text.find('{');
  const std::size_t close = text.rfind('}');
  // Cutting from the first brace to the last drops any prose around the object.
  if (open != std::string::npos && close != std::string::npos && close > open) {
    text = text.substr(open, close - open + 1);
  }
  const std::optional<JSONValue> parsed = JSONValue::parse(text);
  if (!parsed || !parsed->isObject()) return std::nullopt;
  const JSONValue& object = *parsed;

  std::string hint;
  if (const JSONValue* h = object["hint"]; h && h->isString()) {
    hint = std::string(text::trimWhitespaceAndNewlines(*h->stringValue()));
  }
  std::optional<std::string> path;
  if (const JSONValue* p = object["path"]; p && p->isString() && !p->stringValue()->empty()) {
    path = *p->stringValue();
  }
  const JSONValue* found = object["found"];
  // Models sometimes write 1 for true, so both count; a missing `found` means not found.
  const bool isFound = found && (found->boolValue() == true || found->doubleValue() == 1.0);
  auto number = [&](std::string_view key) -> std::optional<double> {
    const JSONValue* v = object[key];
    return v ? v->doubleValue() : std::nullopt;
  };
  const auto x = number("x"), y = number("y"), width = number("width"), height = number("height");
  if (isFound && x && y && width && height) {
    const geometry::Rect image(0, 0, imageSize.width, imageSize.height);
    const geometry::Rect cut = geometry::Rect(*x, *y, *width, *height).intersection(image);
    // After clipping to the image, a box under 4 pixels on a side is too small to point at, and
    // one filling 90% both ways singles nothing out. In a 1000×800 image 950×760 is refused, while
    // a 950×100 toolbar passes.
    const bool usable =
        !cut.isNull() && !cut.isEmpty() && cut.width() >= 4 && cut.height() >= 4 &&
        !(cut.width() >= 0.9 * image.width() && cut.height() >= 0.9 * image.height());
    if (!usable) return Location{std::nullopt, hint, path};
    return Location{cut, hint.empty() ? "Here" : hint, path};
  }
  // With no rectangle the hint is all there is to show, so without one there is no result.
  if (hint.empty()) return std::nullopt;
  return Location{std::nullopt, hint, path};
}

// Scales each axis by itself, then shifts by the window's origin. For a 2000×1000 image of a
// 1000×500 window at (100, 50), the box (200, 100, 40, 20) becomes (200, 100, 20, 10).
geometry::Rect AssistPrompts::screenRect(const geometry::Rect& rect, geometry::Size imageSize,
                                         const geometry::Rect& windowFrame) {
  // The floor of 1 keeps the divisions below from dividing by zero for an empty image.
  const double imageWidth = imageSize.width <= 1 ? 1 : imageSize.width;
  const double imageHeight = imageSize.height <= 1 ? 1 : imageSize.height;
  const double sx = windowFrame.width() / imageWidth;
  const double sy = windowFrame.height() / imageHeight;
  return geometry::Rect(windowFrame.minX() + rect.minX() * sx,
                        windowFrame.minY() + rect.minY() * sy, rect.width() * sx,
                        rect.height() * sy);
}

}  // namespace kelvo
