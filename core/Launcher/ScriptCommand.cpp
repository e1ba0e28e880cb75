/*
 * Reads a script's description from its header lines and turns what the user types into the
 * script's parameters. parse() collects keys and values, gives up unless title and version pass,
 * and hands the argument lines to argument(), which reads them as JSON. splitArguments() cuts a
 * typed line into values, missingArguments() finds the required ones that are lacking, and
 * processArguments() builds the final list. These three work by position, so a value's index must
 * match its argument's index throughout.
 */
#include "Launcher/ScriptCommand.h"

#include <charconv>
#include <map>

#include "AI/JSONValue.h"
#include "Platform/Text.h"
#include "Platform/Url.h"

namespace kelvo {

namespace {

constexpr std::size_t kHeaderLines = 80;

bool startsWith(std::string_view text, std::string_view prefix) {
  return text.substr(0, prefix.size()) == prefix;
}

// Lines end at a line feed that does not follow a carriage return: CR LF is one character,
// as the launcher's text model sees it, and does not end a line.
std::vector<std::string_view> headerLines(std::string_view text) {
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  for (std::size_t i = 0; i < text.size() && lines.size() < kHeaderLines; ++i) {
    // "a\r\nb\nc" gives two lines, "a\r\nb" and "c".
    if (text[i] != '\n' || (i > 0 && text[i - 1] == '\r')) continue;
    lines.push_back(text.substr(start, i - start));
    start = i + 1;
  }
  // The last line needs no line feed; empty text gives one empty line. Once the limit is reached,
  // the rest is dropped.
  if (lines.size() < kHeaderLines) lines.push_back(text.substr(start));
  return lines;
}

// The first White_Space code point of `text`: its byte offset, or npos.
std::size_t firstWhiteSpace(std::string_view text) {
  std::size_t offset = 0;
  while (offset < text.size()) {
    // nextCodePoint moves the offset past the character, so its start is kept first.
    std::size_t at = offset;
    if (text::isWhitespaceOrNewline(text::nextCodePoint(text, offset))) return at;
  }
  return std::string_view::npos;
}

std::optional<std::int64_t> readInteger(std::string_view text) {
  // from_chars accepts a leading minus but not a plus.
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  std::string_view digits = text;
  if (!digits.empty() && digits.front() == '-') digits.remove_prefix(1);
  if (digits.empty()) return std::nullopt;
  for (char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
  }
  std::int64_t value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // A number too large for 64 bits gives nothing, not a clipped value.
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// JSON true and false, and the numbers 1 and 0; anything else is absent.
std::optional<bool> flag(const JSONValue* value) {
  if (value == nullptr) return std::nullopt;
  if (auto b = value->boolValue()) return b;
  if (auto d = value->doubleValue()) {
    if (*d == 1) return true;
    if (*d == 0) return false;
  }
  return std::nullopt;
}

// Everything a query component may hold unencoded, "&", "=", "+", "?" and "/" included.
constexpr url::AllowedBytes kUnreservedInQuery{"!$&'()*+,-./:;=?@_~"};

// "a/b c" becomes "a/b%20c"; a "%" already in the value becomes "%25".
std::string queryPercentEncoded(std::string_view value) {
  return url::percentEncode(value, kUnreservedInQuery);
}

// Compares a whole visible character, so a quote carrying a combining mark is not a quote.
bool isQuoteOrSpace(std::string_view character) {
  return character == "\"" || character == "'" || character == " ";
}

}  // namespace

std::string_view rawValue(ScriptCommand::Mode mode) {
  switch (mode) {
    case ScriptCommand::Mode::fullOutput:
      return "fullOutput";
    case ScriptCommand::Mode::compact:
      return "compact";
    case ScriptCommand::Mode::silent:
      return "silent";
    case ScriptCommand::Mode::inline_:
      return "inline";
  }
  return "fullOutput";
}

// Goes through rawValue so both directions share one set of words; a new mode must be added to
// this list and to that switch. Case counts: "Compact" gives nothing, and parse() then uses
// fullOutput.
std::optional<ScriptCommand::Mode> scriptModeFromRaw(std::string_view raw) {
  for (auto mode : {ScriptCommand::Mode::fullOutput, ScriptCommand::Mode::compact,
                    ScriptCommand::Mode::silent, ScriptCommand::Mode::inline_}) {
    if (rawValue(mode) == raw) return mode;
  }
  return std::nullopt;
}

std::string_view rawValue(ScriptCommand::Argument::Kind kind) {
  switch (kind) {
    case ScriptCommand::Argument::Kind::text:
      return "text";
    case ScriptCommand::Argument::Kind::password:
      return "password";
    case ScriptCommand::Argument::Kind::dropdown:
      return "dropdown";
  }
  return "text";
}

std::optional<ScriptCommand> ScriptCommand::parse(std::string_view text, std::string path) {
  std::map<std::string, std::string, std::less<>> keys;
  for (std::string_view line : headerLines(text)) {
    line = text::trimWhitespace(line);
    // At most one marker is removed, and a line without a marker is read too.
    for (std::string_view marker : {"#", "//", "--"}) {
      if (startsWith(line, marker)) {
        line = text::trimWhitespace(line.substr(marker.size()));
        break;
      }
    }
    for (std::string_view prefix : {"@raycast.", "@kelvo."}) {
      if (!startsWith(line, prefix)) continue;
      std::string_view rest = line.substr(prefix.size());
      if (rest.empty()) continue;
      std::size_t space = firstWhiteSpace(rest);
      // A key without a value is skipped, so a later line can still supply it.
      if (space == std::string_view::npos) continue;
      std::string_view key = rest.substr(0, space);
      std::string_view value = text::trimWhitespace(rest.substr(space));
      // The first value stays, and keys are stored without their prefix: "@raycast.title A"
      // followed by "@kelvo.title B" gives "A".
      keys.try_emplace(std::string(key), std::string(value));
    }
  }
  auto value = [&](std::string_view key) -> const std::string* {
    auto it = keys.find(key);
    return it == keys.end() ? nullptr : &it->second;
  };
  auto optionalValue = [&](std::string_view key) -> std::optional<std::string> {
    if (const std::string* found = value(key)) return *found;
    return std::nullopt;
  };

  const std::string* title = value("title");
  if (title == nullptr || title->empty()) return std::nullopt;
  // Starting at 0 makes a missing version and an unreadable one fail the same test.
  std::int64_t version = 0;
  if (const std::string* raw = value("schemaVersion")) version = readInteger(*raw).value_or(0);
  if (version < 1) return std::nullopt;

  ScriptCommand command;
  command.path = std::move(path);
  command.title = *title;
  command.schemaVersion = version;
  // Order follows the numbers, not the lines. A missing or unreadable argument leaves no gap: with
  // only argument1 and argument3, the latter becomes arguments[1].
  for (std::string_view key : {"argument1", "argument2", "argument3"}) {
    if (const std::string* raw = value(key)) {
      if (auto parsed = argument(*raw)) command.arguments.push_back(std::move(*parsed));
    }
  }
  if (const std::string* raw = value("mode")) {
    command.mode = scriptModeFromRaw(*raw).value_or(Mode::fullOutput);
  }
  command.packageName = optionalValue("packageName");
  command.icon = optionalValue("icon");
  command.description = optionalValue("description");
  command.author = optionalValue("author");
  command.currentDirectoryPath = optionalValue("currentDirectoryPath");
  command.refreshTime = optionalValue("refreshTime");
  if (const std::string* raw = value("needsConfirmation")) {
    // "True" turns this on; "1" and "yes" do not.
    command.needsConfirmation = text::lowercased(*raw) == "true";
  }
  return command;
}

std::optional<ScriptCommand::Argument> ScriptCommand::argument(std::string_view json) {
  auto parsed = JSONValue::parse(text::repairUTF8(json));
  if (!parsed || !parsed->isObject()) return std::nullopt;
  Argument argument;
  // An unknown type, or one that is not a string, leaves the default kind, text.
  if (const JSONValue* type = (*parsed)["type"]; type && type->stringValue()) {
    for (auto kind : {Argument::Kind::text, Argument::Kind::password, Argument::Kind::dropdown}) {
      if (*type->stringValue() == rawValue(kind)) argument.kind = kind;
    }
  }
  if (const JSONValue* data = (*parsed)["data"]; data && data->arrayValue()) {
    const auto& elements = *data->arrayValue();
    // One element that is not an object drops all the options, while an object without a string
    // value is skipped alone.
    bool allObjects = true;
    for (const auto& element : elements) allObjects = allObjects && element.isObject();
    if (allObjects) {
      for (const auto& element : elements) {
        const JSONValue* optionValue = element["value"];
        if (optionValue == nullptr || optionValue->stringValue() == nullptr) continue;
        const JSONValue* optionTitle = element["title"];
        std::string valueText = *optionValue->stringValue();
        // An option with only the value "a" is shown as "a".
        std::string titleText =
            optionTitle && optionTitle->stringValue() ? *optionTitle->stringValue() : valueText;
        argument.options.push_back({std::move(titleText), std::move(valueText)});
      }
    }
  }
  if (const JSONValue* placeholder = (*parsed)["placeholder"];
      placeholder && placeholder->stringValue()) {
    argument.placeholder = *placeholder->stringValue();
  }
  // A missing or unreadable flag is false, so the argument is required and its value goes
  // unencoded.
  argument.optional = flag((*parsed)["optional"]).value_or(false);
  argument.percentEncoded = flag((*parsed)["percentEncoded"]).value_or(false);
  return argument;
}

// Cuts at spaces outside quotes until only the last argument is open, which takes the remaining
// text. With two arguments, "new york" paris france gives new york and paris france.
std::vector<std::string> ScriptCommand::splitArguments(std::string_view typed) const {
  std::string_view trimmed = text::trimWhitespace(typed);
  if (trimmed.empty() || arguments.empty()) return {};
  // A single argument takes the whole trimmed line, inner spaces and quotes included.
  if (arguments.size() == 1) return {std::string(trimmed)};

  std::vector<std::string_view> characters = text::graphemes(trimmed);
  std::vector<std::string> finished;
  std::string current;
  // Remembers which quote opened, so the other kind is plain text inside: "it's ok" keeps its
  // apostrophe.
  std::optional<std::string_view> quote;
  for (std::size_t i = 0; i < characters.size(); ++i) {
    std::string_view c = characters[i];
    // Tested only between values, so a half-read word or open quote is not cut short. At least two
    // arguments are declared here.
    if (finished.size() == arguments.size() - 1 && !quote && current.empty()) {
      std::size_t first = i;
      std::size_t last = characters.size();
      while (first < last && isQuoteOrSpace(characters[first])) ++first;
      while (last > first && isQuoteOrSpace(characters[last - 1])) --last;
      std::string rest;
      for (std::size_t k = first; k < last; ++k) rest += characters[k];
      finished.push_back(std::move(rest));
      return finished;
    }
    if (quote) {
      if (c == *quote) {
        // Pushed even when empty, so a typed "" holds the place of a skipped argument: with two
        // arguments, "" x gives an empty value and x.
        finished.push_back(std::move(current));
        current.clear();
        quote.reset();
      } else {
        current += c;
      }
    } else if (c == "\"" || c == "'") {
      quote = c;
    } else if (c == " ") {
      // Repeated spaces, or a space after a closing quote, add no empty value.
      if (!current.empty()) {
        finished.push_back(std::move(current));
        current.clear();
      }
    } else {
      current += c;
    }
  }
  // The end of the line also closes an open quote, and the text gathered so far becomes a value.
  if (!current.empty()) finished.push_back(std::move(current));
  if (finished.size() > arguments.size()) finished.resize(arguments.size());
  return finished;
}

std::vector<std::size_t> ScriptCommand::missingArguments(
    const std::vector<std::string>& values) const {
  std::vector<std::size_t> missing;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    // Values past the end of the list count as empty: for required, optional, required and the one
    // value "a", the result is position 2.
    if (!arguments[i].optional && (i >= values.size() || values[i].empty())) missing.push_back(i);
  }
  return missing;
}

std::vector<std::string> ScriptCommand::processArguments(
    const std::vector<std::string>& values) const {
  std::vector<std::string> out;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    // A missing value becomes an empty string, so later values keep their positions; values beyond
    // the declared arguments are dropped.
    std::string value = i < values.size() ? values[i] : std::string();
    out.push_back(arguments[i].percentEncoded ? queryPercentEncoded(value) : std::move(value));
  }
  return out;
}

}  // namespace kelvo
