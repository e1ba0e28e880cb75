/*
 * Groups listening sockets by process and describes each process for the ports view.
 * `PortOwner::build` makes one owner per pid, joins it with the process details when there are
 * any, and asks the classifier first for the kind, since the leftover and may-stop answers both
 * depend on it. The friendly name is looked up last, from the command line just stored, and the
 * owners are then sorted. Classification and naming rest on the fixed tables at the top, some
 * matched as substrings and some as whole names. The request reader and the duration text are
 * independent helpers.
 */
#include "Health/PortOwners.h"

#include <algorithm>
#include <array>
#include <string_view>
#include <unordered_set>
#include <utility>

#include "Platform/Files.h"
#include "Platform/NumberText.h"
#include "Platform/Numeric.h"
#include "Platform/Text.h"

namespace kelvo {

namespace {

using namespace std::string_view_literals;
using NameSet = std::unordered_set<std::string_view>;

// Searched as substrings of lower-cased text, so an entry with a capital letter would never match.
constexpr std::array kAIHints{"claude"sv,
                              "codex"sv,
                              "gemini-cli"sv,
                              "@google/gemini"sv,
                              "aider"sv,
                              "ollama"sv,
                              "lm studio"sv,
                              "lmstudio"sv,
                              "llama-server"sv,
                              "llama.cpp"sv,
                              "vllm"sv,
                              "opencode"sv,
                              "goose"sv,
                              "cursor-agent"sv,
                              "copilot-language-server"sv,
                              "mcp-server"sv,
                              "@modelcontextprotocol"sv,
                              "openhands"sv,
                              "localai"sv,
                              "jan.ai"sv,
                              "comfyui"sv};

// Looked for in the whole command line, because a bundle name sits in the middle of a path, as in
// "/Applications/Ollama.app/Contents/...".
constexpr std::array kAIApps{"lm studio.app"sv, "ollama.app"sv, "claude.app"sv,
                             "chatgpt.app"sv,   "jan.app"sv,    "msty.app"sv};

// Matched anywhere in the lower-cased command line. The space at the end of "serve " keeps it from
// matching "server".
constexpr std::array kDevHints{"vite"sv,         "next dev"sv,      "next-server"sv,
                               "webpack"sv,      "react-scripts"sv, "manage.py runserver"sv,
                               "rails server"sv, "rails s"sv,       "http.server"sv,
                               "uvicorn"sv,      "flask run"sv,     "astro dev"sv,
                               "nuxt"sv,         "remix"sv,         "storybook"sv,
                               "jupyter"sv,      "nodemon"sv,       "ts-node"sv,
                               "tsx watch"sv,    "expo start"sv,    "wrangler dev"sv,
                               "netlify dev"sv,  "vercel dev"sv,    "parcel"sv,
                               "serve "sv};

// The first matching row wins, so order matters. The size must equal the number of rows: a larger
// one would leave an empty needle at the end, which is found in every text and would give an empty
// name.
constexpr std::array<std::pair<std::string_view, std::string_view>, 24> kFriendlyNames{{
    {"vite", "Vite"},
    {"next dev", "Next.js"},
    {"next-server", "Next.js"},
    {"webpack", "webpack"},
    {"react-scripts", "Create React App"},
    {"manage.py runserver", "Django"},
    {"rails", "Rails"},
    {"uvicorn", "Uvicorn"},
    {"flask", "Flask"},
    {"http.server", "Python http.server"},
    {"astro", "Astro"},
    {"nuxt", "Nuxt"},
    {"storybook", "Storybook"},
    {"jupyter", "Jupyter"},
    {"ollama", "Ollama"},
    {"lm studio", "LM Studio"},
    {"llama-server", "llama.cpp"},
    {"claude", "Claude"},
    {"codex", "Codex"},
    {"aider", "Aider"},
    {"wrangler", "Wrangler"},
    {"expo", "Expo"},
    {"hugo", "Hugo"},
    {"jekyll", "Jekyll"},
}};

// Each prefix is tested at the start of the trimmed, lower-cased request, so entries must be lower
// case. Those ending in a space need that space in the request.
constexpr std::array kQueryPrefixes{"kill port "sv, "stop port "sv, "free port "sv,
                                    "port "sv,      "kill :"sv,     ":"sv};

// Compared as whole names against lower-cased text, so entries must be lower case.
const NameSet& databases() {
  static const NameSet set{"postgres",  "mysqld",     "mongod",        "redis-server",
                           "memcached", "clickhouse", "elasticsearch", "mariadbd"};
  return set;
}

// Compared with the command in its original case, unlike the other tables, so entries keep their
// exact capitals.
const NameSet& systemCommands() {
  static const NameSet set{"ControlCenter", "rapportd",         "launchd",          "mDNSResponder",
                           "sharingd",      "AirPlayXPCHelper", "remoted",          "cupsd",
                           "sshd",          "screensharingd",   "ARDAgent",         "netbiosd",
                           "smbd",          "UserEventAgent",   "identityservicesd"};
  return set;
}

// Whole names only: short entries such as "go" or "air" would match far too much as substrings.
const NameSet& devExecutables() {
  static const NameSet set{
      "node",        "deno",    "bun",     "python",   "python3",     "ruby",    "php",  "java",
      "go",          "dotnet",  "uvicorn", "gunicorn", "flask",       "rails",   "puma", "vite",
      "next-server", "esbuild", "hugo",    "jekyll",   "http-server", "webpack", "air",  "cargo",
      "beam.smp",    "caddy",   "npm",     "pnpm",     "yarn"};
  return set;
}

template <std::size_t N>
bool containsAny(std::string_view text, const std::array<std::string_view, N>& needles) {
  return std::any_of(needles.begin(), needles.end(),
                     [&](std::string_view needle) { return text.find(needle) != text.npos; });
}

// The space-separated pieces of `text`, empty ones skipped, at most `limit` of them.
std::vector<std::string_view> pieces(std::string_view text, std::size_t limit) {
  // The views point into `text`, which must outlive them. With a limit of 2, "a  b c" gives "a"
  // and "b".
  std::vector<std::string_view> out;
  std::size_t at = 0;
  while (out.size() < limit && at < text.size()) {
    std::size_t end = text.find(' ', at);
    if (end == text.npos) end = text.size();
    if (end > at) out.push_back(text.substr(at, end - at));
    at = end + 1;
  }
  return out;
}

std::string_view trimSpacesAndTabsPortOwners(std::string_view text) {
  const std::size_t first = text.find_first_not_of(" \t");
  // A blank or empty text has no first character to keep, and returning here keeps `npos` out of
  // the arithmetic below.
  if (first == text.npos) return {};
  const std::size_t last = text.find_last_not_of(" \t");
  return text.substr(first, last - first + 1);
}

}  // namespace

std::string_view toString(PortOwnerKind kind) {
  switch (kind) {
    case PortOwnerKind::devServer:
      return "Dev server";
    case PortOwnerKind::aiAgent:
      return "AI agent";
    case PortOwnerKind::database:
      return "Database";
    case PortOwnerKind::app:
      return "App";
    case PortOwnerKind::system:
      return "System";
  }
  // Reached only by a value outside the enumerators. The switch has no default, so a compiler can
  // warn when a new kind lacks a label.
  return "App";
}

std::optional<PortOwnerKind> portOwnerKindFromString(std::string_view text) {
  // Goes through `toString`, so the labels are written once and must match exactly, case included.
  // A new kind has to be added to this list too, or its label will not read back.
  for (auto kind : {PortOwnerKind::devServer, PortOwnerKind::aiAgent, PortOwnerKind::database,
                    PortOwnerKind::app, PortOwnerKind::system}) {
    if (toString(kind) == text) return kind;
  }
  return std::nullopt;
}

// Compares several forms of the same process: the executable's bare name, the command, a short
// form without directories, and the full line. For "/usr/local/bin/node /x/app/server.js" the
// executable is "node" and nothing earlier matches, so the result is a dev server.
PortOwnerKind PortClassifier::kind(std::string_view command, std::string_view commandLine) {
  const std::string lowered = text::lowercased(commandLine);
  const auto first = pieces(commandLine, 4);
  // With an empty command line the command takes the place of the first piece.
  const std::string executable =
      text::lowercased(files::lastPathComponent(first.empty() ? command : first.front()));
  std::string shortForm(command);
  // Only last path components of the first four pieces are kept, so a folder name does not decide
  // the kind: "node /Users/me/claude/server.js" adds "node server.js", which holds no AI hint.
  for (auto piece : first) shortForm += " " + files::lastPathComponent(piece);
  shortForm = text::lowercased(shortForm);
  const std::string loweredCommand = text::lowercased(command);

  // Comes before the dev-server test because agents often run under a general runtime: "node
  // /opt/bin/codex" would otherwise be taken for a dev server by its executable "node".
  if (containsAny(shortForm, kAIHints) || containsAny(lowered, kAIApps)) {
    return PortOwnerKind::aiAgent;
  }
  if (databases().contains(executable) || databases().contains(loweredCommand)) {
    return PortOwnerKind::database;
  }
  // Comes before the dev-server test, so an interpreter started from under "/System/" counts as
  // part of the system and `canStop` refuses it.
  if (systemCommands().contains(command) || commandLine.starts_with("/System/") ||
      commandLine.starts_with("/usr/libexec/") || commandLine.starts_with("/usr/sbin/")) {
    return PortOwnerKind::system;
  }
  if (devExecutables().contains(executable) || devExecutables().contains(loweredCommand) ||
      containsAny(lowered, kDevHints)) {
    return PortOwnerKind::devServer;
  }
  return PortOwnerKind::app;
}

bool PortClassifier::isLeftover(PortOwnerKind kind, std::int32_t ppid, double elapsed,
                                double staleAfter) {
  if (kind != PortOwnerKind::devServer && kind != PortOwnerKind::aiAgent) return false;
  // On macOS an orphaned process is adopted by pid 1, so that parent suggests whatever started it
  // is gone. Such a process is a leftover at once, whatever its age; otherwise the age must exceed
  // the limit, not just reach it.
  return elapsed > staleAfter || ppid == 1;
}

bool PortClassifier::canStop(std::int32_t pid, std::int64_t uid, std::int64_t myUID,
                             PortOwnerKind kind, std::int32_t myPID) {
  // All conditions must hold. Signalling pid 0 or a negative pid would address process groups,
  // which is why the lower bound matters.
  return pid > 1 && pid != myPID && uid == myUID && kind != PortOwnerKind::system;
}

std::vector<PortOwner> PortOwner::build(
    const std::vector<ListeningPort>& ports,
    const std::unordered_map<std::int32_t, ProcessDetail>& details, std::int64_t myUID,
    std::int32_t myPID) {
  constexpr double kStaleAfter = 43200;  // 12 hours
  std::vector<std::vector<const ListeningPort*>> groups;
  std::unordered_map<std::int32_t, std::size_t> groupOf;
  for (const auto& port : ports) {
    // `groups.size()` is the index the next group will get. `try_emplace` stores it only for a pid
    // not seen before, so groups follow the order of first sockets, which the stable sort later
    // relies on for ties.
    auto [at, fresh] = groupOf.try_emplace(port.pid, groups.size());
    if (fresh) groups.emplace_back();
    // The pointers refer to elements of `ports`, which is not changed during the call. Each new
    // group receives one right away, so `group.front()` below is valid.
    groups[at->second].push_back(&port);
  }

  std::vector<PortOwner> owners;
  owners.reserve(groups.size());
  for (const auto& group : groups) {
    const ListeningPort& first = *group.front();
    auto found = details.find(first.pid);
    const ProcessDetail* detail = found == details.end() ? nullptr : &found->second;
    PortOwner owner;
    owner.pid = first.pid;
    owner.command = first.command;
    // Without details the command serves as the command line too, so classification still works
    // but sees less.
    owner.kind = PortClassifier::kind(first.command, detail ? detail->commandLine : first.command);
    for (const auto* socket : group) {
      owner.ports.push_back(socket->port);
      owner.isPublic = owner.isPublic || socket->isPublic();
    }
    // Must precede the sorting of owners, which takes the front element as the smallest port. A
    // port held by several sockets in the input is listed once for each.
    std::sort(owner.ports.begin(), owner.ports.end());
    // Without details the parent and age are unknown, so the process is not called a leftover.
    owner.leftover = detail && PortClassifier::isLeftover(owner.kind, detail->ppid, detail->elapsed,
                                                          kStaleAfter);
    // The owner's uid comes from the details when present, else from the first socket.
    owner.canStop = PortClassifier::canStop(owner.pid, detail ? detail->uid : first.uid, myUID,
                                            owner.kind, myPID);
    if (detail) {
      owner.elapsed = detail->elapsed;
      owner.commandLine = detail->commandLine;
    }
    // Has to follow the assignment of `commandLine` above; while that is empty the result is just
    // the command.
    owner.friendly = friendlyName(owner.command, owner.commandLine);
    owners.push_back(std::move(owner));
  }

  auto firstPort = [](const PortOwner& o) { return o.ports.empty() ? 0 : o.ports.front(); };
  // Compares by leftover, then system, then smallest port. System owners are never leftovers,
  // since `isLeftover` accepts only dev servers and AI agents, so they end up last.
  std::stable_sort(owners.begin(), owners.end(), [&](const PortOwner& a, const PortOwner& b) {
    if (a.leftover != b.leftover) return a.leftover;
    const bool aSystem = a.kind == PortOwnerKind::system;
    const bool bSystem = b.kind == PortOwnerKind::system;
    if (aSystem != bSystem) return !aSystem;
    return firstPort(a) < firstPort(b);
  });
  return owners;
}

std::string PortOwner::friendlyName(std::string_view command,
                                    const std::optional<std::string>& commandLine) {
  if (!commandLine) return std::string(command);
  const std::string lowered = text::lowercased(*commandLine);
  for (const auto& [needle, name] : kFriendlyNames) {
    // Table order decides, not position in the line: a line naming both "storybook" and "vite"
    // gives "Vite". Directories are searched as well, unlike the short form in `kind`.
    if (lowered.find(needle) != std::string::npos) return std::string(name);
  }
  return std::string(command);
}

std::optional<std::int64_t> PortQuery::port(std::string_view request) {
  const std::string lowered = text::lowercased(request);
  // This is a view into `lowered`, which therefore has to stay alive as a named variable.
  const std::string_view trimmed = trimSpacesAndTabsPortOwners(lowered);
  for (auto prefix : kQueryPrefixes) {
    if (!trimmed.starts_with(prefix)) continue;
    auto number =
        numbertext::parseInteger(trimSpacesAndTabsPortOwners(trimmed.substr(prefix.size())), 10);
    // " Kill Port 3000 " is trimmed and lowered to "kill port 3000" and gives 3000. Port 0, 65536
    // or a text that is no number falls through to the remaining prefixes and ends with nothing.
    if (number && *number >= 1 && *number <= 65535) return number;
  }
  return std::nullopt;
}

std::string shortDuration(double seconds) {
  // Units are tested from the largest down and only one is shown, the rest being dropped: 90000
  // seconds give "1d" and 7199 give "1h".
  if (seconds >= 86400)
    return std::to_string(numeric::saturating<std::int64_t>(seconds / 86400)) + "d";
  if (seconds >= 3600)
    return std::to_string(numeric::saturating<std::int64_t>(seconds / 3600)) + "h";
  // Anything under a minute would come out as 0, so it is raised to 1: 30 seconds give "1m".
  // Negative durations end here as well and also give "1m".
  return std::to_string(
             std::max<std::int64_t>(1, numeric::saturating<std::int64_t>(seconds / 60))) +
         "m";
}

}  // namespace kelvo
