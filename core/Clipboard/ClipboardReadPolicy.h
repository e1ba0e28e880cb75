// How items are taken from the system pasteboard into the clipboard history.
//
// `ClipboardReadPolicy` decides from the pasteboard's type identifiers, the front app and
// the user's ignored apps whether an item is recorded at all (and why not), and orders the
// representations worth reading. `BoundedRead` runs one pasteboard read on a serial executor
// and races it against a timer, so a stuck pasteboard provider cannot hold up the caller.
// `PasteMenuMatcher` recognises a front app's menu item that pastes without formatting.
//
// The policy and the matcher are pure and safe from any thread; `BoundedRead::run` blocks
// its caller for at most about the time-out.
#pragma once

#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "Platform/Concurrency.h"
#include "Platform/SerialExecutor.h"

namespace kelvo {

namespace ClipboardReadPolicy {

// Why an item is not recorded; the raw value is the reason shown to the user.
enum class Skip { concealed, transient, generated, ignoredApp, empty };
std::string_view toString(Skip skip);  // "password manager", "temporary copy", ...
std::optional<Skip> skipFromString(std::string_view raw);

// `read`, or `skip` with its reason.
struct Decision {
  std::optional<Skip> skip;  // none: read and record the item

  static Decision read() { return {}; }
  static Decision skipped(Skip why) { return {why}; }
  bool isRead() const { return !skip; }
  bool operator==(const Decision&) const = default;
};

// The pasteboard markers, compared exactly (case matters).
const std::set<std::string>& concealedTypes();
const std::set<std::string>& transientTypes();
const std::set<std::string>& generatedTypes();
// The representations worth reading, in order of preference.
const std::vector<std::string>& preferredReadableTypes();

// `itemTypes` holds each pasteboard item's type identifiers. A marker on any item applies to
// the whole pasteboard and wins over the ignored-app rule.
Decision decide(const std::vector<std::vector<std::string>>& itemTypes,
                const std::optional<std::string>& frontBundle,
                const std::set<std::string>& ignoredApps);

// The readable types among `available`, in order of preference, without repeats.
std::vector<std::string> readableTypes(const std::vector<std::string>& available);

}  // namespace ClipboardReadPolicy

namespace BoundedRead {

// Runs `body` on `executor` and gives its value, or nothing once `timeoutSeconds` have passed
// (counted from this call, so time spent queued behind other work counts). Whichever side
// finishes first delivers the result, exactly once; a body that is late still runs to its end
// on the executor and its value is dropped, so `body` must own everything it touches.
template <class T, class Body>
std::optional<T> run(double timeoutSeconds, SerialExecutor& executor, Body body,
                     DelayedTimer& timer = DelayedTimer::shared()) {
  auto gate = std::make_shared<CompletionOnce<std::optional<T>>>();
  executor.submit([gate, body = std::move(body)]() mutable { gate->complete(body()); });
  timer.scheduleAfter(timeoutSeconds, [gate] { gate->complete(std::nullopt); });
  return gate->wait();
}

}  // namespace BoundedRead

namespace PasteMenuMatcher {

// Whether a menu item pastes and matches the style: Option-Shift-Command-V (the low four bits
// of `modifiers` equal 3; bit 3 set means no Command key), or a title that says so.
bool isMatchStyle(const std::optional<std::string>& title,
                  const std::optional<std::string>& cmdChar, std::optional<long long> modifiers,
                  bool enabled);

}  // namespace PasteMenuMatcher

}  // namespace kelvo
