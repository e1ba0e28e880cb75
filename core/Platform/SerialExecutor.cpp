/*
 * Runs callbacks on a thread each object starts in its constructor and joins in its destructor.
 * Callers change the queue or stop flag under the mutex, then notify; the loop takes one task
 * under that lock and releases it for the call, so a task may itself add more. At shutdown the
 * executor drains its queue, while the timer leaves tasks unrun.
 */
#include "Platform/SerialExecutor.h"

#include <cmath>

namespace kelvo {

// ---- SerialExecutor --------------------------------------------------------------------

SerialExecutor::SerialExecutor() : thread_([this] { loop(); }) {}

SerialExecutor::~SerialExecutor() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  changed_.notify_all();
  thread_.join();
}

void SerialExecutor::submit(std::function<void()> task) {
  {
    std::lock_guard lock(mutex_);
    queue_.push_back(std::move(task));
  }
  // Waiters in waitUntilIdle share this condition, so waking just one thread could miss the
  // worker.
  changed_.notify_all();
}

void SerialExecutor::waitUntilIdle() {
  std::unique_lock lock(mutex_);
  // The last task has left the queue while it still runs, hence running_. A task that waited here
  // would wait for itself forever.
  changed_.wait(lock, [&] { return queue_.empty() && !running_; });
}

void SerialExecutor::loop() {
  std::unique_lock lock(mutex_);
  for (;;) {
    changed_.wait(lock, [&] { return stopping_ || !queue_.empty(); });
    if (queue_.empty()) return;  // stopping, and every queued task has run
    auto task = std::move(queue_.front());
    queue_.pop_front();
    running_ = true;
    lock.unlock();
    task();
    // Captures are destroyed outside the lock and before waitUntilIdle can return.
    task = nullptr;
    lock.lock();
    running_ = false;
    changed_.notify_all();
  }
}

// ---- DelayedTimer ----------------------------------------------------------------------

DelayedTimer::DelayedTimer() : thread_([this] { loop(); }) {}

DelayedTimer::~DelayedTimer() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  changed_.notify_all();
  thread_.join();
}

DelayedTimer& DelayedTimer::shared() {
  // Never destroyed: its thread may still hold tasks when the process ends.
  static DelayedTimer* timer = new DelayedTimer();
  return *timer;
}

void DelayedTimer::schedule(Clock::time_point deadline, std::function<void()> task) {
  {
    std::lock_guard lock(mutex_);
    tasks_.emplace(deadline, std::move(task));
  }
  changed_.notify_all();
}

void DelayedTimer::scheduleAfter(double delaySeconds, std::function<void()> task) {
  constexpr double kMaxDelay = 86400;
  // NaN would pass through the max and min below unchanged; -3 becomes 0 and infinity 86400.
  double delay = std::isnan(delaySeconds) ? 0 : delaySeconds;
  delay = std::min(std::max(delay, 0.0), kMaxDelay);
  const auto deadline = Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                           std::chrono::duration<double>(delay));
  schedule(deadline, std::move(task));
}

void DelayedTimer::loop() {
  std::unique_lock lock(mutex_);
  for (;;) {
    if (stopping_) return;
    if (tasks_.empty()) {
      changed_.wait(lock);
      continue;
    }
    // A copy, because the wait releases the lock and the map may change meanwhile.
    const auto next = tasks_.begin()->first;
    if (Clock::now() < next) {
      changed_.wait_until(lock, next);
      continue;
    }
    auto task = std::move(tasks_.begin()->second);
    tasks_.erase(tasks_.begin());
    lock.unlock();
    task();
    task = nullptr;
    lock.lock();
  }
}

}  // namespace kelvo
