/*
 * Finds the `claude` and `codex` programs, runs one as a child process, and turns its answer into
 * a limit reading or a failure. `claudeLimits` and `codexLimits` prepare the environment and
 * requests, then give `converse` a test that recognises the one answer they want. `converse`
 * applies a single deadline to writing and reading, and stops the child once its loop has an
 * outcome. The answer then goes to the tool's error classifier or to its limit parser.
 */
#include "AI/Usage/VendorCLI.h"

#include <chrono>
#include <cmath>

#include "AI/Usage/LimitParsers.h"
#include "Platform/ChildProcess.h"
#include "Platform/Files.h"
#include "Platform/Process.h"
#include "Platform/Text.h"
#include "Platform/Utf8.h"

namespace kelvo {

namespace {

// Passed to `stop` after the conversation, so it comes on top of the caller's time-out.
constexpr auto stopGrace = std::chrono::milliseconds(1000);

bool containsAnyVendorCLI(std::string_view text, std::initializer_list<std::string_view> words) {
  for (std::string_view word : words) {
    if (text.find(word) != text.npos) return true;
  }
  return false;
}

VendorFailure failure(VendorFailure::Kind kind, std::string detail = {}) {
  return VendorFailure{kind, std::move(detail)};
}

// A null object, an absent member and a member that is not a string all give null, so callers can
// pass the result of one lookup straight into the next.
const std::string* stringMemberVendorCLI(const JSONValue* object, std::string_view key) {
  if (object == nullptr) return nullptr;
  const JSONValue* member = (*object)[key];
  return member ? member->stringValue() : nullptr;
}

// The integer part of a number member, within plus or minus 2^53.
std::optional<std::int64_t> integerMember(const JSONValue* object, std::string_view key) {
  if (object == nullptr) return std::nullopt;
  const JSONValue* member = (*object)[key];
  auto number = member ? member->doubleValue() : std::nullopt;
  // The range test must come before the cast, because converting NaN or an out-of-range double to
  // an integer is undefined. Within the range the fraction is dropped: 2.9 gives 2.
  if (!number || !std::isfinite(*number) || std::fabs(*number) > 9'007'199'254'740'992.0) {
    return std::nullopt;
  }
  return static_cast<std::int64_t>(std::trunc(*number));
}

std::string first80(std::string_view text) {
  return std::string(text::graphemePrefix(text, 80));
}

// Text that does not parse becomes a default value without any error, so check a request literal
// by hand after changing it.
JSONValue message(std::string_view text) {
  return JSONValue::parse(text).value_or(JSONValue());
}

// NaN, infinity and negative values count as zero, which makes the deadline due at once. The cap
// of one day keeps the conversion to clock ticks in range. The steady clock keeps changes of the
// system time from moving the deadline.
std::chrono::steady_clock::time_point deadlineAfter(double seconds) {
  if (!std::isfinite(seconds) || seconds < 0) seconds = 0;
  seconds = std::min(seconds, 86'400.0);
  return std::chrono::steady_clock::now() +
         std::chrono::duration_cast<std::chrono::steady_clock::duration>(
             std::chrono::duration<double>(seconds));
}

}  // namespace

std::string VendorFailure::description() const {
  switch (kind) {
    case Kind::missing:
      return "Not installed";
    case Kind::needsSignIn:
      return "Sign in to the CLI with your plan";
    case Kind::outdated:
      return "The CLI is too old to report limits; update it";
    case Kind::timeout:
      return "The CLI didn't answer in time";
    case Kind::unreadable:
      return "Couldn't read the CLI's answer (" + detail + ")";
  }
  return {};
}

namespace LineProcess {

VendorResult<JSONValue> converse(const std::string& executable,
                                 const std::vector<std::string>& arguments,
                                 const std::map<std::string, std::string>& environment,
                                 const std::vector<JSONValue>& send, double timeout,
                                 const std::function<bool(const JSONValue&)>& until) {
  if (!process::isExecutableFile(executable)) return failure(VendorFailure::Kind::missing);
  process::ChildOptions options;
  options.executable = executable;
  options.arguments = arguments;
  options.environment = environment;
  auto child = process::ChildProcess::spawn(options);
  if (!child) return failure(VendorFailure::Kind::missing);

  // One deadline covers the whole exchange: time spent writing the requests leaves less for
  // reading the answer.
  const auto deadline = deadlineAfter(timeout);
  for (const JSONValue& value : send) {
    // A child that stops reading early may still answer; its output decides.
    if (!child->write(value.encoded() + "\n", deadline)) break;
  }

  std::optional<VendorResult<JSONValue>> outcome;
  std::string buffer;
  bool skipping = false;  // inside a line that outgrew the cap
  while (!outcome) {
    auto chunk = child->read(deadline);
    using Kind = process::ChildProcess::Chunk::Kind;
    if (chunk.kind == Kind::timeout) {
      outcome = failure(VendorFailure::Kind::timeout);
      break;
    }
    if (chunk.kind == Kind::end) {
      outcome = failure(VendorFailure::Kind::unreadable, "the CLI exited");
      break;
    }
    if (chunk.kind != Kind::output) continue;
    // Complete lines are erased after each chunk, so the bytes already held contain no line feed
    // and only the new ones need searching. With `{"a"` held and `:1}` plus a line feed arriving,
    // the search starts at 4, finds the feed at 7, and the line is bytes 0 to 6.
    std::size_t scanFrom = buffer.size();
    buffer += chunk.bytes;
    std::size_t lineStart = 0;
    while (true) {
      auto feed = buffer.find('\n', scanFrom);
      if (feed == std::string::npos) break;
      std::string_view line(buffer.data() + lineStart, feed - lineStart);
      lineStart = feed + 1;
      scanFrom = lineStart;
      // This line feed ends the oversized line. What precedes it is only that line's tail, so it
      // is dropped unparsed, and normal reading resumes with the next line.
      if (skipping) {
        skipping = false;
        continue;
      }
      // Invalid UTF-8 is repaired first, so a stray byte in some text need not cost the whole
      // answer.
      std::optional<JSONValue> value =
          utf8::isValid(line) ? JSONValue::parse(line) : JSONValue::parse(utf8::repaired(line));
      if (value && until(*value)) {
        outcome = std::move(*value);
        break;
      }
    }
    if (outcome) break;
    // The `line` views point into `buffer`, so erasing has to wait until the chunk's lines are
    // handled. It also means one shift of the remaining bytes per chunk rather than one per line.
    buffer.erase(0, lineStart);
    // Only the unfinished tail is measured. If the same line outgrows the cap again, the buffer is
    // cleared again and `skipping` stays set until a line feed arrives.
    if (buffer.size() > maxLineBytes) {
      buffer.clear();
      skipping = true;
    }
  }
  // Closing the input first lets the child see the end of its input before it is stopped.
  child->closeInput();
  child->stop(stopGrace);
  // The loop ends only with an outcome set, so the dereference always has a value.
  return std::move(*outcome);
}

}  // namespace LineProcess

namespace VendorCLI {

// `converse` needs one JSON value per line, which is why both formats are "stream-json". An option
// that takes a value has it as the next element, so the two must be moved or removed together.
const std::vector<std::string>& claudeArguments() {
  static const std::vector<std::string> arguments = {"--print",
                                                     "--input-format",
                                                     "stream-json",
                                                     "--output-format",
                                                     "stream-json",
                                                     "--verbose",
                                                     "--no-session-persistence",
                                                     "--tools",
                                                     "",
                                                     "--strict-mcp-config",
                                                     "--mcp-config",
                                                     R"({"mcpServers":{}})",
                                                     "--setting-sources",
                                                     "",
                                                     "--settings",
                                                     R"({"disableAllHooks":true})"};
  return arguments;
}

const std::vector<std::string>& codexArguments() {
  static const std::vector<std::string> arguments = {"-c", "features.plugins=false", "app-server"};
  return arguments;
}

std::optional<std::string> find(std::string_view name, const std::string& home,
                                const std::vector<std::string>& extra,
                                const std::optional<std::string>& path) {
  // The order of this list is the precedence: the first folder holding an executable of that name
  // wins, and a folder listed twice does no harm.
  std::vector<std::string> folders = extra;
  for (std::string_view below : {"/.local/bin", "/.claude/local"})
    folders.push_back(home + std::string(below));
  folders.push_back("/opt/homebrew/bin");
  folders.push_back("/usr/local/bin");
  for (std::string_view below : {"/.npm-global/bin", "/.bun/bin", "/.volta/bin"}) {
    folders.push_back(home + std::string(below));
  }
  if (path) {
    std::string_view rest = *path;
    while (true) {
      // For ":/usr/bin:bin" the parts are an empty one, "/usr/bin" and "bin", and only the second
      // is added. The last part has no colon, so `substr` takes all that is left and the loop ends
      // after it.
      auto colon = rest.find(':');
      std::string_view part = rest.substr(0, colon);
      // An empty or relative entry means the current folder: never a place to take a
      // program from.
      if (!part.empty() && part.front() == '/') folders.emplace_back(part);
      if (colon == std::string_view::npos) break;
      rest.remove_prefix(colon + 1);
    }
  }
  for (const std::string& folder : folders) {
    std::string candidate = files::join(folder, name);
    if (process::isExecutableFile(candidate)) return candidate;
  }
  return std::nullopt;
}

std::optional<std::string> findCodex(const std::string& home,
                                     const std::optional<std::string>& path) {
  for (const std::string& candidate :
       {std::string("/Applications/Codex.app/Contents/Resources/codex"),
        std::string("/Applications/Codex.app/Contents/Resources/codex-cli/bin/codex"),
        home + "/Applications/Codex.app/Contents/Resources/codex"}) {
    if (process::isExecutableFile(candidate)) return candidate;
  }
  // `find` tries its fixed install folders before `path`, so a copy in /usr/local/bin wins over
  // one in a folder that only `path` names.
  return find("codex", home, {}, path);
}

VendorFailure claudeError(std::string_view errorText) {
  std::string lower = text::lowercased(errorText);
  // Tested before the sign-in words, so "Unsupported auth method" counts as outdated. The tests
  // use the lowercased text, while the detail below keeps the original spelling.
  if (lower.find("unsupported") != std::string::npos) return failure(VendorFailure::Kind::outdated);
  if (containsAnyVendorCLI(lower, {"login", "auth"}))
    return failure(VendorFailure::Kind::needsSignIn);
  return failure(VendorFailure::Kind::unreadable, first80(errorText));
}

VendorFailure codexError(const JSONValue& error) {
  const std::string* text = stringMemberVendorCLI(&error, "message");
  std::string lower = text::lowercased(text ? *text : "");
  // These are substring tests, so "auth" also matches "unauthorized". They come first, so a
  // message naming one of these words means signing in even when its code is -32601.
  if (containsAnyVendorCLI(lower, {"auth", "sign", "login", "chatgpt"})) {
    return failure(VendorFailure::Kind::needsSignIn);
  }
  if (lower.find("method not found") != std::string::npos) {
    return failure(VendorFailure::Kind::outdated);
  }
  // JSON-RPC's code for an unknown method, which catches answers whose message is worded
  // differently. An absent code compares unequal and falls through.
  if (integerMember(&error, "code") == -32601) return failure(VendorFailure::Kind::outdated);
  return failure(VendorFailure::Kind::unreadable, first80(lower));
}

VendorResult<LimitReading> claudeLimits(const std::string& executable, double timeout,
                                        const Clock& now) {
  // Both requests are written without waiting for the first answer. Their differing ids let the
  // test below pass over the reply to "initialize".
  std::vector<JSONValue> messages = {
      message(R"({"type":"control_request","request_id":"kelvo-init",)"
              R"("request":{"subtype":"initialize"}})"),
      message(R"({"type":"control_request","request_id":"kelvo-usage",)"
              R"("request":{"subtype":"get_usage","skip_behaviors":true}})")};
  auto environment = process::environment();
  // A std::string value, not a literal: GCC 12's -Wrestrict misreads the inlined assignment
  // of a literal over an existing value.
  environment.insert_or_assign("DISABLE_AUTOUPDATER", std::string("1"));
  // Removed from this copy of the environment, so the child starts without it even if this process
  // inherited it.
  environment.erase("CLAUDECODE");
  auto answer = LineProcess::converse(
      executable, claudeArguments(), environment, messages, timeout, [](const JSONValue& line) {
        const std::string* type = stringMemberVendorCLI(&line, "type");
        const std::string* id = stringMemberVendorCLI(line["response"], "request_id");
        return type && *type == "control_response" && id && *id == "kelvo-usage";
      });
  if (auto* failed = std::get_if<VendorFailure>(&answer)) return *failed;
  const JSONValue& value = std::get<JSONValue>(answer);
  const JSONValue* response = value["response"];
  // The test above matches on type and id alone, so a refused request arrives here too and has to
  // be told apart by its subtype.
  if (const std::string* subtype = stringMemberVendorCLI(response, "subtype");
      subtype && *subtype == "error") {
    const std::string* error = stringMemberVendorCLI(response, "error");
    return claudeError(error ? *error : "");
  }
  if (auto reading = VendorLimitParser::claude(value, now(), 120)) return *reading;
  return failure(VendorFailure::Kind::unreadable, "no rate limits");
}

VendorResult<LimitReading> codexLimits(const std::string& executable,
                                       const std::optional<std::string>& codexHome, double timeout,
                                       const Clock& now) {
  auto environment = process::environment();
  // Without a `codexHome` the child keeps whatever value this process inherited.
  if (codexHome) environment["CODEX_HOME"] = *codexHome;
  // "initialized" carries no id because it is a JSON-RPC notification, which gets no reply. The
  // reply to id 1 is read and skipped; the conversation ends at the reply to id 2, whether it
  // holds a result or an error.
  std::vector<JSONValue> messages = {
      message(R"({"jsonrpc":"2.0","id":1,"method":"initialize",)"
              R"("params":{"clientInfo":{"name":"kelvo","version":"0.2.0"}}})"),
      message(R"({"jsonrpc":"2.0","method":"initialized"})"),
      message(R"({"jsonrpc":"2.0","id":2,"method":"account/rateLimits/read","params":{}})")};
  auto answer = LineProcess::converse(
      executable, codexArguments(), environment, messages, timeout,
      [](const JSONValue& line) { return line.isObject() && integerMember(&line, "id") == 2; });
  if (auto* failed = std::get_if<VendorFailure>(&answer)) return *failed;
  const JSONValue& value = std::get<JSONValue>(answer);
  if (const JSONValue* error = value["error"]) return codexError(*error);
  if (const JSONValue* result = value["result"]) {
    if (auto reading = VendorLimitParser::codex(*result, now())) return *reading;
  }
  // Reached both when the answer has neither member and when the parser finds no limits in the
  // result.
  return failure(VendorFailure::Kind::unreadable, "no rate limits");
}

}  // namespace VendorCLI

}  // namespace kelvo
