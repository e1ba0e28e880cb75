// Asking the AI tools' own command-line programs for the user's plan limits: find the
// `claude` and `codex` programs, hold a short JSON-lines conversation with one over its
// standard input and output, and read the answer into a limit reading.
//
// Each probe owns its child process and shares nothing, so probes may run on several
// threads at once. A probe blocks its caller for at most its time-out plus the time to
// stop the child; the child is always reaped. The clock is a parameter, called at most once,
// just before an answer is read.
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "AI/Agents/AgentLimits.h"
#include "AI/JSONValue.h"

namespace kelvo {

struct VendorFailure {
  enum class Kind { missing, needsSignIn, outdated, timeout, unreadable };
  Kind kind = Kind::unreadable;
  std::string detail;  // what `unreadable` could not read
  bool operator==(const VendorFailure&) const = default;
  // A sentence for the user.
  std::string description() const;
};

template <typename T>
using VendorResult = std::variant<T, VendorFailure>;

using Clock = std::function<Date()>;

namespace LineProcess {

// Output bytes without a line feed beyond this are dropped up to the next line feed.
inline constexpr std::size_t maxLineBytes = 4 * 1024 * 1024;

// Starts `executable` with `arguments` and exactly `environment`, writes each message as one
// compact JSON line, and waits up to `timeout` seconds for the first complete output line
// that is JSON and satisfies `until`. The input stays open while waiting; afterwards the
// child is asked to stop and is reaped. Lines that are not JSON or do not match are
// skipped. Missing or unstartable program: `missing`; output ended first: unreadable
// "the CLI exited"; time-out: `timeout`.
VendorResult<JSONValue> converse(const std::string& executable,
                                 const std::vector<std::string>& arguments,
                                 const std::map<std::string, std::string>& environment,
                                 const std::vector<JSONValue>& send, double timeout,
                                 const std::function<bool(const JSONValue&)>& until);

}  // namespace LineProcess

namespace VendorCLI {

const std::vector<std::string>& claudeArguments();
const std::vector<std::string>& codexArguments();

// The first executable file called `name` in the `extra` folders, then the usual install
// folders under `home`, then the absolute folders of `path` (":"-separated; relative and
// empty parts are skipped, so a tool is never picked up from the current folder).
std::optional<std::string> find(std::string_view name, const std::string& home,
                                const std::vector<std::string>& extra,
                                const std::optional<std::string>& path);
// The application bundle's `codex` first, then `find` over `path`.
std::optional<std::string> findCodex(const std::string& home,
                                     const std::optional<std::string>& path);

VendorResult<LimitReading> claudeLimits(const std::string& executable, double timeout,
                                        const Clock& now);
VendorResult<LimitReading> codexLimits(const std::string& executable,
                                       const std::optional<std::string>& codexHome, double timeout,
                                       const Clock& now);

// The failure an error answer stands for.
VendorFailure claudeError(std::string_view errorText);
VendorFailure codexError(const JSONValue& error);

}  // namespace VendorCLI

}  // namespace kelvo
