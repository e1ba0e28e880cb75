/*
 * Exercises the script library with real /bin/sh scripts written to temporary folders: finding
 * them, running them with a time limit, capturing their output and clearing up their processes.
 * Most tests build a command with script(), run it through runSync and compare the returned
 * ScriptOutput. Process clean-up is checked from outside the library, by reading /proc for pids or
 * groups that the scripts wrote to files. The file also covers the walk over parent links and the
 * choice of text each mode shows, partly with made-up data. Time bounds are wide so that a slow
 * machine does not fail them.
 */
#include "Launcher/ScriptCommandLibrary.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "Launcher/ScriptOutput.h"
#include "Platform/Process.h"
#include "Platform/Text.h"
#include "support/Subprocess.h"
#include "support/TempDir.h"

namespace kelvo {
namespace {

namespace lib = ScriptCommandLibrary;
using Mode = ScriptCommand::Mode;
using Clock = std::chrono::steady_clock;

// The stream is a temporary that closes at the end of its statement, so the text is on disk before
// the mode is set. Linux also refuses to execute a file still open for writing. The separate chmod
// gives the exact mode whatever the umask is.
void writeFile(const std::string& path, const std::string& text, mode_t mode = 0755) {
  std::ofstream(path, std::ios::binary) << text;
  ::chmod(path.c_str(), mode);
}

// These two lines are enough for the parser to accept a file. Text in extra goes straight after
// them and must bring its own line ends.
std::string header(const std::string& title, const std::string& extra = "") {
  return "# @raycast.schemaVersion 1\n# @raycast.title " + title + "\n" + extra;
}

// A script in `folder` running `body` under /bin/sh, parsed as the library would.
ScriptCommand script(const std::string& folder, const std::string& body,
                     const std::string& extraHeader = "", const std::string& name = "s.sh") {
  // The default name is the same for each call, so a second script in one folder overwrites the
  // first. Run a command before building the next one, or give it another name.
  std::string path = folder + "/" + name;
  writeFile(path, "#!/bin/sh\n" + header("Test Script", extraHeader) + body + "\n");
  // Parses the header without the body; the body matters when the file itself is run.
  auto command = ScriptCommand::parse("#!/bin/sh\n" + header("Test Script", extraHeader), path);
  // An ASSERT cannot be used in a function that returns a value, so a failed parse is recorded
  // here and an empty command is returned in its place.
  EXPECT_TRUE(command);
  return command.value_or(ScriptCommand{});
}

// Reads until the end of the stream and does not ask for the size first, because files in /proc
// report a size of 0. A file that is missing gives an empty string, which isGoneNow relies on.
std::string readAllScriptCommandLibrary(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

double secondsSince(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

TEST(ScriptCommandLibraryTest, FolderAndTemplate) {
  EXPECT_EQ(lib::defaultFolder("/home/u/.local/share/Kelvo"),
            "/home/u/.local/share/Kelvo/Scripts/");
  // A trailing slash on the base folder does not lead to a doubled one.
  EXPECT_EQ(lib::defaultFolder("/base/"), "/base/Scripts/");
  const std::string& text = lib::scriptTemplate();
  // Counts code points, not bytes, so the figure holds whatever the number of bytes a character
  // takes.
  EXPECT_EQ(text::codePointCount(text), 402u);
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 15);
  // The template has to be a valid command itself, so that a file made from it can be found and
  // run.
  auto command = ScriptCommand::parse(text, "/t");
  ASSERT_TRUE(command);
  EXPECT_EQ(command->title, "Hello World");
  ASSERT_EQ(command->arguments.size(), 1u);
  EXPECT_TRUE(command->arguments[0].optional);
  EXPECT_EQ(command->arguments[0].placeholder, "Name");
}

TEST(ScriptCommandLibraryTest, ScanKeepsVisibleExecutableCommandsInTitleOrder) {
  test::TempDir dir;
  std::string folder = dir.file("Scripts");
  std::filesystem::create_directory(folder);
  writeFile(folder + "/beta.sh", "#!/bin/sh\n" + header("beta"));
  writeFile(folder + "/Alpha.sh", "#!/bin/sh\n" + header("Alpha"));
  writeFile(folder + "/.hidden.sh", "#!/bin/sh\n" + header("Hidden"));
  // Has a full header but no execute bit, so the mode alone keeps it out.
  writeFile(folder + "/plain.sh", "#!/bin/sh\n" + header("Plain"), 0644);
  writeFile(folder + "/nothing.sh", "#!/bin/sh\necho no header\n");
  // A folder with execute bits set, which a check of the mode alone would accept.
  std::filesystem::create_directory(folder + "/Folder");
  ::chmod((folder + "/Folder").c_str(), 0755);
  // If links were followed, Alpha would be listed twice.
  std::filesystem::create_symlink(folder + "/Alpha.sh", folder + "/link.sh");
  // A named pipe with execute bits. An ordinary open for reading would wait for a writer that
  // never comes, so the scan has to pass it over without hanging.
  ASSERT_EQ(::mkfifo((folder + "/fifo").c_str(), 0755), 0);
  // The 8,192-byte cut falls inside a two-byte character: the file is passed over.
  std::string cut = "#!/bin/sh\n" + header("Cut") + "# ";
  // Filling up to 8,191 bytes makes \xC3 the last byte before the cut and leaves \xA4 behind it.
  cut += std::string(8191 - cut.size(), 'x') + "\xC3\xA4 tail\n";
  writeFile(folder + "/cut.sh", cut);
  std::string whole = "#!/bin/sh\n" + header("Whole") + "# ";
  // One byte less of filling: the character takes bytes 8,191 and 8,192 and ends exactly at the
  // cut, so this file is kept.
  whole += std::string(8190 - whole.size(), 'x') + "\xC3\xA4 tail\n";
  writeFile(folder + "/whole.sh", whole);

  std::vector<std::string> titles;
  for (const auto& command : lib::scan(folder, "en_US")) titles.push_back(command.title);
  // Letter case does not decide the order; by byte values "Whole" would come before "beta".
  EXPECT_EQ(titles, (std::vector<std::string>{"Alpha", "beta", "Whole"}));
  EXPECT_EQ(lib::scan(folder, "en_US").front().path, folder + "/Alpha.sh");
  EXPECT_TRUE(lib::scan(dir.file("missing")).empty());

  std::string numbered = dir.file("Numbered");
  std::filesystem::create_directory(numbered);
  writeFile(numbered + "/a", "#!/bin/sh\n" + header("Script 9"));
  writeFile(numbered + "/b", "#!/bin/sh\n" + header("Script 10"));
  titles.clear();
  for (const auto& command : lib::scan(numbered, "en_US")) titles.push_back(command.title);
  // Digits are compared one by one and not as numbers: "1" sorts before "9", so Script 10 comes
  // first.
  EXPECT_EQ(titles, (std::vector<std::string>{"Script 10", "Script 9"}));
}

TEST(ScriptCommandLibraryTest, KeepsTheFirstMebibyteOfOutput) {
  test::TempDir dir;
  auto start = Clock::now();
  // The script writes 5,000,000 bytes and 1,048,576 are kept. The rest still has to be read, since
  // a full pipe would block the script until its time limit and the status would not be 0.
  auto big = lib::runSync(script(dir.path(), "head -c 5000000 /dev/zero | tr '\\0' a"), {}, 60);
  double seconds = secondsSince(start);
  EXPECT_EQ(big.status, 0);
  EXPECT_EQ(big.standardOutput, std::string(1048576, 'a'));
  EXPECT_LT(seconds, 20);

  // The leading single byte shifts the two-byte characters to odd offsets. The limit of 1,048,576
  // then falls inside one: 1,048,575 whole bytes are kept and the half character becomes the
  // three-byte U+FFFD.
  auto cut =
      lib::runSync(script(dir.path(), "printf a; yes 'ä' | tr -d '\\n' | head -c 2000000"), {}, 60);
  ASSERT_GE(cut.standardOutput.size(), 3u);
  EXPECT_EQ(cut.standardOutput.substr(cut.standardOutput.size() - 3), "\xEF\xBF\xBD");
  EXPECT_EQ(cut.standardOutput.size(), 1048575u + 3);
}

TEST(ScriptCommandLibraryTest, StopsAScriptAtItsTimeOut) {
  test::TempDir dir;
  auto start = Clock::now();
  auto out = lib::runSync(script(dir.path(), "echo before; sleep 60"), {}, 1);
  double seconds = secondsSince(start);
  // Output written before the limit is kept, the status is -1, and the message takes the place of
  // the error output.
  EXPECT_EQ(out, (ScriptOutput{-1, "before\n", "Timed out after 1s", true}));
  EXPECT_GE(seconds, 0.9);
  EXPECT_LT(seconds, 6);
  EXPECT_EQ(out.display(Mode::inline_), "Timed out after 1s");
  // The message cuts the limit to whole seconds and does not round it: 2.9 is reported as 2s.
  EXPECT_EQ(lib::runSync(script(dir.path(), "sleep 60"), {}, 2.9).standardError,
            "Timed out after 2s");
}

// A process counts as gone when its stat file cannot be read or when its state is Z or X. The
// state stands two characters after the closing bracket of the process name. The name may hold
// brackets itself, so the last one is searched for.
bool isGoneNow(pid_t pid) {
  auto facts = readAllScriptCommandLibrary("/proc/" + std::to_string(pid) + "/stat");
  if (facts.empty()) return true;
  auto close = facts.rfind(')');
  return close != std::string::npos && close + 2 < facts.size() &&
         (facts[close + 2] == 'Z' || facts[close + 2] == 'X');
}

// A killed process takes a moment to become a zombie; wide bounds, never a timing check.
bool isGone(pid_t pid) {
  // Up to 100 tries 20 ms apart give a killed process about two seconds to go.
  for (int attempt = 0; attempt < 100; ++attempt) {
    if (isGoneNow(pid)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

TEST(ScriptCommandLibraryTest, KillsAStubbornScriptAndItsBackgroundChild) {
  test::TempDir dir;
  std::string pidFile = dir.file("child.pid");
  // An ignored signal stays ignored in programs the shell starts, so neither the script nor its
  // sleep ends on SIGTERM. The child's pid is written before the endless loop, so it can be read
  // after the time-out.
  auto command = script(dir.path(), "trap '' TERM; sleep 60 & echo $! > '" + pidFile +
                                        "'; while :; do sleep 0.1; done");
  auto start = Clock::now();
  auto out = lib::runSync(command, {}, 1);
  double seconds = secondsSince(start);
  EXPECT_TRUE(out.timedOut);
  // The limit is 1 second, so this bound asks for nearly two more seconds between the time-out and
  // the return, which a script that ignores SIGTERM has to use up.
  EXPECT_GE(seconds, 2.9);
  EXPECT_LT(seconds, 10);
  pid_t child = std::stoi(readAllScriptCommandLibrary(pidFile));
  ASSERT_GT(child, 1);
  EXPECT_TRUE(isGone(child));
}

// The processes of group `pgid` that have not ended yet, from /proc.
std::vector<pid_t> liveMembers(pid_t pgid) {
  std::vector<pid_t> found;
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    const std::string name = entry.path().filename().string();
    // Folders in /proc with purely numeric names are processes; the others are skipped.
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    const std::string stat = readAllScriptCommandLibrary(entry.path().string() + "/stat");
    const auto close = stat.rfind(')');
    // A process can end between the listing and this read, which leaves the text empty.
    if (close == std::string::npos) continue;
    // After the name: state, parent, group.
    std::istringstream fields(stat.substr(close + 2));
    char state = 0;
    long parent = 0;
    long group = 0;
    if (!(fields >> state >> parent >> group)) continue;
    if (group == pgid && state != 'Z' && state != 'X') found.push_back(std::stoi(name));
  }
  return found;
}

TEST(ScriptCommandLibraryTest, LeavesNoProcessOfItsGroupAfterATimeOut) {
  test::TempDir dir;
  const std::string groupFile = dir.file("group");
  // Each `( … &)` leaves a sleep whose parent is gone at once: no descendant walk finds it,
  // only its group does.
  auto command = script(dir.path(), "cut -d' ' -f5 /proc/$$/stat > '" + groupFile +
                                        "'; while :; do (sleep 304.17 &); sleep 0.02; done");
  auto out = lib::runSync(command, {}, 1);
  EXPECT_TRUE(out.timedOut);
  const std::string group = readAllScriptCommandLibrary(groupFile);
  ASSERT_FALSE(group.empty());
  const pid_t pgid = std::stoi(group);
  ASSERT_GT(pgid, 1);
  // The script must have a group of its own: a signal sent to a group shared with the tests would
  // hit the test process too.
  EXPECT_NE(pgid, ::getpgrp());
  // Killed processes take a moment to be gone; wide bounds, never a timing check.
  std::vector<pid_t> left = liveMembers(pgid);
  for (int attempt = 0; attempt < 100 && !left.empty(); ++attempt) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    left = liveMembers(pgid);
  }
  EXPECT_EQ(left, std::vector<pid_t>{});
  // Clears up after a failure. A pid may have been taken by another process meanwhile, so the
  // command line is compared first. It is 13 bytes long with its two zero bytes, and the literal
  // is split because \0 followed by 30 would be read as one octal escape.
  for (pid_t pid : left) {
    if (readAllScriptCommandLibrary("/proc/" + std::to_string(pid) + "/cmdline") ==
        std::string("sleep\0"
                    "304.17\0",
                    13)) {
      ::kill(pid, SIGKILL);
    }
  }
}

TEST(ScriptCommandLibraryTest, StatusAndWhatIsShown) {
  test::TempDir dir;
  auto boom = lib::runSync(script(dir.path(), "echo out; echo boom >&2; exit 3"), {}, 30);
  EXPECT_EQ(boom, (ScriptOutput{3, "out\n", "boom\n", false}));
  // A failed run shows its error output, and its standard output when there is no error text. A
  // successful run shows standard output even if it also wrote a warning.
  EXPECT_EQ(boom.display(Mode::fullOutput), "boom");
  auto quiet = lib::runSync(script(dir.path(), "echo out; exit 3"), {}, 30);
  EXPECT_EQ(quiet.display(Mode::fullOutput), "out");
  auto fine = lib::runSync(script(dir.path(), "echo out; echo warn >&2"), {}, 30);
  EXPECT_TRUE(fine.succeeded());
  EXPECT_EQ(fine.display(Mode::compact), "out");
  auto killed = lib::runSync(script(dir.path(), "kill -9 $$"), {}, 30);
  // A script ended by a signal reports the signal number itself, 9, and not the shell's 128 + 9.
  EXPECT_EQ(killed.status, 9);
}

TEST(ScriptCommandLibraryTest, EnvironmentArgumentsAndFolder) {
  test::TempDir dir;
  // The context is shared by the runs below, so the PATH set further down stays in force for those
  // that follow.
  lib::RunContext context{{{"HOME", dir.path()}, {"KEEP", "kept"}}, dir.path()};
  auto title = script(dir.path(), "printf '%s|%s' \"$RAYCAST_TITLE\" \"$KEEP\"");
  EXPECT_EQ(lib::runSync(title, {}, 30, context).standardOutput, "Test Script|kept");

  auto path = script(dir.path(), "printf %s \"$PATH\"");
  // With no PATH in the context, the script gets exactly the library's search path. A PATH that is
  // given is added after it, so the library's folders are searched first.
  EXPECT_EQ(lib::runSync(path, {}, 30, context).standardOutput, lib::kSearchPath);
  context.environment["PATH"] = "/mine";
  EXPECT_EQ(lib::runSync(path, {}, 30, context).standardOutput,
            std::string(lib::kSearchPath) + ":/mine");

  auto args = script(dir.path(), "printf '%s|%s|%s' $# \"$1\" \"$2\"",
                     "# @raycast.argument1 {}\n# @raycast.argument2 {}\n");
  // Two arguments are declared and one value is given: the script still receives two, the second
  // empty. Below, values beyond the declared count are dropped.
  EXPECT_EQ(lib::runSync(args, {"x"}, 30, context).standardOutput, "2|x|");
  auto none = script(dir.path(), "printf %s $#");
  EXPECT_EQ(lib::runSync(none, {"x", "y"}, 30, context).standardOutput, "0");

  std::filesystem::create_directory(dir.file("work"));
  auto home = script(dir.path(), "pwd -P", "# @raycast.currentDirectoryPath ~/work\n");
  // pwd -P prints the path with symbolic links resolved, so the expected path is resolved too, in
  // case the temporary folder is reached through a link.
  auto real = std::filesystem::canonical(dir.path()).string();
  EXPECT_EQ(lib::runSync(home, {}, 30, context).standardOutput, real + "/work\n");
  // Without a currentDirectoryPath line the script runs in the folder it lies in.
  auto own = script(dir.path(), "pwd -P", "", "own.sh");
  EXPECT_EQ(lib::runSync(own, {}, 30, context).standardOutput, real + "\n");
}

TEST(ScriptCommandLibraryTest, ReportsAScriptThatCannotStart) {
  test::TempDir dir;
  // There is no #! line, so the kernel refuses to execute the file. A shell would fall back to
  // running it as shell text; the library reports the error instead.
  writeFile(dir.file("bare"), header("Bare") + "echo hi\n");
  auto bare = ScriptCommand::parse(header("Bare"), dir.file("bare"));
  ASSERT_TRUE(bare);
  auto out = lib::runSync(*bare, {}, 30);
  EXPECT_EQ(out.status, -1);
  EXPECT_FALSE(out.timedOut);
  EXPECT_EQ(out.standardOutput, "");
  EXPECT_EQ(out.standardError, "Couldn't run Bare: Exec format error");
  EXPECT_EQ(out.display(Mode::silent), "Couldn't run Bare: Exec format error");
  // A copy with another path shows that the message names the command by its title and takes the
  // reason from the system error.
  auto missing = *bare;
  missing.path = dir.file("gone");
  EXPECT_EQ(lib::runSync(missing, {}, 30).standardError,
            "Couldn't run Bare: No such file or directory");
}

TEST(ScriptCommandLibraryTest, ReturnsWhenTheScriptExitsThoughAChildStillWrites) {
  test::TempDir dir;
  std::string pidFile = dir.file("writer.pid");
  // The writer ignores SIGPIPE: once the run returns, its output pipe is closed, and a writer
  // whose first line comes after that would otherwise die of it before it is looked at.
  auto command =
      script(dir.path(), "(trap '' PIPE; while :; do echo x; sleep 0.05; done) & echo $! > '" +
                             pidFile + "'; echo done");
  auto start = Clock::now();
  auto out = lib::runSync(command, {}, 30);
  EXPECT_LT(secondsSince(start), 5);
  EXPECT_EQ(out.status, 0);
  // Searches for the line because the writer's x lines may come before or after it.
  EXPECT_NE(out.standardOutput.find("done\n"), std::string::npos);
  pid_t writer = std::stoi(readAllScriptCommandLibrary(pidFile));
  // After an ordinary exit the background child is left running, unlike after a time-out, so the
  // test has to kill it itself.
  EXPECT_FALSE(isGoneNow(writer));
  ::kill(writer, SIGKILL);
}

// The listing opens a descriptor of its own and counts it. That happens in each call, so two
// counts can still be compared.
std::size_t openDescriptors() {
  std::size_t count = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    ++count;
  }
  return count;
}

TEST(ScriptCommandLibraryTest, LeavesNoChildAndNoDescriptorBehind) {
  test::TempDir dir;
  auto command = script(dir.path(), "echo hi; echo err >&2");
  // Needs its own file name, because command is run again after this script is written.
  auto slow = script(dir.path(), "sleep 5", "", "slow.sh");
  (void)lib::runSync(command, {}, 30);  // the first run sets up what lives for the process
  (void)lib::run(command, {}, 30).get();
  std::size_t before = openDescriptors();
  for (int i = 0; i < 200; ++i) {
    // Alternates between the blocking call on odd rounds and the future on even ones, 100 runs of
    // each. A single descriptor left open per run would show clearly in the count.
    auto out = i % 2 ? lib::runSync(command, {}, 30) : lib::run(command, {}, 30).get();
    ASSERT_EQ(out.standardOutput, "hi\n");
  }
  EXPECT_TRUE(lib::runSync(slow, {}, 0.2).timedOut);
  siginfo_t info{};
  // With P_ALL and WNOHANG, -1 and ECHILD mean that there is no child at all, not even an ended
  // one waiting to be reaped. A child still running would give 0.
  EXPECT_EQ(::waitid(P_ALL, 0, &info, WEXITED | WNOHANG | WNOWAIT), -1);
  EXPECT_EQ(errno, ECHILD);
  EXPECT_EQ(openDescriptors(), before);
}

TEST(ScriptCommandLibraryTest, WalksDescendantsBreadthFirst) {
  using Link = lib::ParentLink;
  auto pids = [](const std::vector<Link>& links) {
    std::vector<std::int32_t> out;
    for (const auto& link : links) out.push_back(link.pid);
    return out;
  };
  struct Case {
    const char* name;
    std::vector<Link> table;
    std::vector<std::int32_t> found;
  };
  // Each pair is a pid and its parent, and the walk starts at 10. In the first row 11 and 13 are
  // children of 10, 12 follows through 11, and 14 through 12. In the cycle row 11 is not visited
  // twice and the root is not reported. Pids 0 and -1 are left out, since kill gives them the
  // meaning of whole groups of processes.
  const Case cases[] = {
      {"breadth first", {{11, 10}, {12, 11}, {13, 10}, {14, 12}}, {11, 13, 12, 14}},
      {"cycle", {{11, 10}, {12, 11}, {11, 12}, {10, 12}}, {11, 12}},
      {"self parent", {{10, 10}, {11, 10}}, {11}},
      {"zero and negative", {{0, 10}, {-1, 10}, {11, 10}, {12, 0}}, {11}},
      {"none", {{11, 9}}, {}},
  };
  for (const auto& c : cases) EXPECT_EQ(pids(lib::descendantLinks(10, c.table)), c.found) << c.name;
}

TEST(ScriptCommandLibraryTest, FindsTwoLevelsOfRealChildren) {
  // The ":" after each sleep keeps a shell from replacing itself with the sleep as its last
  // command, which would remove a level from the tree.
  pid_t root = test::spawn({"/bin/sh", "-c", "sh -c 'sleep 30; :' & sleep 30; :"}, {}, -1, -1);
  std::vector<std::int32_t> found;
  // The shells need time to start their children, so the walk is repeated until all three are
  // seen: the inner shell and two sleeps.
  for (int attempt = 0; attempt < 100 && found.size() < 3; ++attempt) {
    found = lib::descendants(root);
    if (found.size() < 3) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ASSERT_EQ(found.size(), 3u);
  // The two direct children come first, the inner shell's sleep last.
  auto facts = process::facts(found[2]);
  ASSERT_TRUE(facts);
  EXPECT_NE(facts->parent, root);
  EXPECT_EQ(process::facts(found[0])->parent, root);
  EXPECT_EQ(process::facts(found[1])->parent, root);
  // The root is a child of the test process and is reaped below; left unreaped, it would show up
  // in a later check that no child remains.
  for (auto pid : found) ::kill(pid, SIGKILL);
  ::kill(root, SIGKILL);
  ::waitpid(root, nullptr, 0);
}

TEST(ScriptOutputTest, WhatEachModeShows) {
  EXPECT_EQ(ScriptOutput::stripANSI("\x1B[31mred \x1B[0m"), "red ");
  // Sequences with a private mark or with a space before the final letter are removed too, not
  // just colours.
  EXPECT_EQ(ScriptOutput::stripANSI("\x1B[?25lhidden\x1B[ q"), "hidden");
  ScriptOutput lines{0, "\nfirst\nsecond\n\n", "", false};
  // Inline shows the first line that is not empty, compact and silent show the last one, and full
  // output drops the empty lines at both ends.
  EXPECT_EQ(lines.display(Mode::inline_), "first");
  EXPECT_EQ(lines.display(Mode::compact), "second");
  EXPECT_EQ(lines.display(Mode::silent), "second");
  EXPECT_EQ(lines.display(Mode::fullOutput), "first\nsecond");
  ScriptOutput crlf{0, "one\r\ntwo\r\n", "", false};
  // CR LF does not count as a line end here, so the text is one line and comes back whole, final
  // CR LF included.
  EXPECT_EQ(crlf.display(Mode::inline_), "one\r\ntwo\r\n");
  EXPECT_EQ(crlf.display(Mode::compact), "one\r\ntwo\r\n");
  ScriptOutput spaces{0, "a\n  \n", "", false};
  // A line of spaces is not empty, so it is chosen as the last line and shown untrimmed.
  EXPECT_EQ(spaces.display(Mode::compact), "  ");
  EXPECT_EQ((ScriptOutput{0, "", "", false}.display(Mode::inline_)), "");
}

}  // namespace
}  // namespace kelvo
