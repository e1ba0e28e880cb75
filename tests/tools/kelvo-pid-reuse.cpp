// kelvo-pid-reuse: shows whether an identity taken of one process can reach a later process
// that was given the same pid. Run it as the first process of a fresh pid namespace with its
// own /proc (`unshare -r -p -f --mount-proc kelvo-pid-reuse`): only there can the next pid be
// chosen, through /proc/sys/kernel/ns_last_pid.
//
// Prints key=value lines: reused (the new process got the old pid), before (the identity
// matched while the old process ran), stale-running and stale-signal (the old identity after
// the new process took the pid), new-alive (the new process survived the old identity's
// SIGTERM), new-differs (the new process has another identity). Exit status 0, 3 when the
// namespace does not allow choosing the pid.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <thread>

#include "Health/ProcessTable.h"

namespace {

pid_t sleeper() {
  pid_t pid = ::fork();
  if (pid == 0) {
    for (;;) ::pause();
  }
  return pid;
}

}  // namespace

int main() {
  using kelvo::ProcessIdentity;
  if (::getpid() != 1) {
    std::fprintf(stderr, "kelvo-pid-reuse: not the first process of a pid namespace\n");
    return 2;
  }
  const pid_t old = sleeper();
  // The old process lives two clock ticks (10 ms each) before its identity is taken, so the
  // new one cannot share its start tick.
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  const auto identity = ProcessIdentity::of(old);
  std::printf("before=%d\n", identity && identity->stillRunning() ? 1 : 0);
  ::kill(old, SIGKILL);
  ::waitpid(old, nullptr, 0);
  if (!identity) return 1;
  std::printf("reaped-running=%d\n", identity->stillRunning() ? 1 : 0);
  {
    std::ofstream last("/proc/sys/kernel/ns_last_pid");
    last << (old - 1);
    last.flush();
    if (!last) return 3;
  }
  const pid_t fresh = sleeper();
  std::printf("reused=%d\n", fresh == old ? 1 : 0);
  std::printf("stale-running=%d\n", identity->stillRunning() ? 1 : 0);
  std::printf("stale-signal=%d\n", identity->signal(SIGTERM) ? 1 : 0);
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  std::printf("new-alive=%d\n", ::waitpid(fresh, nullptr, WNOHANG) == 0 ? 1 : 0);
  const auto now = ProcessIdentity::of(fresh);
  std::printf("new-differs=%d\n", now && !(*now == *identity) ? 1 : 0);
  ::kill(fresh, SIGKILL);
  ::waitpid(fresh, nullptr, 0);
  return 0;
}
