/*
 * Coordination here rests on blocking waits under a mutex. In the dispatcher, submit appends to
 * the queue and workerLoop takes from its front; taskReady_ wakes workers, spaceFree_ wakes
 * blocked submitters, and progress_ wakes those who wait for the work to drain. Tasks run with the
 * mutex released, so a long one holds up neither submitters nor other workers. The default thread
 * factory, the slot counter and the standard output writer are allocated once and never freed, so
 * threads still running at exit can use them.
 */
#include "Platform/Concurrency.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>
#include <system_error>

namespace kelvo {

// ---- ThreadFactory -----------------------------------------------------------------------

const ThreadFactory& systemThreads() {
  static const auto* factory = new ThreadFactory(  // outlives every thread it made
      [](std::function<void()> body) -> std::optional<std::thread> {
        try {
          return std::thread(std::move(body));
        } catch (const std::system_error&) {
          return std::nullopt;  // out of memory for a stack, or of threads
        }
      });
  return *factory;
}

// ---- BoundedDispatcher -----------------------------------------------------------------

std::size_t BoundedDispatcher::defaultWorkers() {
  // hardware_concurrency may give 0 when the count is unknown; the floor of 4 covers that case as
  // well, while 16 hardware threads give 16.
  return std::max<std::size_t>(4, std::thread::hardware_concurrency());
}

// Zero is raised to 1 for both bounds: with maxWaiting_ at 0 the wait in submit could never end.
BoundedDispatcher::BoundedDispatcher(std::size_t workers, std::size_t maxWaiting,
                                     ThreadFactory threads)
    : maxWorkers_(std::max<std::size_t>(1, workers)),
      maxWaiting_(std::max<std::size_t>(1, maxWaiting)),
      makeThread_(std::move(threads)) {}

BoundedDispatcher::~BoundedDispatcher() {
  {
    std::unique_lock lock(mutex_);
    // Draining comes first, so the queue is empty once stopping_ is set and each worker returns at
    // its next check. The lock must be gone before the joins, because a worker needs it to wake up
    // and leave.
    progress_.wait(lock, [&] { return queue_.empty() && running_ == 0; });
    stopping_ = true;
  }
  taskReady_.notify_all();
  for (auto& t : threads_) t.join();
}

void BoundedDispatcher::submit(std::function<void()> task) {
  std::unique_lock lock(mutex_);
  spaceFree_.wait(lock, [&] { return queue_.size() < maxWaiting_; });
  queue_.push_back(std::move(task));
  peakWaiting_ = std::max(peakWaiting_, queue_.size());
  // idle_ still counts a worker that was notified but has not woken yet, so it is compared with
  // the queue's length and not with zero: one idle worker and two queued tasks start a second
  // worker.
  if (idle_ < queue_.size() && threads_.size() < maxWorkers_) {
    if (auto worker = makeThread_([this] { workerLoop(); })) {
      threads_.push_back(std::move(*worker));
    } else if (threads_.empty()) {
      // No worker exists to take the task: run it here. The reader reads nothing meanwhile,
      // which is the back-pressure the queue's bound gives anyway.
      auto own = std::move(queue_.back());
      // The mutex has been held since the push, so the last element is still this call's own task.
      queue_.pop_back();
      ++running_;
      peakRunning_ = std::max(peakRunning_, running_);
      lock.unlock();
      own();
      // Destroys what the task captured before running_ falls, so waitUntilIdle does not return
      // while those objects are alive. workerLoop does the same.
      own = nullptr;
      lock.lock();
      --running_;
      lock.unlock();
      progress_.notify_all();
      return;
    }
    // Otherwise the task waits for one of the running workers.
  }
  lock.unlock();
  taskReady_.notify_one();
}

void BoundedDispatcher::workerLoop() {
  std::unique_lock lock(mutex_);
  for (;;) {
    ++idle_;
    taskReady_.wait(lock, [&] { return stopping_ || !queue_.empty(); });
    --idle_;
    if (queue_.empty()) return;  // stopping
    auto task = std::move(queue_.front());
    queue_.pop_front();
    ++running_;
    peakRunning_ = std::max(peakRunning_, running_);
    lock.unlock();
    // One task left the queue, so one place is free and one blocked submitter is enough to wake.
    spaceFree_.notify_one();
    progress_.notify_all();
    task();
    task = nullptr;
    lock.lock();
    --running_;
    progress_.notify_all();
  }
}

void BoundedDispatcher::waitUntilAllStarted() {
  std::unique_lock lock(mutex_);
  progress_.wait(lock, [&] { return queue_.empty(); });
}

void BoundedDispatcher::waitUntilIdle() {
  std::unique_lock lock(mutex_);
  progress_.wait(lock, [&] { return queue_.empty() && running_ == 0; });
}

bool BoundedDispatcher::waitUntilIdleFor(std::chrono::steady_clock::duration timeout) {
  std::unique_lock lock(mutex_);
  return progress_.wait_for(lock, timeout, [&] { return queue_.empty() && running_ == 0; });
}

std::size_t BoundedDispatcher::peakRunning() const {
  std::lock_guard lock(mutex_);
  return peakRunning_;
}

std::size_t BoundedDispatcher::peakWaiting() const {
  std::lock_guard lock(mutex_);
  return peakWaiting_;
}

// ---- runOnOwnThread slots ------------------------------------------------------------------

namespace {
struct OwnThreadSlots {
  std::mutex mutex;
  std::condition_variable freed;
  std::size_t used = 0;
};
OwnThreadSlots& ownThreadSlots() {
  static auto* slots = new OwnThreadSlots;  // outlives every detached thread
  return *slots;
}
}  // namespace

detail::OwnThreadSlot::OwnThreadSlot() {
  auto& s = ownThreadSlots();
  std::unique_lock lock(s.mutex);
  // With 64 slots taken, the 65th caller blocks here, on its own thread, before its new thread is
  // made.
  s.freed.wait(lock, [&] { return s.used < maxOwnThreads; });
  ++s.used;
}

detail::OwnThreadSlot::~OwnThreadSlot() {
  auto& s = ownThreadSlots();
  {
    std::lock_guard lock(s.mutex);
    --s.used;
  }
  s.freed.notify_one();
}

// ---- StdoutWriter ----------------------------------------------------------------------

StdoutWriter& StdoutWriter::standardOutput() {
  static auto* writer = new StdoutWriter(STDOUT_FILENO);  // outlives every worker thread
  return *writer;
}

bool StdoutWriter::write(std::string_view line) {
  std::string buffer;
  buffer.reserve(line.size() + 1);
  buffer.append(line);
  buffer.push_back('\n');
  std::lock_guard lock(mutex_);
  if (closed_) return false;
  const char* p = buffer.data();
  std::size_t left = buffer.size();
  while (left > 0) {
    ssize_t n = ::write(fd_, p, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      closed_ = true;  // the client is gone; later replies have nowhere to go
      return false;
    }
    // A short write moves on by what was accepted: 4 of 10 bytes leave 6 for the next round.
    p += n;
    left -= static_cast<std::size_t>(n);
  }
  return true;
}

void StdoutWriter::close() {
  std::lock_guard lock(mutex_);
  closed_ = true;
}

void StdoutWriter::flushAndExit(int status) {
  // The mutex is not recursive, so the calling thread must not hold it already. _exit does not
  // flush the C streams, hence the fflush before it.
  mutex_.lock();  // held until the process is gone: no reply is cut in half
  std::fflush(nullptr);
  ::_exit(status);
}

void exitProcess(int status) {
  StdoutWriter::standardOutput().flushAndExit(status);
}

}  // namespace kelvo
