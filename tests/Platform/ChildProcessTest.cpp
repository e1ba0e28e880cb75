/*
 * Runs real short-lived programs, mostly /bin/sh scripts, and checks how ChildProcess handles
 * their pipes, environment, deadlines, stop requests and exit. in() makes the absolute deadlines,
 * shell() the options, and drain() collects output until the stream ends. The final check asks the
 * system whether this test process has any child left, so a child left unreaped by an earlier test
 * in the same process would fail it too.
 */
#include "Platform/ChildProcess.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <stop_token>
#include <thread>

#include <cerrno>

#include "support/TempDir.h"

namespace kelvo::process {
namespace {

using namespace std::chrono_literals;

// The result is a fixed point in time: reusing one value bounds a whole loop, while calling in()
// for each operation grants a new span every time.
Deadline in(std::chrono::milliseconds span) {
  return std::chrono::steady_clock::now() + span;
}

ChildOptions shell(const std::string& script) {
  ChildOptions options;
  options.executable = "/bin/sh";
  options.arguments = {"-c", script};
  return options;
}

// Everything the child writes to its output until the end (or 20 s, a safety net).
std::string drain(ChildProcess& child) {
  std::string out;
  auto deadline = in(20s);
  while (true) {
    auto chunk = child.read(deadline);
    // Error chunks are dropped without ending the loop; end, timeout and any other kind finish it,
    // so a timeout returns the partial text.
    if (chunk.kind == ChildProcess::Chunk::Kind::output) {
      out += chunk.bytes;
    } else if (chunk.kind != ChildProcess::Chunk::Kind::error) {
      break;
    }
  }
  return out;
}

bool hasNoChildren() {
  errno = 0;
  // With WNOHANG, waitpid gives 0 while a child still runs and a pid when it reaps one. Only -1
  // with ECHILD means there are no children at all.
  return waitpid(-1, nullptr, WNOHANG) == -1 && errno == ECHILD;
}

TEST(ChildProcess, TalksOverPipesAndReportsTheExit) {
  auto child = ChildProcess::spawn({"/bin/cat", {}, {}, true, true, false, {}});
  ASSERT_TRUE(child);
  EXPECT_GT(child->pid(), 0);
  ASSERT_TRUE(child->write("hello\n", in(5s)));
  // cat exits only at end of input, so the input must be closed before drain(), which would
  // otherwise wait out its 20 seconds.
  child->closeInput();
  EXPECT_EQ(drain(*child), "hello\n");
  // The pair is exit code and signal: a normal exit has signal 0, and a child ended by a signal
  // has code -1.
  EXPECT_EQ(child->wait(in(10s)), (ExitStatus{0, 0}));

  auto failing = ChildProcess::spawn(shell("printf out; printf err >&2; exit 3"));
  ASSERT_TRUE(failing);
  EXPECT_EQ(drain(*failing), "out");  // the error stream goes to the null device
  EXPECT_EQ(failing->wait(in(10s)), (ExitStatus{3, 0}));
}

TEST(ChildProcess, SeparatesErrorOutputWhenAsked) {
  ChildOptions options = shell("printf out; printf err >&2");
  options.pipeError = true;
  auto child = ChildProcess::spawn(options);
  ASSERT_TRUE(child);
  // The two streams may arrive in any order, so each is gathered separately and only its own text
  // is compared.
  std::string out, err;
  auto deadline = in(20s);
  for (auto chunk = child->read(deadline); chunk.kind != ChildProcess::Chunk::Kind::end &&
                                           chunk.kind != ChildProcess::Chunk::Kind::timeout;
       chunk = child->read(deadline)) {
    (chunk.kind == ChildProcess::Chunk::Kind::output ? out : err) += chunk.bytes;
  }
  EXPECT_EQ(out, "out");
  EXPECT_EQ(err, "err");
}

TEST(ChildProcess, GivesTheChildExactlyItsEnvironmentAndFolder) {
  test::TempDir dir;
  // ${HOME-unset} prints "unset" only when HOME is absent, which shows that nothing is inherited.
  // The value "a b;c" must arrive unsplit.
  ChildOptions options = shell("printf '%s|%s|%s' \"$ONLY\" \"${HOME-unset}\" \"$(pwd)\"");
  options.environment = std::map<std::string, std::string>{{"ONLY", "a b;c"}};
  options.workingDirectory = dir.path();
  auto child = ChildProcess::spawn(options);
  ASSERT_TRUE(child);
  EXPECT_EQ(drain(*child), "a b;c|unset|" + dir.path());
}

TEST(ChildProcess, RefusesWhatCannotRun) {
  test::TempDir dir;
  EXPECT_FALSE(ChildProcess::spawn({dir.file("missing"), {}, {}, true, true, false, {}}));
  EXPECT_FALSE(ChildProcess::spawn({"", {}, {}, true, true, false, {}}));
  // Folders normally carry the execute permission too, so testing that bit alone would accept this
  // one.
  EXPECT_FALSE(isExecutableFile(dir.path()));  // a folder
  EXPECT_FALSE(isExecutableFile(dir.file("missing")));
  EXPECT_TRUE(isExecutableFile("/bin/sh"));
}

TEST(ChildProcess, SurvivesAChildThatClosedItsInput) {
  // The host's SIGPIPE at its default: a write that raised it would end this test.
  auto previous = signal(SIGPIPE, SIG_DFL);
  // The sleep keeps the child alive after it closes its input, so the write fails because of the
  // closed pipe and not because the child has exited.
  auto child = ChildProcess::spawn(shell("exec 0<&-; sleep 5"));
  ASSERT_TRUE(child);
  const std::string big(1 << 20, 'x');
  bool wrote = true;
  for (int i = 0; i < 20 && wrote; ++i) wrote = child->write(big, in(5s));
  EXPECT_FALSE(wrote);
  child->stop(100ms);
  // Signal handling is shared by the whole process, so the former handler is put back for later
  // tests.
  signal(SIGPIPE, previous);
}

TEST(ChildProcess, ReadAndWriteStopAtTheirDeadlines) {
  auto child = ChildProcess::spawn(shell("sleep 30"));
  ASSERT_TRUE(child);
  auto started = std::chrono::steady_clock::now();
  EXPECT_EQ(child->read(in(50ms)).kind, ChildProcess::Chunk::Kind::timeout);
  // Nobody reads the input: once the pipe is full the write gives up at its deadline.
  EXPECT_FALSE(child->write(std::string(4 << 20, 'x'), in(100ms)));
  // The bound is well below the child's 30 seconds, so the calls must have returned by their own
  // deadlines.
  EXPECT_LT(std::chrono::steady_clock::now() - started, 10s);
  // Missed deadlines leave the child running, so wait has no status to give yet.
  EXPECT_EQ(child->wait(in(10ms)), std::nullopt);
}

// A silent tool must not hold a cancelled caller: the stop request wakes the read at once.
TEST(ChildProcess, ReadEndsAtAStopRequest) {
  auto child = ChildProcess::spawn(shell("echo first; exec sleep 30"));
  ASSERT_TRUE(child);
  std::stop_source source;
  auto first = child->read(in(20s), source.get_token());
  EXPECT_EQ(first.kind, ChildProcess::Chunk::Kind::output);
  EXPECT_EQ(first.bytes, "first\n");
  std::jthread stopper([&] {
    std::this_thread::sleep_for(50ms);
    source.request_stop();
  });
  auto started = std::chrono::steady_clock::now();
  EXPECT_EQ(child->read(in(20s), source.get_token()).kind, ChildProcess::Chunk::Kind::stopped);
  EXPECT_LT(std::chrono::steady_clock::now() - started, 5s);
  // The request stays set on the token, so a later read with it also ends as stopped.
  EXPECT_EQ(child->read(in(20s), source.get_token()).kind, ChildProcess::Chunk::Kind::stopped);
  EXPECT_EQ(child->stop(100ms).signal, SIGTERM);
  // A token that can never stop reads as before.
  auto plain = ChildProcess::spawn(shell("echo x"));
  ASSERT_TRUE(plain);
  EXPECT_EQ(plain->read(in(20s), std::stop_token{}).bytes, "x\n");
}

TEST(ChildProcess, StopEndsStubbornChildrenAndWhatTheyStartedAndReapsThem) {
  auto stubborn = ChildProcess::spawn(shell("trap '' TERM; echo ready; while :; do sleep 1; done"));
  ASSERT_TRUE(stubborn);
  ASSERT_EQ(stubborn->read(in(20s)).bytes, "ready\n");  // the trap is set
  auto started = std::chrono::steady_clock::now();
  // The child ignores SIGTERM, so stop has to go on to SIGKILL once the 100 ms grace has passed.
  EXPECT_EQ(stubborn->stop(100ms), (ExitStatus{-1, SIGKILL}));
  EXPECT_LT(std::chrono::steady_clock::now() - started, 10s);

  // The grandchild holding the output open is ended with its group.
  auto parent = ChildProcess::spawn(shell("sleep 60 & wait"));
  ASSERT_TRUE(parent);
  EXPECT_EQ(parent->stop(5s).signal, SIGTERM);

  // No child here is stopped or waited for, so going out of scope must end and reap it. Odd rounds
  // exit by themselves; even ones would sleep on.
  for (int i = 0; i < 100; ++i) {
    auto child = ChildProcess::spawn(shell(i % 2 ? "exit 0" : "sleep 30"));
    ASSERT_TRUE(child);
  }
  EXPECT_TRUE(hasNoChildren());
}

}  // namespace
}  // namespace kelvo::process
