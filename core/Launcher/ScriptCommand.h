// Script commands: the user's own executable files that describe themselves in comment lines
// near their top ("# @raycast.title Hello", "// @kelvo.mode inline" …). `parse` decides whether
// a file's text is a command at all; the other functions answer the launcher's questions about
// the values a command takes.
//
// Pure value code: no input or output, no state; safe on any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kelvo {

struct ScriptCommand {
  enum class Mode { fullOutput, compact, silent, inline_ };

  struct Argument {
    enum class Kind { text, password, dropdown };
    struct Option {
      std::string title;
      std::string value;
      bool operator==(const Option&) const = default;
    };
    Kind kind = Kind::text;
    std::string placeholder = "argument";
    bool optional = false;
    bool percentEncoded = false;
    std::vector<Option> options;
    bool operator==(const Argument&) const = default;
  };

  std::string path;
  std::string title;
  Mode mode = Mode::fullOutput;
  std::optional<std::string> packageName;
  std::optional<std::string> icon;
  std::optional<std::string> description;
  std::optional<std::string> author;
  bool needsConfirmation = false;
  std::optional<std::string> currentDirectoryPath;
  std::optional<std::string> refreshTime;
  std::vector<Argument> arguments;  // at most three
  std::int64_t schemaVersion = 1;

  const std::string& id() const { return path; }
  bool operator==(const ScriptCommand&) const = default;

  // Only the first 80 lines of `text` are read; lines end at a line feed alone (a carriage
  // return before it joins it, so a file of CR LF lines is one line). Nothing when the text
  // has no non-empty title or a schema version below 1.
  static std::optional<ScriptCommand> parse(std::string_view text, std::string path);
  // One argument line's value, a JSON object; nothing for anything else.
  static std::optional<Argument> argument(std::string_view json);

  // The typed line cut into at most `arguments.size()` values; the last takes the rest.
  std::vector<std::string> splitArguments(std::string_view typed) const;
  // Positions of required arguments without a non-empty value, ascending.
  std::vector<std::size_t> missingArguments(const std::vector<std::string>& values) const;
  // Exactly one value per declared argument, percent-encoded where the argument asks.
  std::vector<std::string> processArguments(const std::vector<std::string>& values) const;
};

std::string_view rawValue(ScriptCommand::Mode mode);
std::optional<ScriptCommand::Mode> scriptModeFromRaw(std::string_view raw);
std::string_view rawValue(ScriptCommand::Argument::Kind kind);

}  // namespace kelvo
