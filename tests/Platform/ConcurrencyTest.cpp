/*
 * Checks the threading tools: a dispatcher with bounded workers and queue, a result that can be
 * set once, a call that runs on its own thread with a timeout, and a line writer shared by
 * threads. Gates and completions hold tasks at the moment under test, and a thread factory passed
 * in brings about the lack of threads. The writer tests send their output through a pipe and check
 * that the lines arrive whole, also when the process exits in the middle of the work.
 */
#include "Platform/Concurrency.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace kelvo {
namespace {

// A gate that tasks wait on until the test opens it.
struct Gate {
  // A completion stays complete, so one release frees the tasks already waiting and lets later
  // ones straight through.
  CompletionOnce<bool> open;
  void wait() { open.wait(); }
  void release() { open.complete(true); }
};

TEST(ConcurrencyTest, DispatcherBoundsRunningAndWaitingTasksWithoutDroppingAny) {
  Gate gate;
  std::atomic<int> done{0};
  std::atomic<int> submitted{0};
  // With 2 workers and 3 waiting places, submit blocks its caller from the sixth task on. That is
  // why a separate thread submits: this one must stay free to open the gate.
  BoundedDispatcher dispatcher(2, 3);
  std::thread reader([&] {
    for (int i = 0; i < 20; ++i) {
      dispatcher.submit([&] {
        gate.wait();
        ++done;
      });
      ++submitted;
    }
  });
  // Two tasks run and three wait; the reader is held back on the sixth.
  while (dispatcher.peakRunning() < 2 || submitted < 5) std::this_thread::yield();
  // Gives the reader time to get past the sixth submit if the bound did not hold. Without the
  // pause, the count could read 5 just because that thread had not got further yet.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(submitted, 5);
  EXPECT_EQ(done, 0);
  gate.release();
  // The join comes first so that all 20 tasks are submitted before the wait for idle; otherwise
  // the dispatcher might be idle between two submits.
  reader.join();
  dispatcher.waitUntilIdle();
  EXPECT_EQ(done, 20);
  EXPECT_EQ(dispatcher.peakRunning(), 2u);
  EXPECT_EQ(dispatcher.peakWaiting(), 3u);
}

TEST(ConcurrencyTest, DispatcherTasksFinishOutOfOrderAndDestructionWaitsForThem) {
  std::atomic<int> done{0};
  std::vector<int> order;
  std::mutex orderLock;
  {
    // Declared before the dispatcher and so destroyed after it, since the dispatcher's destructor
    // waits for tasks that still use it.
    CompletionOnce<bool> secondDone;
    BoundedDispatcher dispatcher(BoundedDispatcher::defaultWorkers());
    EXPECT_GE(BoundedDispatcher::defaultWorkers(), 4u);
    dispatcher.submit([&] {
      // The first task cannot end before the second has completed this, so two workers must run
      // side by side; a single one would wait here for ever.
      secondDone.wait();
      std::lock_guard lock(orderLock);
      order.push_back(1);
      ++done;
    });
    dispatcher.submit([&] {
      {
        // The 2 goes into the list before the completion frees the first task, or the 1 could get
        // in ahead of it.
        std::lock_guard lock(orderLock);
        order.push_back(2);
      }
      secondDone.complete(true);
      ++done;
    });
    dispatcher.waitUntilAllStarted();
  }
  EXPECT_EQ(done, 2);
  EXPECT_EQ(order, (std::vector<int>{2, 1}));
}

TEST(ConcurrencyTest, CompletionOnceTakesTheFirstResultOnly) {
  CompletionOnce<int> once;
  EXPECT_EQ(once.waitFor(std::chrono::milliseconds(1)), std::nullopt);
  std::atomic<int> winners{0};
  std::vector<std::thread> threads;
  // The call to complete tells whether its value was the one kept, so the eight racing calls must
  // add up to 1.
  for (int i = 0; i < 8; ++i) threads.emplace_back([&, i] { winners += once.complete(i) ? 1 : 0; });
  for (auto& t : threads) t.join();
  EXPECT_EQ(winners, 1);
  int value = once.wait();
  EXPECT_FALSE(once.complete(99));
  EXPECT_EQ(once.wait(), value);
  EXPECT_EQ(once.waitFor(std::chrono::seconds(0)), value);
}

// A thread factory that makes the first `allowed` threads and refuses every later one, as a
// machine out of memory for stacks does.
ThreadFactory refusingAfter(int allowed) {
  // Shared because a std::function may be copied, and its copies must draw on one count.
  auto left = std::make_shared<std::atomic<int>>(allowed);
  return [left](std::function<void()> body) -> std::optional<std::thread> {
    // The value before the subtraction decides: with one thread allowed, the first call sees 1 and
    // makes it, the second sees 0 and is refused. Later calls see negative counts and are refused
    // too.
    if (left->fetch_sub(1) <= 0) return std::nullopt;
    return std::thread(std::move(body));
  };
}

TEST(ConcurrencyTest, DispatcherWithoutNewWorkersQueuesForRunningOnesOrRunsOnTheCaller) {
  struct Case {
    const char* name;
    int threadsAllowed;
  } cases[] = {
      {"no thread at all: every task runs on the caller", 0},
      {"one worker, then none: the tasks wait for it", 1},
      {"two workers, then none", 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto caller = std::this_thread::get_id();
    std::atomic<int> done{0};
    std::atomic<int> onCaller{0};
    {
      BoundedDispatcher dispatcher(4, 2, refusingAfter(c.threadsAllowed));
      for (int i = 0; i < 20; ++i) {
        dispatcher.submit([&] {
          if (std::this_thread::get_id() == caller) ++onCaller;
          std::this_thread::sleep_for(std::chrono::milliseconds(1));
          ++done;
        });
      }
      dispatcher.waitUntilIdle();
      EXPECT_EQ(done, 20);
      // Without threads the caller still runs one task at a time, so the bound is max(1, 0) = 1.
      EXPECT_LE(dispatcher.peakRunning(), std::max(1, c.threadsAllowed));
    }
    EXPECT_EQ(done, 20);
    // A single worker is enough to keep every task off the caller, even when the queue of 2 is
    // full and submit has to wait.
    EXPECT_EQ(onCaller, c.threadsAllowed == 0 ? 20 : 0);
  }
}

TEST(ConcurrencyTest, RunOnOwnThreadGivesTheWorkOrTheTimeoutWhicheverComesFirst) {
  EXPECT_EQ(runOnOwnThread<std::string>([] { return std::string("done"); },
                                        std::chrono::seconds(30), "late", "failed"),
            "done");

  // The work outlives the call that timed out, so it holds its own shares of the gate and the
  // completion.
  auto gate = std::make_shared<Gate>();
  auto finished = std::make_shared<CompletionOnce<bool>>();
  EXPECT_EQ(runOnOwnThread<std::string>(
                [gate, finished] {
                  gate->wait();
                  finished->complete(true);
                  return std::string("done");
                },
                std::chrono::milliseconds(10), "late", "failed"),
            "late");
  gate->release();
  EXPECT_TRUE(finished->wait()) << "the late work still runs to its end on its own thread";
}

TEST(ConcurrencyTest, RunOnOwnThreadWithoutAThreadFailsAndGivesItsPlaceBack) {
  // Far more refusals than there are places, then one call that may make its thread: a place
  // kept by a refused call would leave that call waiting for ever, so the calls run on a
  // thread of their own and the test waits for them with a wide bound.
  struct Outcome {
    std::size_t failed = 0;
    int ran = 0;
    std::string last;
  };
  // Shared with the detached thread, which may still write its outcome after the wait below has
  // given up and the test has returned.
  auto outcome = std::make_shared<CompletionOnce<Outcome>>();
  std::thread([outcome] {
    Outcome o;
    auto ran = std::make_shared<std::atomic<int>>(0);
    auto refuse = refusingAfter(0);
    for (std::size_t i = 0; i < maxOwnThreads * 2; ++i) {
      auto answer = runOnOwnThread<std::string>(
          [ran] {
            ++*ran;
            return std::string("done");
          },
          std::chrono::seconds(30), "late", "failed", refuse);
      o.failed += answer == "failed" ? 1 : 0;
    }
    // A refused call must report the failure without running the work on the caller instead.
    o.ran = *ran;
    o.last = runOnOwnThread<std::string>([] { return std::string("done"); },
                                         std::chrono::seconds(30), "late", "failed");
    outcome->complete(o);
  }).detach();
  auto o = outcome->waitFor(std::chrono::seconds(60));
  ASSERT_TRUE(o.has_value()) << "a refused call kept its place";
  EXPECT_EQ(o->failed, maxOwnThreads * 2);
  EXPECT_EQ(o->ran, 0);
  EXPECT_EQ(o->last, "done");
}

// Reads until end of file or an error. On a pipe the end comes once every write end is closed, so
// a write end left open keeps this waiting.
std::string readAll(int fd) {
  std::string out;
  char buf[65536];
  ssize_t n;
  while ((n = ::read(fd, buf, sizeof buf)) > 0) out.append(buf, static_cast<std::size_t>(n));
  return out;
}

// Every line of `output` is one character repeated `length` times.
void expectWholeLines(const std::string& output, std::size_t length, std::size_t count) {
  std::size_t lines = 0;
  for (std::size_t start = 0; start < output.size(); ++lines) {
    std::size_t lf = output.find('\n', start);
    ASSERT_NE(lf, std::string::npos);
    ASSERT_EQ(lf - start, length);
    // The first character that differs from the line's first must be its newline. For "aaa" and a
    // newline the search gives 3, which equals lf; for "aab" it gives 2 and the check fails.
    ASSERT_EQ(output.find_first_not_of(output[start], start), lf) << "two lines interleaved";
    start = lf + 1;
  }
  EXPECT_EQ(lines, count);
}

TEST(ConcurrencyTest, WriterKeepsConcurrentLinesWholeAndDropsAfterClose) {
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  std::string output;
  // Reads while the writers run: about 6 MB go through the pipe, far more than it holds, and the
  // writers would block for good if nobody emptied it.
  std::thread reader([&] { output = readAll(fds[0]); });
  const std::size_t length = 200'000;  // far beyond one pipe buffer: writes come back short
  {
    StdoutWriter writer(fds[1]);
    std::vector<std::thread> threads;
    for (int t = 0; t < 6; ++t) {
      threads.emplace_back([&, t] {
        std::string line(length, static_cast<char>('a' + t));
        for (int i = 0; i < 5; ++i) EXPECT_TRUE(writer.write(line));
      });
    }
    for (auto& t : threads) t.join();
    writer.close();
    EXPECT_FALSE(writer.write("dropped"));
  }
  ::close(fds[1]);
  reader.join();
  ::close(fds[0]);
  // Six threads with five lines each make 30; the line refused after the close must not be among
  // them.
  expectWholeLines(output, length, 30);
}

TEST(ConcurrencyTest, WriterReportsAGonePeerAndStopsTrying) {
  ::signal(SIGPIPE, SIG_IGN);  // this test runs in a process of its own under ctest
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  ::close(fds[0]);
  StdoutWriter writer(fds[1]);
  // The read end is already closed, so this write fails with EPIPE, and as SIGPIPE is ignored the
  // failure comes back as a result instead of ending the process.
  EXPECT_FALSE(writer.write("x"));
  EXPECT_FALSE(writer.write("y"));
  ::close(fds[1]);
}

TEST(ConcurrencyTest, ExitProcessLeavesWithWholeLinesWhileWorkersWrite) {
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  const std::size_t length = 100'000;
  // The exit under test ends a whole process, so it happens in a child while the parent reads the
  // output and the exit status.
  pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    ::close(fds[0]);
    ::dup2(fds[1], STDOUT_FILENO);
    std::atomic<int> written{0};
    for (int t = 0; t < 3; ++t) {
      std::thread([&written, t] {
        std::string line(length, static_cast<char>('a' + t));
        for (;;) {
          StdoutWriter::standardOutput().write(line);
          ++written;
        }
      }).detach();
    }
    while (written < 5) std::this_thread::yield();
    // The three threads loop without end, so the exit comes while they are still writing and has
    // to fall between two lines.
    exitProcess(0);
  }
  ::close(fds[1]);
  // The output is read to its end before the wait for the child; a child blocked on a full pipe
  // could not exit.
  std::string output = readAll(fds[0]);
  ::close(fds[0]);
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  ASSERT_FALSE(output.empty());
  EXPECT_EQ(output.back(), '\n') << "the process never leaves in the middle of a line";
  // How many lines get out varies from run to run, so the count follows from the size: each line
  // takes 100,001 bytes with its newline.
  expectWholeLines(output, length, output.size() / (length + 1));
}

}  // namespace
}  // namespace kelvo
