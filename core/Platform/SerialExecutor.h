// A serial executor and a delayed timer: the two queues a bounded read races against each
// other.
//
// - SerialExecutor runs submitted tasks one at a time, in the order submitted, on a thread
//   of its own. Its destructor lets every queued task run, then joins the thread.
// - DelayedTimer runs each scheduled task once its deadline (monotonic clock) has passed, on
//   its own thread, earliest deadline first. `DelayedTimer::shared()` is one timer for the
//   whole process that is never destroyed, so work scheduled on it may outlive any caller.
//
// Every member is safe to call from any thread. Tasks must not throw.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <thread>
#include <utility>

namespace kelvo {

class SerialExecutor {
 public:
  SerialExecutor();
  ~SerialExecutor();
  SerialExecutor(const SerialExecutor&) = delete;
  SerialExecutor& operator=(const SerialExecutor&) = delete;

  void submit(std::function<void()> task);
  // Returns once every task submitted so far has finished.
  void waitUntilIdle();

 private:
  void loop();

  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<std::function<void()>> queue_;
  bool running_ = false;
  bool stopping_ = false;
  std::thread thread_;
};

class DelayedTimer {
 public:
  using Clock = std::chrono::steady_clock;

  DelayedTimer();
  // Runs nothing more: tasks whose deadline has not come are dropped. Joins the thread.
  ~DelayedTimer();
  DelayedTimer(const DelayedTimer&) = delete;
  DelayedTimer& operator=(const DelayedTimer&) = delete;

  static DelayedTimer& shared();

  // Runs `task` at `deadline` or soon after; tasks with equal deadlines run in the order
  // they were scheduled.
  void schedule(Clock::time_point deadline, std::function<void()> task);
  // `delay` seconds from now; a negative or not-a-number delay counts as 0, and delays are
  // held at one day so that the deadline stays representable.
  void scheduleAfter(double delaySeconds, std::function<void()> task);

 private:
  void loop();

  std::mutex mutex_;
  std::condition_variable changed_;
  std::multimap<Clock::time_point, std::function<void()>> tasks_;
  bool stopping_ = false;
  std::thread thread_;
};

}  // namespace kelvo
