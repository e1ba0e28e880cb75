/*
 * Checks the path from listening sockets and process details to the sorted list of port owners,
 * along with the small helpers for typed requests and durations. PortOwner::build joins sockets to
 * details by pid, and the classifier's rules decide the kind, whether the process is a leftover
 * and whether it may be stopped. Most tests feed in literal values. The last one runs a real
 * server and sends the output of lsof and ps through both parsers into build, so it also ties the
 * command arguments to the parsers.
 */
#include "Health/PortOwners.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <ostream>
#include <string>
#include <vector>

#include "Platform/ShellQuote.h"
#include "support/Subprocess.h"

namespace kelvo {

void PrintTo(const PortOwner& o, std::ostream* out) {
  *out << o.pid << " " << o.command << " [";
  for (auto port : o.ports) *out << port << " ";
  *out << "] public " << o.isPublic << " " << toString(o.kind) << " leftover " << o.leftover
       << " canStop " << o.canStop << " elapsed " << o.elapsed.value_or(-1) << " line '"
       << o.commandLine.value_or("<none>") << "' friendly " << o.friendly;
}

namespace {

using OwnerKind = PortOwnerKind;

TEST(PortOwnersTest, KindTexts) {
  for (auto kind : {OwnerKind::devServer, OwnerKind::aiAgent, OwnerKind::database, OwnerKind::app,
                    OwnerKind::system}) {
    EXPECT_EQ(portOwnerKindFromString(toString(kind)), kind);
  }
  EXPECT_EQ(toString(OwnerKind::devServer), "Dev server");
  EXPECT_EQ(toString(OwnerKind::aiAgent), "AI agent");
  // Only the exact display text converts back; neither other casing nor the enumerator's own name
  // does.
  EXPECT_EQ(portOwnerKindFromString("dev server"), std::nullopt);
  EXPECT_EQ(portOwnerKindFromString("devServer"), std::nullopt);
}

TEST(PortOwnersTest, ClassifierPrecedence) {
  struct Case {
    const char* command;
    const char* commandLine;
    OwnerKind expected;
  };
  // The cases fix the order of the rules. An agent hint beats the runtime's name, a database name
  // beats the /usr/libexec path, and a system path beats node. The Claude.app path decides even as
  // the fifth piece, where a bare claude no longer does. Database and runtime names match in any
  // case, but RapportD is not taken for rapportd. The word serve makes an unknown tool a dev
  // server when something follows it.
  const Case cases[] = {
      {"node", "node /usr/local/bin/claude", OwnerKind::aiAgent},
      {"node", "/opt/homebrew/bin/node /Users/me/.npm/bin/codex --serve", OwnerKind::aiAgent},
      {"python3", "python3 -m something --app /Applications/Claude.app/x", OwnerKind::aiAgent},
      // Only the first four pieces count for the agent hints.
      {"node", "node a b c claude", OwnerKind::devServer},
      {"postgres", "/usr/libexec/postgres -D /var/db", OwnerKind::database},
      {"Redis-Server", "", OwnerKind::database},
      {"node", "/System/Library/Thing/node server.js", OwnerKind::system},
      {"rapportd", "/usr/libexec/rapportd", OwnerKind::system},
      {"RapportD", "RapportD", OwnerKind::app},
      {"cupsd", "/usr/sbin/cupsd -l", OwnerKind::system},
      {"node", "node server.js", OwnerKind::devServer},
      {"Python", "/usr/bin/Python3 app.py", OwnerKind::devServer},
      {"java", "/x/app -jar storybook.jar", OwnerKind::devServer},
      {"mytool", "mytool serve dist", OwnerKind::devServer},
      {"mytool", "mytool serve", OwnerKind::app},
      {"Slack", "/Applications/Slack.app/Contents/MacOS/Slack", OwnerKind::app},
      {"node", "", OwnerKind::devServer},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(PortClassifier::kind(c.command, c.commandLine), c.expected) << c.commandLine;
  }
}

TEST(PortOwnersTest, LeftoverAndStopRules) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // The numbers are the parent pid, the age in seconds and the age limit. Here 46800 s is 13 hours
  // against a limit of 12. A parent of 1 is enough at any age, as the next line shows with 2
  // hours.
  EXPECT_TRUE(PortClassifier::isLeftover(OwnerKind::devServer, 400, 46800, 43200));
  EXPECT_TRUE(PortClassifier::isLeftover(OwnerKind::aiAgent, 1, 7200, 43200));
  EXPECT_FALSE(PortClassifier::isLeftover(OwnerKind::devServer, 400, 7200, 43200));
  // The age must exceed the limit; reaching it exactly is not enough.
  EXPECT_FALSE(PortClassifier::isLeftover(OwnerKind::devServer, 400, 43200, 43200));
  // A NaN age compares false with the limit, so it cannot make a leftover by itself, while a
  // parent of 1 still does.
  EXPECT_FALSE(PortClassifier::isLeftover(OwnerKind::devServer, 400, nan, 43200));
  EXPECT_TRUE(PortClassifier::isLeftover(OwnerKind::devServer, 1, nan, 43200));
  // These kinds are not leftovers even with both signs present, a parent of 1 and an age far over
  // the limit.
  for (auto kind : {OwnerKind::database, OwnerKind::app, OwnerKind::system}) {
    EXPECT_FALSE(PortClassifier::isLeftover(kind, 1, 1e9, 43200)) << toString(kind);
  }
  struct Case {
    std::int32_t pid;
    std::int64_t uid;
    OwnerKind kind;
    bool expected;
  };
  // The current user is 501 and the own pid is 700. In turn the refusals come from pid 1, pid 0,
  // the own process, another user's process and the system kind; the last case passes all of these
  // rules.
  const Case cases[] = {
      {1, 501, OwnerKind::app, false},      {0, 501, OwnerKind::app, false},
      {700, 501, OwnerKind::app, false},    {800, 0, OwnerKind::app, false},
      {800, 501, OwnerKind::system, false}, {800, 501, OwnerKind::devServer, true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(PortClassifier::canStop(c.pid, c.uid, 501, c.kind, 700), c.expected) << c.pid;
  }
}

TEST(PortOwnersTest, BuildsOwnersPerProcess) {
  const std::string vite = "node /Users/me/app/node_modules/.bin/vite";
  auto build = [&](double elapsed, std::int32_t ppid) {
    // Two sockets share pid 812, so build must merge them into one owner. The details are keyed by
    // pid, and the last two arguments are the current user and the own pid.
    return PortOwner::build({{812, "node", 501, 5173, "127.0.0.1"}, {812, "node", 501, 3000, "*"}},
                            {{812, {812, ppid, 501, elapsed, vite}}}, 501, 700);
  };
  // The ports come out ascending although 5173 was given first, and the one socket bound to *
  // makes the whole owner public.
  PortOwner expected{812,  "node", {3000, 5173}, true, OwnerKind::devServer,
                     true, true,   13 * 3600.0,  vite, "Vite"};
  EXPECT_EQ(build(13 * 3600.0, 400), std::vector<PortOwner>{expected});
  EXPECT_TRUE(build(2 * 3600.0, 1).front().leftover);
  EXPECT_FALSE(build(2 * 3600.0, 400).front().leftover);

  // No details: the socket's command and uid decide.
  auto bare = PortOwner::build({{900, "postgres", 501, 5432, "127.0.0.1"}}, {}, 501, 700);
  // Age and command line stay absent instead of becoming zero or empty, and the friendly name
  // falls back to the command.
  EXPECT_EQ(bare, (std::vector<PortOwner>{{900,
                                           "postgres",
                                           {5432},
                                           false,
                                           OwnerKind::database,
                                           false,
                                           true,
                                           std::nullopt,
                                           std::nullopt,
                                           "postgres"}}));
  // With no details to consult, the socket's uid of 0 differs from 501 and forbids stopping.
  EXPECT_FALSE(PortOwner::build({{901, "node", 0, 80, "*"}}, {}, 501, 700).front().canStop);
  EXPECT_TRUE(PortOwner::build({}, {}, 501, 700).empty());
}

TEST(PortOwnersTest, SortsLeftoversThenNonSystemThenPort) {
  const std::vector<ListeningPort> ports{{10, "sshd", 0, 22, "*"},
                                         {20, "rapportd", 501, 5000, "*"},
                                         {30, "Slack", 501, 9000, "127.0.0.1"},
                                         {40, "node", 501, 8080, "*"},
                                         {50, "Notes", 501, 9000, "127.0.0.1"},
                                         {60, "Mail", 501, 100, "127.0.0.1"},
                                         {60, "Mail", 501, 90, "127.0.0.1"}};
  const std::unordered_map<std::int32_t, ProcessDetail> details{
      {40, {40, 1, 501, 10, "node server.js"}}};
  std::vector<std::int32_t> order;
  for (const auto& owner : PortOwner::build(ports, details, 501, 700)) order.push_back(owner.pid);
  // The node process has parent 1, so as a leftover it comes first. Non-system owners follow by
  // lowest port: Mail with 90, then Slack and Notes, which tie at 9000 and keep pid order. System
  // processes come last, even sshd on port 22.
  EXPECT_EQ(order, (std::vector<std::int32_t>{40, 60, 30, 50, 10, 20}));
}

TEST(PortOwnersTest, FriendlyNames) {
  struct Case {
    const char* command;
    std::optional<std::string> commandLine;
    const char* expected;
  };
  // Hints are searched in the whole command line and in any case, so a vite.config.js argument is
  // enough for Vite and bin/Rails for Rails. When the line is absent or holds no hint, the command
  // itself is the name.
  const Case cases[] = {
      {"node", std::nullopt, "node"},
      {"node", "node /x/next dev", "Next.js"},
      {"node", "node webpack --config vite.config.js", "Vite"},
      {"node", "npx expo start", "Expo"},
      {"Python", "/usr/bin/python3 -m http.server 8000", "Python http.server"},
      {"ruby", "ruby bin/Rails server", "Rails"},
      {"mystery", "mystery --port 1", "mystery"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(PortOwner::friendlyName(c.command, c.commandLine), c.expected) << c.expected;
  }
  EXPECT_EQ(PortClassifier::kind("node", "npx expo start"), OwnerKind::devServer);
}

TEST(PortOwnersTest, PortInATypedRequest) {
  struct Case {
    const char* request;
    std::optional<std::int64_t> expected;
  };
  // Case and surrounding blanks do not matter, but a bare number is refused: a word or a colon
  // must mark it as a port. The range is 1 to 65535. The twenty-digit number does not fit in 64
  // bits and must give nothing, not an exception or a wrapped value.
  const Case cases[] = {
      {"Kill Port 3000", 3000},
      {"  port 3000  ", 3000},
      {":3000", 3000},
      {"free port   3000", 3000},
      {"\tSTOP PORT +8080\t", 8080},
      {"kill :65535", 65535},
      {"3000", std::nullopt},
      {"port 0", std::nullopt},
      {"port 70000", std::nullopt},
      {"kill port abc", std::nullopt},
      {"port -1", std::nullopt},
      {"", std::nullopt},
      {"port 99999999999999999999", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(PortQuery::port(c.request), c.expected) << c.request;
}

TEST(PortOwnersTest, ShortDuration) {
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    double seconds;
    const char* expected;
  };
  // Durations round down to one unit: 150 s is 2m, 3599 s is 59m, and 90000 s is 1d. Anything
  // under a minute, negative values included, shows as 1m. Converting a double too large for a
  // 64-bit integer is undefined in C++, so huge values have to be capped first, which gives the
  // largest such integer as the count of days.
  const Case cases[] = {
      {45, "1m"},
      {150, "2m"},
      {3599, "59m"},
      {3600, "1h"},
      {86399, "23h"},
      {90000, "1d"},
      {0, "1m"},
      {-500, "1m"},
      // Not finite: pinned rather than undefined.
      {std::nan(""), "1m"},
      {-inf, "1m"},
      {inf, "9223372036854775807d"},
      {1e300, "9223372036854775807d"},
  };
  for (const auto& c : cases) EXPECT_EQ(shortDuration(c.seconds), c.expected) << c.seconds;
}

TEST(PortOwnersTest, AnOrphanedPythonServerIsALeftoverDevServer) {
  // Inside a pid namespace the shell is pid 1; the server's own parent subshell leaves at
  // once, so the server is orphaned and its parent becomes 1, as under launchd.
  std::string lsof = "lsof";
  for (const auto& argument : LsofParser::arguments())
    lsof += " " + shell::quoted(argument, {"-_=:,.", false, true});
  // The server's pid is known only once the script runs, so the last argument, which holds the pid
  // list, is removed here and the script appends "$pid" in its place.
  auto psArguments = PSDetailParser::arguments({});
  psArguments.pop_back();
  std::string ps = "ps";
  for (const auto& argument : psArguments)
    ps += " " + shell::quoted(argument, {"-_=:,.", false, true});
  // The server's output goes to /dev/null because it would otherwise hold the pipe of the command
  // substitution open, and the shell would wait for the server to end. Port 0 lets the kernel pick
  // a free port. The loop then polls lsof up to 200 times, about ten seconds of sleeping, until
  // the socket is listening. The == lines separate the lsof output, the ps output and the uid.
  const std::string script =
      "pid=$( (python3 -m http.server 0 --bind 127.0.0.1 >/dev/null 2>&1 & echo $!) )\n"
      "for i in $(seq 200); do\n"
      "  out=$(" +
      lsof +
      ")\n"
      "  case \"$out\" in *n127.0.0.1:*) break ;; esac\n"
      "  sleep 0.05\n"
      "done\n"
      "printf '%s\\n' \"$out\"\n"
      "echo ==\n" +
      ps +
      " \"$pid\"\n"
      "echo ==\n"
      "id -u\n"
      "kill -9 \"$pid\"\n";
  // -f makes the shell the first process of the new pid namespace, --mount-proc makes ps and lsof
  // see that namespace, and -r lets an ordinary user create it by mapping them to root inside. The
  // uid printed by the script is the mapped one, so it matches the server's owner.
  auto result = test::run({"unshare", "-r", "-p", "-f", "--mount-proc", "sh", "-c", script});
  // Failure without any output means the script did not start, so the test is skipped. Once
  // something was printed, the assertions below decide.
  if (result.status != 0 && result.out.empty()) {
    GTEST_SKIP() << "no pid namespace can be made here: " << result.err;
  }
  const std::size_t split = result.out.find("==\n");
  // The 3 is the length of the separator with its newline, here and in the cuts below.
  const std::size_t split2 = result.out.find("==\n", split + 3);
  ASSERT_NE(split2, std::string::npos) << result.out << result.err;
  auto ports = LsofParser::parse(result.out.substr(0, split));
  auto details = PSDetailParser::parse(result.out.substr(split + 3, split2 - split - 3));
  const std::int64_t uid = std::stoll(result.out.substr(split2 + 3));
  // The shell's pid 1 stands in for the own process, so the server, with another pid, may be
  // stopped.
  auto owners = PortOwner::build(ports, details, uid, 1);
  ASSERT_EQ(owners.size(), 1u) << result.out;
  const auto& owner = owners.front();
  EXPECT_EQ(owner.kind, OwnerKind::devServer);
  EXPECT_EQ(owner.friendly, "Python http.server");
  // The server is seconds old, so only its parent of 1 can make it a leftover; the last assertion
  // checks that parent directly.
  EXPECT_TRUE(owner.leftover);
  EXPECT_TRUE(owner.canStop);
  EXPECT_FALSE(owner.isPublic);
  ASSERT_TRUE(owner.commandLine);
  EXPECT_NE(owner.commandLine->find("-m http.server 0 --bind 127.0.0.1"), std::string::npos);
  EXPECT_EQ(details.at(owner.pid).ppid, 1);
}

}  // namespace
}  // namespace kelvo
