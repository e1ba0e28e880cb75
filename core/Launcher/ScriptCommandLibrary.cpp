#include "Launcher/ScriptCommandLibrary.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <memory>
#include <unordered_set>

#include "Platform/ChildProcess.h"
#include "Platform/Collation.h"
#include "Platform/Concurrency.h"
#include "Platform/Directory.h"
#include "Platform/Files.h"
#include "Platform/Process.h"
#include "Platform/Text.h"

namespace kelvo::ScriptCommandLibrary {

namespace {

using Clock = std::chrono::steady_clock;

constexpr auto kGrace = std::chrono::seconds(2);
constexpr auto kKillWait = std::chrono::seconds(1);
// The process listing is one short program; one that hangs must not hold a run up for long.
constexpr auto kListingLimit = std::chrono::seconds(5);
constexpr std::size_t kListingBytes = 16 << 20;

// The file's first bytes, if it is a regular file this process may execute. It is opened
// without following a link and checked again once open, so a file swapped in between is
// not read, and a FIFO never blocks the scan.
std::optional<std::string> scriptHead(const std::string& path) {
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
  if (::faccessat(AT_FDCWD, path.c_str(), X_OK, AT_EACCESS) != 0) return std::nullopt;
  int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  std::string head;
  if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode)) {
    head.resize(kHeaderBytes);
    std::size_t filled = 0;
    while (filled < kHeaderBytes) {
      ssize_t got = ::read(fd, head.data() + filled, kHeaderBytes - filled);
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) break;
      filled += static_cast<std::size_t>(got);
    }
    head.resize(filled);
  } else {
    ::close(fd);
    return std::nullopt;
  }
  ::close(fd);
  return head;
}

std::string workingFolder(const ScriptCommand& command, const std::string& home) {
  if (command.currentDirectoryPath) {
    const std::string& folder = *command.currentDirectoryPath;
    if (folder == "~") return home;
    if (folder.rfind("~/", 0) == 0) return home + folder.substr(1);
    return folder;
  }
  std::size_t slash = command.path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return command.path.substr(0, slash);
}

Clock::time_point after(double seconds) {
  // Ten years stands for "no deadline"; a time-out that is not a positive number is none.
  if (!(seconds > 0)) seconds = 0;
  seconds = std::min(seconds, 315360000.0);
  return Clock::now() +
         std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
}

std::optional<std::vector<process::ProcessEntry>> processTable() {
  process::ChildOptions options;
  options.executable = "/bin/ps";
  options.arguments = process::psTableArguments();
  auto environment = process::environment();
  environment["LC_ALL"] = "C";
  options.environment = std::move(environment);
  options.pipeInput = false;
  auto ps = process::ChildProcess::spawn(options);
  if (!ps) return std::nullopt;
  auto deadline = Clock::now() + kListingLimit;
  std::string text;
  bool complete = false;
  while (true) {
    auto chunk = ps->read(deadline);
    if (chunk.kind == process::ChildProcess::Chunk::Kind::output) {
      if (text.size() < kListingBytes) text += chunk.bytes;
      continue;
    }
    complete = chunk.kind == process::ChildProcess::Chunk::Kind::end;
    break;
  }
  auto status = complete ? ps->wait(deadline) : std::nullopt;
  if (!status) {
    ps->stop(std::chrono::milliseconds(100));
    return std::nullopt;
  }
  return process::parsePsTable(text::repairUTF8(text));
}

std::vector<ParentLink> links(const std::vector<process::ProcessEntry>& table) {
  std::vector<ParentLink> out;
  out.reserve(table.size());
  for (const auto& row : table) out.push_back({row.pid, row.ppid});
  return out;
}

// Handles on the descendants, taken right after the listing. A process is kept only when,
// with its handle open, the kernel still names as its parent the process the listing gave
// and that parent is itself kept (or is the script): a pid reused since the listing is never
// signalled.
std::vector<process::ProcessHandle> descendantHandles(pid_t root) {
  std::vector<process::ProcessHandle> handles;
  auto table = processTable();
  if (!table) return handles;
  std::unordered_set<std::int32_t> kept{root};
  for (const auto& link : descendantLinks(root, links(*table))) {
    if (!kept.contains(link.ppid)) continue;
    auto handle = process::ProcessHandle::open(link.pid);
    if (!handle) continue;
    auto facts = process::facts(link.pid);
    if (!facts || facts->parent != link.ppid) continue;
    kept.insert(link.pid);
    handles.push_back(std::move(*handle));
  }
  return handles;
}

std::string wholeSeconds(double timeout) {
  if (!std::isfinite(timeout)) return "0";
  double whole = std::trunc(timeout);
  if (whole >= 9.0e18 || whole <= -9.0e18) return "0";
  return std::to_string(static_cast<long long>(whole));
}

std::string firstBytes(const std::string& bytes) {
  return text::repairUTF8(std::string_view(bytes).substr(0, kStreamLimit));
}

}  // namespace

std::string defaultFolder(const std::string& base) {
  std::string folder = base;
  if (folder.empty() || folder.back() != '/') folder += '/';
  return folder + "Scripts/";
}

std::vector<ScriptCommand> scan(const std::string& folder, const std::string& locale) {
  auto names = files::listNames(folder);
  if (!names) return {};
  std::string prefix = folder;
  if (prefix.empty() || prefix.back() != '/') prefix += '/';
  std::vector<ScriptCommand> commands;
  for (const auto& name : *names) {
    if (name.empty() || name.front() == '.') continue;
    std::string path = prefix + name;
    auto head = scriptHead(path);
    if (!head || !text::isValidUTF8(*head)) continue;
    if (auto command = ScriptCommand::parse(*head, path)) commands.push_back(std::move(*command));
  }
  std::stable_sort(commands.begin(), commands.end(), [&](const auto& a, const auto& b) {
    return collation::localizedCaseInsensitive(a.title, b.title, locale) < 0;
  });
  return commands;
}

const std::string& scriptTemplate() {
  static const std::string text =
      "#!/bin/bash\n"
      "\n"
      "# Required parameters:\n"
      "# @raycast.schemaVersion 1\n"
      "# @raycast.title Hello World\n"
      "# @raycast.mode fullOutput\n"
      "\n"
      "# Optional parameters:\n"
      "# @raycast.icon \xF0\x9F\x91\x8B\n"
      "# @raycast.packageName Kelvo\n"
      "# @raycast.argument1 { \"type\": \"text\", \"placeholder\": \"Name\", \"optional\": true }\n"
      "\n"
      "# Documentation:\n"
      "# @raycast.description Prints a greeting. Edit me, then run \"Reload Script Commands\".\n"
      "\n"
      "echo \"Hello, ${1:-world}!\"";
  return text;
}

RunContext RunContext::current() {
  return RunContext{process::environment(), files::homeDirectory()};
}

std::vector<ParentLink> descendantLinks(std::int32_t pid, const std::vector<ParentLink>& table) {
  const auto reached = process::walkTree(pid, table);
  std::vector<ParentLink> found;
  found.reserve(reached.size());
  for (std::size_t i = 1; i < reached.size(); ++i)
    found.push_back({reached[i].pid, reached[i].ppid});
  return found;
}

std::vector<std::int32_t> descendants(std::int32_t pid) {
  std::vector<std::int32_t> ids;
  auto table = processTable();
  if (!table) return ids;
  for (const auto& link : descendantLinks(pid, links(*table))) ids.push_back(link.pid);
  return ids;
}

ScriptOutput runSync(const ScriptCommand& command, const std::vector<std::string>& arguments,
                     double timeout, const RunContext& context) {
  process::CapturingChild::Options options;
  options.executable = command.path;
  options.arguments = command.processArguments(arguments);
  options.environment = context.environment;
  auto inherited = options.environment.find("PATH");
  std::string path = kSearchPath;
  if (inherited != options.environment.end()) path += ":" + inherited->second;
  options.environment["PATH"] = path;
  options.environment[kTitleVariable] = command.title;
  options.workingDirectory = workingFolder(command, context.home);
  options.keepBytes = kStreamLimit;
  // What the script starts stays in its group, even once its parent is gone and it no longer
  // shows as a descendant, so the group is what a stop must reach.
  options.ownGroup = true;

  auto started = process::CapturingChild::start(options);
  if (!started.child) {
    return ScriptOutput{-1, "", "Couldn't run " + command.title + ": " + started.error, false};
  }
  auto& child = *started.child;
  bool ended = child.runUntil(after(timeout));
  bool timedOut = !ended;
  if (timedOut) {
    // The walk still finds descendants that left the group (a new session, say).
    auto tree = descendantHandles(child.pid());
    child.signalGroup(SIGTERM);
    for (const auto& handle : tree) handle.signal(SIGTERM);
    const bool endedInGrace = child.runUntil(Clock::now() + kGrace);
    // The script is not reaped yet, so its group id still names its own group.
    child.signalGroup(SIGKILL);
    if (!endedInGrace) child.runUntil(Clock::now() + kKillWait);
    for (const auto& handle : tree) {
      if (handle.signal(0)) handle.signal(SIGKILL);
    }
  }
  child.drain();
  auto status = child.reap();
  if (timedOut) {
    return ScriptOutput{-1, firstBytes(child.output()),
                        "Timed out after " + wholeSeconds(timeout) + "s", true};
  }
  std::int32_t code = status.signal != 0 ? status.signal : status.code;
  return ScriptOutput{code, firstBytes(child.output()), firstBytes(child.error()), false};
}

std::future<ScriptOutput> run(ScriptCommand command, std::vector<std::string> arguments,
                              double timeout) {
  static BoundedDispatcher pool(8, 256);
  auto promise = std::make_shared<std::promise<ScriptOutput>>();
  auto future = promise->get_future();
  pool.submit([promise, command = std::move(command), arguments = std::move(arguments), timeout] {
    promise->set_value(runSync(command, arguments, timeout));
  });
  return future;
}

}  // namespace kelvo::ScriptCommandLibrary
