// Whether another thread of this process is pausing in a sleep right now, read from /proc: for the
// tests that act once a thread is seen waiting (a lock's waiter pauses between its tries) rather
// than after a time that a slow or loaded machine may outlast.
#pragma once

#include <sys/syscall.h>
#include <sys/types.h>
#include <unistd.h>

#include <fstream>
#include <string>

namespace kelvo::test {

// The calling thread's id, as `sleepingNow` takes it.
inline pid_t threadID() {
  return static_cast<pid_t>(::syscall(SYS_gettid));
}

// Whether thread `tid` of this process is blocked in a sleep (clock_nanosleep or nanosleep) now;
// false while it runs or blocks in any other call.
inline bool sleepingNow(pid_t tid) {
  std::ifstream call("/proc/self/task/" + std::to_string(tid) + "/syscall");
  long number = -1;  // "running" reads as none
  call >> number;
  return number == SYS_clock_nanosleep || number == SYS_nanosleep;
}

}  // namespace kelvo::test
