/*
 * Hands files to another user and runs code as that user in a forked child, whose lines come back
 * through a pipe. The parent reads until the child closes its end, then reaps it and uses the text
 * only if it exited with 0.
 */
#include "support/OtherUser.h"

#include <grp.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

namespace kelvo::test {

bool giveTree(const std::string& path, const UserIds& ids) {
  if (::lchown(path.c_str(), ids.uid, ids.gid) != 0) return false;
  // symlink_status does not follow links, so a link to a directory ends here instead of having its
  // target's contents given away.
  if (!std::filesystem::is_directory(std::filesystem::symlink_status(path))) return true;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(path)) {
    if (::lchown(entry.path().c_str(), ids.uid, ids.gid) != 0) return false;
  }
  return true;
}

std::vector<std::string> seenAs(const UserIds& ids,
                                const std::function<std::vector<std::string>()>& body) {
  int out[2];
  if (::pipe(out) != 0) return {"(no pipe)"};
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(out[0]);
    std::string said = "(could not become the user)";
    // Groups go first: once the user id has changed, the process may no longer change them.
    // Setting all three ids leaves no way back to root.
    if (::setgroups(0, nullptr) == 0 && ::setresgid(ids.gid, ids.gid, ids.gid) == 0 &&
        ::setresuid(ids.uid, ids.uid, ids.uid) == 0) {
      try {
        said.clear();
        for (const std::string& line : body()) said += line + "\n";
      } catch (...) {
        said = "(the child failed)";
      }
    }
    for (size_t at = 0; at < said.size();) {
      const ssize_t n = ::write(out[1], said.data() + at, said.size() - at);
      if (n <= 0) ::_exit(1);
      at += static_cast<size_t>(n);
    }
    // At once: no destructors or exit handlers of the test process run twice.
    ::_exit(0);
  }
  ::close(out[1]);
  std::string said;
  char buffer[4096];
  // Read to the end before reaping, so a long answer never blocks the child.
  for (ssize_t n; (n = ::read(out[0], buffer, sizeof buffer)) > 0;) {
    said.append(buffer, static_cast<size_t>(n));
  }
  ::close(out[0]);
  int status = -1;
  // A failed fork is tested first, as waitpid with -1 would reap any child of the test.
  if (child < 0 || ::waitpid(child, &status, 0) != child || !WIFEXITED(status) ||
      WEXITSTATUS(status) != 0) {
    return {"(the child failed)"};
  }
  std::vector<std::string> lines;
  for (size_t start = 0, nl; (nl = said.find('\n', start)) != std::string::npos; start = nl + 1) {
    lines.push_back(said.substr(start, nl - start));
  }
  // The child's own messages carry no line feed, so the loop above finds none and the text becomes
  // the single line.
  if (lines.empty() && !said.empty()) lines.push_back(said);
  return lines;
}

}  // namespace kelvo::test
