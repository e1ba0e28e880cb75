/*
 * Checks the reading of two command line tools: lsof for listening sockets and ps for the
 * processes behind them. Fixed texts pin the parsing rules first, including lines that must be
 * dropped. Two further tests then start real processes, run the tools with the very arguments the
 * parsers supply and compare the result with what is known of those processes. They need python3,
 * bash, lsof and ps on the machine, and each stops the processes it started.
 */
#include "Health/ListeningPorts.h"

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "support/Subprocess.h"

namespace kelvo {

// It stands outside the unnamed namespace, beside ListeningPort, where GoogleTest finds it by the
// argument's type and prints readable values on failure.
void PrintTo(const ListeningPort& p, std::ostream* out) {
  *out << p.pid << " " << p.command << " uid " << p.uid << " " << p.address << ":" << p.port;
}

namespace {

using Ports = std::vector<ListeningPort>;

TEST(ListeningPortsTest, ReadsTheOpenFilesList) {
  struct Case {
    const char* name;
    std::string text;
    Ports expected;
  };
  // The first letter of a line names its field: p pid, c command, u uid, n address and port. Other
  // fields, such as f, are ignored. A process gets one entry per port, so "*:3000" and
  // "[::1]:3000" become one, with the public address kept whichever came first. A p line starts
  // afresh, with -1 for a uid not read; if its pid is unreadable or negative, the sockets after it
  // are dropped and not credited to the process before.
  const Case cases[] = {
      {"one process over two families",
       "p812\ncnode\nu501\nf23\nn*:3000\nf24\nn[::1]:3000\nn127.0.0.1:5173\n",
       {{812, "node", 501, 3000, "*"}, {812, "node", 501, 5173, "127.0.0.1"}}},
      {"a later public socket wins over a loopback one that came first",
       "p900\ncpostgres\nu70\nn127.0.0.1:5432\nn*:5432\nn[::1]:5432\n"
       "p901\ncpy\nu70\nn[::1]:8000\nn[fe80::1]:8000\n",
       {{900, "postgres", 70, 5432, "*"}, {901, "py", 70, 8000, "fe80::1"}}},
      {"a p line resets command and uid", "p1\ncfirst\nu5\np2\nn*:80\n", {{2, "", -1, 80, "*"}}},
      {"sorted by port, ties in the tool's order",
       "p30\ncc\nn*:9000\np10\nca\nn*:22\np20\ncb\nn*:9000\n",
       {{10, "a", -1, 22, "*"}, {30, "c", -1, 9000, "*"}, {20, "b", -1, 9000, "*"}}},
      {"names that do not read", "p5\ncx\nn*:web\nnfoo\nn*:\nn:7\n", {{5, "x", -1, 7, ""}}},
      {"signs on the pid, unreadable uid", "p+6\nuabc\nn*:1\np-7\nn*:2\n", {{6, "", -1, 1, "*"}}},
      {"sockets without a readable pid are dropped",
       "n*:1\npxyz\nn*:2\np\nn*:3\np8\nn*:4\n",
       {{8, "", -1, 4, "*"}}},
      {"nothing", "", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(LsofParser::parse(c.text), c.expected) << c.name;
  // The last argument asks for exactly the fields the parser reads. With -nP lsof prints numbers;
  // a service name in place of the port, as in "*:web" above, would not parse.
  EXPECT_EQ(LsofParser::arguments(),
            (std::vector<std::string>{"-iTCP", "-sTCP:LISTEN", "-nP", "-F", "pcun"}));
}

TEST(ListeningPortsTest, WhichAddressesArePublic) {
  for (const char* local : {"127.0.0.1", "127.0.0.2", "::1", "localhost"}) {
    EXPECT_FALSE((ListeningPort{1, "x", 0, 80, local}).isPublic()) << local;
  }
  // Public means anything but loopback. An address of a private network counts too, since other
  // machines on that network can reach it.
  for (const char* open : {"*", "0.0.0.0", "192.168.1.20", "::"}) {
    EXPECT_TRUE((ListeningPort{1, "x", 0, 80, open}).isPublic()) << open;
  }
}

TEST(ListeningPortsTest, ReadsProcessDetails) {
  // The time 01:02:03 is 3600 + 120 + 3 = 3723 seconds. A line with an unreadable pid or time, or
  // without a command, is dropped alone. Process 815 appears twice and the later line replaces the
  // earlier one.
  const std::string text =
      "  812     1   501    01:02:03 node /Users/me/app/server.js --port 3000\n"
      "  813     1   501    bad node\n"
      "  814     1   501 05:07\n"
      "x 1 501 05:07 y\n"
      "  815   812     0 2-03:04:05 /usr/sbin/a  b\n"
      "  815   812     0 42 replaced\n";
  auto details = PSDetailParser::parse(text);
  ASSERT_EQ(details.size(), 2u);
  EXPECT_EQ(details.at(812),
            (ProcessDetail{812, 1, 501, 3723, "node /Users/me/app/server.js --port 3000"}));
  EXPECT_EQ(details.at(815), (ProcessDetail{815, 812, 0, 42, "replaced"}));
  EXPECT_TRUE(PSDetailParser::parse("").empty());
  EXPECT_EQ(PSDetailParser::arguments({12, 345}),
            (std::vector<std::string>{"-o", "pid=,ppid=,uid=,etime=,command=", "-p", "12,345"}));
  // An empty list still yields the value after -p, so the number of arguments stays the same.
  EXPECT_EQ(PSDetailParser::arguments({}),
            (std::vector<std::string>{"-o", "pid=,ppid=,uid=,etime=,command=", "-p", ""}));
}

TEST(ListeningPortsTest, ElapsedSeconds) {
  struct Case {
    const char* text;
    std::optional<double> expected;
  };
  // Pieces between colons are read in base 60 from left to right, with any days before the dash
  // added: 2-03:04:05 is 172800 + 10800 + 240 + 5 = 183845. There is no limit of three pieces, so
  // 1:1:1:1 is 216000 + 3600 + 60 + 1 = 219661. Empty pieces are tolerated as long as one number
  // remains: "::5" is 5, but ":" is nothing.
  const Case cases[] = {
      {"05:07", 307},
      {"01:00:00", 3600},
      {"2-03:04:05", 183845},
      {"42", 42},
      {"1:1:1:1", 219661},
      {"1-00:00:00", 86400},
      {"::5", 5},
      {"", std::nullopt},
      {"-05:00", std::nullopt},
      {"3-", std::nullopt},
      {"aa:bb", std::nullopt},
      {"1-2-3", std::nullopt},
      {":", std::nullopt},
      // Nine pieces of the largest double overflow: more than a double holds.
      {"1e308:1e308:1e308:1e308:1e308:1e308:1e308:1e308:1e308", std::nullopt},
  };
  for (const auto& c : cases)
    EXPECT_EQ(PSDetailParser::elapsedSeconds(c.text), c.expected) << c.text;
}

// Reads what the child prints up to the first line feed, waiting at most ten seconds.
std::string firstLine(int fd) {
  std::string line;
  char c = 0;
  // Reading byte by byte takes nothing beyond the line feed. A timeout, an error or the end of the
  // output stops the loop too, and the caller gets what has arrived so far, possibly an empty
  // text.
  while (line.find('\n') == std::string::npos) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 10000) <= 0 || ::read(fd, &c, 1) != 1) break;
    line += c;
  }
  if (!line.empty() && line.back() == '\n') line.pop_back();
  return line;
}

// Ties a listening python3 process to a scope: the constructor returns once the script has printed
// its port, and the destructor kills and reaps the process. Scripts must print the port only after
// listen(), so that a known port means the socket can already be listed.
struct Listener {
  pid_t pid = -1;
  std::int64_t port = 0;
  explicit Listener(const std::string& script) {
    int fds[2];
    EXPECT_EQ(::pipe(fds), 0);
    // The script prints into the write end of the pipe. The parent closes its own copy right
    // after, or it would not see the end of the output if the script died early.
    pid = test::spawn({"python3", "-c", script}, {}, -1, fds[1]);
    ::close(fds[1]);
    // The leading zero turns missing output into port 0, which the test checks for. Without it
    // stoll would throw on the empty text, and as the constructor had not finished, the destructor
    // would not run to stop the process.
    port = std::stoll("0" + firstLine(fds[0]));
    ::close(fds[0]);
  }
  ~Listener() {
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
  }
};

TEST(ListeningPortsTest, ReadsThisMachinesListeners) {
  // 127.0.0.1 and 0.0.0.0 cannot share a port on Linux, so the second process takes its port
  // on ::1 first and then on every IPv4 interface: the loopback line comes first in the list.
  // The port free on ::1 may be another process's on IPv4 (tests run side by side), so the
  // pair is taken again on another port until both sides are had.
  Listener local(
      "import socket,sys,time\n"
      "s=socket.socket(); s.bind(('127.0.0.1',0)); s.listen()\n"
      "print(s.getsockname()[1], flush=True); time.sleep(60)\n");
  // IPV6_V6ONLY keeps the first socket to IPv6, leaving the IPv4 side of the port for the second.
  // Both are closed after a failed attempt, so the next one starts with a new port.
  Listener both(
      "import socket,sys,time\n"
      "for _ in range(100):\n"
      "  a=socket.socket(socket.AF_INET6)\n"
      "  a.setsockopt(socket.IPPROTO_IPV6, socket.IPV6_V6ONLY, 1)\n"
      "  a.bind(('::1',0)); a.listen(); port=a.getsockname()[1]\n"
      "  b=socket.socket()\n"
      "  try:\n"
      "    b.bind(('0.0.0.0',port)); b.listen(); break\n"
      "  except OSError:\n"
      "    a.close(); b.close()\n"
      "print(port, flush=True); time.sleep(60)\n");
  ASSERT_GT(local.port, 0);
  ASSERT_GT(both.port, 0);

  std::vector<std::string> argv{"lsof"};
  for (const auto& argument : LsofParser::arguments()) argv.push_back(argument);
  auto listing = test::run(argv);
  ASSERT_FALSE(listing.out.empty()) << listing.err;
  Ports ours;
  for (const auto& entry : LsofParser::parse(listing.out)) {
    // Other programs on the machine may be listening as well, so only the two processes started
    // here are compared.
    if (entry.pid == local.pid || entry.pid == both.pid) ours.push_back(entry);
  }
  const auto uid = static_cast<std::int64_t>(::getuid());
  // The second process holds two sockets on one port but is expected once, with "*", because its
  // public socket wins over the one on ::1.
  Ports expected{{local.pid, "python3", uid, local.port, "127.0.0.1"},
                 {both.pid, "python3", uid, both.port, "*"}};
  // The system picks the ports, while the parser sorts by port, so the expected order is known
  // only now.
  if (both.port < local.port) std::swap(expected[0], expected[1]);
  EXPECT_EQ(ours, expected) << listing.out;
  ASSERT_EQ(ours.size(), 2u);
  // One entry is loopback and the other public. Comparing them with each other holds in either
  // order.
  EXPECT_NE(ours[0].isPublic(), ours[1].isPublic());
}

TEST(ListeningPortsTest, ReadsAWholeCommandLineFromTheTool) {
  // argv[0] holds spaces: the command column is the rest of the line, taken whole.
  pid_t child = test::spawn({"bash", "-c", "exec -a 'my sleeper --x 1' sleep 60"}, {}, -1, -1);
  // The test asks for its own process too, as its pid is what the child must show as its parent.
  const auto self = static_cast<std::int32_t>(::getpid());
  std::vector<std::string> argv{"ps"};
  for (const auto& argument : PSDetailParser::arguments({child, self})) argv.push_back(argument);
  test::RunOptions options;
  options.environment = {{"LC_ALL", "C"}};
  std::unordered_map<std::int32_t, ProcessDetail> details;
  // Until exec has run, the child still shows the command line of bash. The loop asks up to 100
  // times with 20 ms between, about two seconds plus the time ps takes.
  for (int attempt = 0; attempt < 100; ++attempt) {
    details = PSDetailParser::parse(test::run(argv, options).out);
    if (details.contains(child) && details.at(child).commandLine.starts_with("my")) break;
    ::usleep(20000);
  }
  ::kill(child, SIGKILL);
  ::waitpid(child, nullptr, 0);
  // The child has been killed and reaped before this point, so a failing ASSERT cannot leave it
  // running.
  ASSERT_TRUE(details.contains(child));
  ASSERT_TRUE(details.contains(self));
  const auto& detail = details.at(child);
  // The tool joins the arguments with spaces: the replaced name, itself holding spaces, and then
  // the 60 given to sleep.
  EXPECT_EQ(detail.commandLine, "my sleeper --x 1 60");
  EXPECT_EQ(detail.ppid, self);
  EXPECT_EQ(detail.uid, static_cast<std::int64_t>(::getuid()));
  EXPECT_GE(detail.elapsed, 0);
  // The child sleeps for 60 seconds, so a larger value would mean that the time was misread.
  EXPECT_LT(detail.elapsed, 60);
}

}  // namespace
}  // namespace kelvo
