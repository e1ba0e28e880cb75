// Concurrency: the few threading tools the core uses in place of a task framework.
//
// - ThreadFactory makes the threads of everything below. A machine short of memory or of
//   threads refuses a new one; the factory then gives nothing instead of throwing, and each
//   user has a way on without it. Tests pass a factory that refuses on demand.
// - BoundedDispatcher runs submitted tasks on a small pool of worker threads, at most
//   `workers` at once, tasks finishing in any order. When `maxWaiting` tasks wait for a worker,
//   `submit` blocks: the caller (a reader of outside input) stops reading, nothing is dropped
//   and no thread is spawned beyond the bound.
// - CompletionOnce<T> is a result handed over exactly once: the first `complete` wins and
//   wakes the waiter, later ones are ignored. runOnOwnThread builds on it to run one blocking
//   exchange on a thread of its own and wait for it with a deadline.
// - StdoutWriter writes each line whole under one lock, so concurrent replies never
//   interleave; exitProcess flushes under that lock and leaves with _exit, so no static
//   destructor runs under live worker threads.
// - AsyncStream<T> hands the elements of one producer, running on a thread of its own, to a
//   blocking consumer through an unbounded queue; it ends normally or with an error. A
//   consumer that stops (or drops the stream) raises the cancel flag the producer watches,
//   and the stream's end joins the producer, so no thread outlives its stream.
//
// Every member of these classes is safe to call from any thread unless it says otherwise.
#pragma once

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace kelvo {

// Starts a thread running `body`, or gives nothing (and drops `body`) when no thread can be
// made.
using ThreadFactory = std::function<std::optional<std::thread>(std::function<void()> body)>;

// The system's threads: std::thread, with its std::system_error turned into nothing.
const ThreadFactory& systemThreads();

class BoundedDispatcher {
 public:
  // max(4, the number of hardware threads).
  static std::size_t defaultWorkers();
  static constexpr std::size_t defaultMaxWaiting = 64;

  explicit BoundedDispatcher(std::size_t workers = defaultWorkers(),
                             std::size_t maxWaiting = defaultMaxWaiting,
                             ThreadFactory threads = systemThreads());
  // Waits for every submitted task to finish, then joins the workers.
  ~BoundedDispatcher();
  BoundedDispatcher(const BoundedDispatcher&) = delete;
  BoundedDispatcher& operator=(const BoundedDispatcher&) = delete;

  // Queues `task`; blocks while `maxWaiting` tasks are already waiting for a worker. Workers
  // are started on demand, up to the bound. When a worker cannot be started the task waits
  // for the running ones; when none runs, it runs here, on the caller's thread, before
  // `submit` returns. A task must not throw.
  void submit(std::function<void()> task);
  // Returns once every task submitted so far has been taken by a worker.
  void waitUntilAllStarted();
  // Returns once every task submitted so far has finished.
  void waitUntilIdle();
  // The same, giving up after `timeout` (monotonic); true when idle.
  bool waitUntilIdleFor(std::chrono::steady_clock::duration timeout);

  // Highest number of tasks seen running at once, and of tasks seen waiting (for tests).
  std::size_t peakRunning() const;
  std::size_t peakWaiting() const;

 private:
  void workerLoop();

  const std::size_t maxWorkers_;
  const std::size_t maxWaiting_;
  const ThreadFactory makeThread_;
  mutable std::mutex mutex_;
  std::condition_variable taskReady_;
  std::condition_variable spaceFree_;
  std::condition_variable progress_;
  std::deque<std::function<void()>> queue_;
  std::vector<std::thread> threads_;
  std::size_t idle_ = 0;
  std::size_t running_ = 0;
  std::size_t peakRunning_ = 0;
  std::size_t peakWaiting_ = 0;
  bool stopping_ = false;
};

template <class T>
class CompletionOnce {
 public:
  // True when this call delivered the result; false when one was delivered before.
  bool complete(T value) {
    {
      std::lock_guard lock(mutex_);
      if (value_) return false;
      value_.emplace(std::move(value));
    }
    done_.notify_all();
    return true;
  }
  T wait() {
    std::unique_lock lock(mutex_);
    done_.wait(lock, [&] { return value_.has_value(); });
    return *value_;
  }
  // The result, or nothing when `timeout` (monotonic) passes first.
  std::optional<T> waitFor(std::chrono::steady_clock::duration timeout) {
    std::unique_lock lock(mutex_);
    if (!done_.wait_for(lock, timeout, [&] { return value_.has_value(); })) return std::nullopt;
    return value_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable done_;
  std::optional<T> value_;
};

// Most threads of runOnOwnThread alive at once; a further call waits until one ends.
inline constexpr std::size_t maxOwnThreads = 64;

namespace detail {
// One of the maxOwnThreads places of runOnOwnThread, held from construction (waiting for a
// free one) to destruction, however the holder ends.
class OwnThreadSlot {
 public:
  OwnThreadSlot();
  ~OwnThreadSlot();
  OwnThreadSlot(const OwnThreadSlot&) = delete;
  OwnThreadSlot& operator=(const OwnThreadSlot&) = delete;
};
}  // namespace detail

// Runs `work` on a thread of its own and gives its result, or `timedOut` when `timeout`
// passes first, whichever comes first; the result is delivered exactly once. A thread that is
// still busy at the deadline finishes in the background and its late result is dropped, so
// `work` must own everything it touches (capture by value or shared pointer). When no thread
// can be made, `work` never runs and the answer is `failed`.
template <class T>
T runOnOwnThread(std::function<T()> work, std::chrono::steady_clock::duration timeout, T timedOut,
                 T failed, const ThreadFactory& threads = systemThreads()) {
  auto completion = std::make_shared<CompletionOnce<T>>();
  // The thread's body owns the slot: it is given back when the body ends, or at once when the
  // body is dropped because no thread could run it.
  auto slot = std::make_shared<detail::OwnThreadSlot>();
  auto thread = threads([completion, slot = std::move(slot), work = std::move(work)]() mutable {
    completion->complete(work());
    slot.reset();
  });
  if (!thread) return failed;
  thread->detach();
  if (auto value = completion->waitFor(timeout)) return std::move(*value);
  completion->complete(timedOut);
  return completion->wait();
}

class StdoutWriter {
 public:
  // Writes to `fd`; the descriptor stays the caller's and is never closed here.
  explicit StdoutWriter(int fd) : fd_(fd) {}
  StdoutWriter(const StdoutWriter&) = delete;
  StdoutWriter& operator=(const StdoutWriter&) = delete;

  // The writer of standard output shared by the whole process; never destroyed.
  static StdoutWriter& standardOutput();

  // Writes `line` and one line feed in one go under the lock, retrying short writes and
  // EINTR. False when the line was not written: the peer is gone (later lines are dropped
  // without trying) or the writer was closed.
  bool write(std::string_view line);
  // Drops every later line.
  void close();

  // Flushes the C streams under the lock (no reply is half-written) and ends the process
  // with `status` without running static destructors or joining threads.
  [[noreturn]] void flushAndExit(int status);

 private:
  const int fd_;
  std::mutex mutex_;
  bool closed_ = false;
};

// Why an AsyncStream ended without running its producer.
class ThreadUnavailable : public std::exception {
 public:
  const char* what() const noexcept override { return "No thread could be started for the work."; }
};

template <class T>
class AsyncStream {
  struct State {
    std::mutex mutex;
    std::condition_variable ready;
    std::deque<T> queue;
    bool finished = false;
    std::exception_ptr error;
    std::atomic<bool> cancelled{false};
  };

 public:
  // The producer's side: elements go in order; the first finish or fail ends the stream and
  // later calls are ignored.
  class Sink {
   public:
    explicit Sink(std::shared_ptr<State> state) : state_(std::move(state)) {}
    void yield(T value) {
      {
        std::lock_guard lock(state_->mutex);
        if (state_->finished) return;
        state_->queue.push_back(std::move(value));
      }
      state_->ready.notify_all();
    }
    void finish() { end(nullptr); }
    void fail(std::exception_ptr error) { end(std::move(error)); }
    // Raised once the consumer stopped; the producer should end soon after.
    const std::atomic<bool>& cancelled() const { return state_->cancelled; }

   private:
    void end(std::exception_ptr error) {
      {
        std::lock_guard lock(state_->mutex);
        if (state_->finished) return;
        state_->finished = true;
        state_->error = std::move(error);
      }
      state_->ready.notify_all();
    }
    std::shared_ptr<State> state_;
  };

  using Producer = std::function<void(Sink&)>;

  // Starts `producer` at once on a thread of its own (at most maxOwnThreads at a time across
  // the process; a further stream waits for a place). An exception that leaves the producer
  // ends the stream with it; a producer that returns without ending it finishes it. When no
  // thread can be made, the stream ends with ThreadUnavailable.
  explicit AsyncStream(Producer producer, const ThreadFactory& threads = systemThreads())
      : state_(std::make_shared<State>()) {
    auto slot = std::make_shared<detail::OwnThreadSlot>();
    auto state = state_;
    auto thread =
        threads([state, slot = std::move(slot), producer = std::move(producer)]() mutable {
          Sink sink(state);
          try {
            producer(sink);
            sink.finish();
          } catch (...) {
            sink.fail(std::current_exception());
          }
          slot.reset();
        });
    if (thread) {
      thread_ = std::move(*thread);
    } else {
      Sink(state_).fail(std::make_exception_ptr(ThreadUnavailable()));
    }
  }
  // Cancels the producer and waits for its thread to end.
  ~AsyncStream() {
    if (!state_) return;
    cancel();
    if (thread_.joinable()) thread_.join();
  }
  AsyncStream(AsyncStream&& other) noexcept = default;
  AsyncStream& operator=(AsyncStream&&) = delete;
  AsyncStream(const AsyncStream&) = delete;
  AsyncStream& operator=(const AsyncStream&) = delete;

  // The next element, waiting for it; nothing once the stream finished normally. A stream that
  // ended with an error rethrows it (every time it is asked again). Elements yielded before
  // the end are all delivered first.
  std::optional<T> next() {
    std::unique_lock lock(state_->mutex);
    state_->ready.wait(lock, [&] { return !state_->queue.empty() || state_->finished; });
    if (!state_->queue.empty()) {
      T value = std::move(state_->queue.front());
      state_->queue.pop_front();
      return value;
    }
    if (state_->error) std::rethrow_exception(state_->error);
    return std::nullopt;
  }

  // Stops the stream from the consumer's side: the producer sees the cancel flag, and the
  // elements not yet read are dropped.
  void cancel() {
    state_->cancelled = true;
    std::lock_guard lock(state_->mutex);
    state_->queue.clear();
  }

  // Elements waiting to be read (for tests and measurements).
  std::size_t buffered() const {
    std::lock_guard lock(state_->mutex);
    return state_->queue.size();
  }

 private:
  std::shared_ptr<State> state_;
  std::thread thread_;
};

// StdoutWriter::standardOutput().flushAndExit(status).
[[noreturn]] void exitProcess(int status);

}  // namespace kelvo
