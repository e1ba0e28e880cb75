// Runs the stand-in desktop program (tests/tools/kelvo-fake-desktop) as a child process for
// one test, waits for its ready line, and stops it (SIGTERM, then reaped) when destroyed.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

namespace kelvo::test {

// The second user that scripts/setup.sh creates for tests; tests never add or remove users.
inline constexpr const char* otherUser = "kelvotestuser";

struct UserIds {
  uid_t uid = 0;
  gid_t gid = 0;
};
// The system's own user and group without rights (`nobody`, `nogroup`): an owner that is
// neither root nor `otherUser`.
inline constexpr uid_t nobodyUid = 65534;
inline constexpr gid_t nogroupGid = 65534;
// The ids of `otherUser`, or nothing when the set-up has not created it.
std::optional<UserIds> otherUserIds();

class FakeDesktop {
 public:
  // Starts `argv` (the fake desktop's command line, possibly behind a prefix such as
  // setpriv) and waits up to 30 seconds for its ready line.
  explicit FakeDesktop(std::vector<std::string> argv);
  ~FakeDesktop();
  FakeDesktop(const FakeDesktop&) = delete;
  FakeDesktop& operator=(const FakeDesktop&) = delete;

  // Whether the ready line came; when not, the child has been stopped.
  bool ready() const { return ready_; }
  // The socket path named in the ready line.
  const std::string& socketPath() const { return socketPath_; }
  pid_t pid() const { return pid_; }

  // The built tool, for test files that know KELVO_TOOLS_DIR.
  static std::string program(const std::string& toolsDir) {
    return toolsDir + "/kelvo-fake-desktop";
  }

  // The command line that runs the tool as `otherUser` with `flags`: a copy of the tool is put
  // in `folder`, which is opened to everyone (mode 0755) so that user can reach it. Needs root.
  static std::vector<std::string> asOtherUser(const std::string& toolsDir,
                                              const std::string& folder,
                                              const std::vector<std::string>& flags);

 private:
  void finish();
  pid_t pid_ = -1;
  bool ready_ = false;
  std::string socketPath_;
};

}  // namespace kelvo::test
