#include "AI/Usage/AgentScanner.h"

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <unistd.h>
#include <utime.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "AI/Usage/UsageScanner.h"
#include "support/TempDir.h"

namespace kelvo {
namespace {

// Wednesday 4 June 2025, 12:00 UTC; with Monday-first weeks the window starts on Thursday
// 29 May, 00:00.
const Date now = 1'749'038'400;
const Date windowStart = 1'748'476'800;
const calendar::Calendar utcMonday(calendar::TimeZone::utc(), 2, 1);
const std::int32_t deadPid = 0x3ffffff0;  // above any pid_max

// A home folder holding the tools' files. Every file is dated an hour before `now` unless a
// test dates it otherwise.
class Home {
 public:
  const std::string& path() const { return dir_.path(); }
  std::string file(const std::string& relative) const { return dir_.file(relative); }

  void write(const std::string& relative, const std::string& text, bool append = false,
             Date modified = now - 3600) const {
    const std::string full = file(relative);
    std::filesystem::create_directories(std::filesystem::path(full).parent_path());
    std::ofstream(full, append ? std::ios::app | std::ios::binary : std::ios::binary) << text;
    touch(relative, modified);
  }
  void touch(const std::string& relative, Date modified) const {
    struct utimbuf times {
      static_cast<time_t>(modified), static_cast<time_t>(modified)
    };
    ASSERT_EQ(utime(file(relative).c_str(), &times), 0) << relative;
  }
  AgentRoots roots() const { return AgentRoots{path(), {}}; }

 private:
  test::TempDir dir_;
};

std::string claude(const std::string& id, const std::string& request, int output,
                   const std::string& time = "2025-06-04T10:00:00Z") {
  std::string line = R"({"type":"assistant","timestamp":")" + time + R"(",)";
  if (!request.empty()) line += R"("requestId":")" + request + R"(",)";
  return line + R"("message":{"id":")" + id +
         R"(","model":"claude-sonnet-4-5","usage":{"input_tokens":100,"output_tokens":)" +
         std::to_string(output) +
         R"(,"cache_creation_input_tokens":5,"cache_read_input_tokens":7}}})"
         "\n";
}

std::string codexRow(int last, int total, const std::string& time = "2025-06-04T10:05:00Z") {
  return R"({"timestamp":")" + time +
         R"(","type":"event_msg","payload":{"type":"token_count","info":{"last_token_usage":{"input_tokens":)" +
         std::to_string(last) + R"(,"output_tokens":1},"total_token_usage":{"input_tokens":)" +
         std::to_string(total) +
         R"(}},"rate_limits":{"primary":{"used_percent":12,"window_minutes":300}}}})"
         "\n";
}

const std::string codexContext =
    R"({"type":"turn_context","payload":{"model":"gpt-5","cwd":"/cx"}})"
    "\n";

std::string copilotShutdown(int input) {
  return R"({"type":"session.shutdown","timestamp":"2025-06-04T11:00:00Z","data":{"modelMetrics":{"gpt-4.1":{"usage":{"inputTokens":)" +
         std::to_string(input) +
         R"(,"outputTokens":300,"cacheReadTokens":200}}}}})"
         "\n";
}

void openCodeDatabase(const std::string& path, const std::vector<std::string>& rows) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(db, "CREATE TABLE message (id TEXT, session_id TEXT, data TEXT)", nullptr,
                         nullptr, nullptr),
            SQLITE_OK);
  for (const auto& row : rows) {
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db, "INSERT INTO message VALUES (NULL, NULL, ?)", -1, &st, nullptr);
    sqlite3_bind_text(st, 1, row.c_str(), -1, SQLITE_TRANSIENT);
    ASSERT_EQ(sqlite3_step(st), SQLITE_DONE);
    sqlite3_finalize(st);
  }
  sqlite3_close(db);
}

std::string openCodeReply(const std::string& id, const std::string& session, Date created,
                          std::optional<Date> completed) {
  std::string time = R"("created":)" + std::to_string(static_cast<long long>(created));
  if (completed) time += R"(,"completed":)" + std::to_string(static_cast<long long>(*completed));
  return R"({"id":")" + id + R"(","sessionID":")" + session +
         R"(","role":"assistant","modelID":"o-model","path":{"cwd":"/oc"},"time":{)" + time +
         R"(},"tokens":{"input":10,"output":1,"cache":{"read":0,"write":0}}})";
}

// The whole corpus: every source at once.
void writeCorpus(const Home& home) {
  // Claude Code: a response streamed over three lines, one without a request id, one before
  // the window in a file that is itself inside it.
  home.write(".claude/projects/app/s1.jsonl", claude("m1", "r1", 10) + claude("m1", "r1", 120) +
                                                  claude("m1", "r1", 50) + claude("m2", "", 4) +
                                                  claude("m0", "r0", 9, "2025-05-20T10:00:00Z"));
  home.write(".claude/projects/app/old.jsonl", claude("m9", "r9", 1));
  home.touch(".claude/projects/app/old.jsonl", windowStart - 1);
  home.write(".claude/projects/app/.hidden.jsonl", claude("mh", "rh", 1));
  home.write(".claude/sessions/live.json",
             R"({"pid":)" + std::to_string(getpid()) + R"(,"sessionId":"live","status":"busy"})");
  home.write(".claude/sessions/dead.json",
             R"({"pid":)" + std::to_string(deadPid) + R"(,"sessionId":"dead","status":"idle"})");
  home.write(".claude/sessions/nopid.json", R"({"sessionId":"nopid","status":"waiting"})");
  home.write(".claude/sessions/junk.json", "{");
  home.write(".claude/sessions/notes.txt", "{}");
  home.write(".claude/sessions/huge.json",
             R"({"sessionId":"huge"})" + std::string(AgentScanner::statusFileSize - 20, ' '));
  home.write("Library/Application Support/Claude/plan-usage-history.json",
             R"({"samples":[{"t":1749034800,"u":{"fh":33,"sd":44}}]})");
  // Codex: a repeated row and a fork replaying its parent's rows before its own first turn.
  home.write(
      ".codex/sessions/2025/06/04/rollout-a.jsonl",
      R"({"type":"session_meta","payload":{"id":"cx1","cwd":"/cx"}})"
      "\n" +
          codexContext +
          R"({"timestamp":"2025-06-04T10:04:00Z","type":"event_msg","payload":{"type":"task_started"}})"
          "\n" +
          codexRow(10, 10) + codexRow(10, 10) + codexRow(5, 15));
  home.write(".codex/sessions/2025/06/04/rollout-fork.jsonl",
             R"({"type":"session_meta","payload":{"id":"cx2","forked_from_id":"cx1"}})"
             "\n" +
                 codexRow(10, 10) + codexRow(5, 15) + codexContext + codexRow(3, 18));
  // Copilot CLI: a session that shut down, resumed and shut down again.
  home.write(
      ".copilot/session-state/cp1/events.jsonl",
      R"({"type":"session.start","timestamp":"2025-06-04T09:00:00Z","data":{"context":{"cwd":"/cp"}}})"
      "\n"
      R"({"type":"assistant.turn_start","timestamp":"2025-06-04T09:30:00Z"})"
      "\n" +
          copilotShutdown(1200) +
          R"({"type":"session.resume","timestamp":"2025-06-04T11:10:00Z"})"
          "\n" +
          copilotShutdown(700));
  // OpenCode: one finished reply.
  openCodeDatabase(home.file(".local/share/opencode/opencode.db"),
                   {openCodeReply("oc1", "os1", now - 1500, now - 1000)});
  // Custom status files.
  home.write(
      "agents/builder.json",
      R"({"agent":"Builder","sessions":[{"id":"b1","state":"working"}],"limits":[{"used_percent":5}]})");
  home.write("agents/stale.json", R"({"agent":"Stale","sessions":[{"id":"s","state":"idle"}]})");
  home.touch("agents/stale.json", now - 86'400);
}

std::vector<std::string> models(const std::vector<UsageEntry>& usage) {
  std::vector<std::string> out;
  for (const auto& e : usage) {
    out.push_back(e.model + ":" + std::to_string(e.input) + "/" + std::to_string(e.output));
  }
  return out;
}

std::vector<std::string> sessions(const std::vector<AgentEvent>& events) {
  std::vector<std::string> out;
  for (const auto& e : events) {
    out.push_back(e.sessionID + "=" + (e.state ? std::string(toString(*e.state)) : e.event));
  }
  return out;
}

TEST(AgentScanner, WindowCoversTheWeekAndSixDaysBeforeToday) {
  EXPECT_EQ(AgentScanner::windowStart(now, utcMonday), windowStart);
  const Date sunday = now + 4 * 86'400;
  EXPECT_EQ(AgentScanner::windowStart(sunday, utcMonday), 1'748'822'400);  // that Monday
}

TEST(AgentScanner, ReadsEveryToolOfAHomeFolder) {
  Home home;
  writeCorpus(home);
  AgentScanner scanner(home.roots(), home.file("agents"));
  auto result = scanner.scan(now, utcMonday, true);

  // The streamed response counts once with its largest output; the Codex repeat and the
  // fork's replayed rows count nothing; the Copilot input leaves cached tokens out. Files
  // come in the order the folders list them, so the Codex entries are compared as a set.
  auto usage = models(result.usage);
  ASSERT_EQ(usage.size(), 8u);
  std::sort(usage.begin() + 2, usage.begin() + 5);
  EXPECT_EQ(usage,
            (std::vector<std::string>{"claude-sonnet-4-5:100/120", "claude-sonnet-4-5:100/4",
                                      "gpt-5:10/1", "gpt-5:3/1", "gpt-5:5/1", "gpt-4.1:1000/300",
                                      "gpt-4.1:500/300", "o-model:10/1"}));
  // The fork's last activity is two hours old: it gives no event. A scan promises no order
  // of its events (each tool's come in the order its folders list them), so they are
  // compared sorted.
  auto events = sessions(result.events);
  std::sort(events.begin(), events.end());
  EXPECT_EQ(events,
            (std::vector<std::string>{"Builder:b1=working", "codex:cx1=working", "copilot:cp1=end",
                                      "live=working", "nopid=waiting", "opencode:os1=done"}));
  EXPECT_EQ(result.liveIDs,
            (std::map<AgentSource, std::map<AgentVendor, std::set<std::string>>>{
                {AgentSource::sessionFile, {{AgentVendor::claudeCode, {"live", "nopid"}}}}}));
  ASSERT_EQ(result.limits.size(), 4u);
  EXPECT_EQ(result.limits[0].source, LimitReading::Source::desktopApp);
  EXPECT_EQ(result.limits[0].windows.size(), 2u);
  EXPECT_EQ(result.limits[1].vendor, AgentVendor::codex);
  EXPECT_EQ(result.limits[3].source, LimitReading::Source::custom);

  const SourceHealth& claudeHealth = result.health.at(AgentVendor::claudeCode);
  EXPECT_EQ(claudeHealth.seen, 5 + 4);  // five log lines, four session files read
  EXPECT_EQ(claudeHealth.understood, 5 + 3);
  EXPECT_EQ(claudeHealth.lastRead, now);
  EXPECT_EQ(result.health.at(AgentVendor::codex).understood, 11);
  EXPECT_EQ(result.health.at(AgentVendor::copilot).understood, 5);
  EXPECT_EQ(result.health.at(AgentVendor::openCode).understood, 1);
  EXPECT_EQ(result.health.count(AgentVendor::cursor), 0u);

  // The watched folders are the existing ones.
  auto watched = scanner.watchRoots();
  EXPECT_EQ(watched.front(), home.file(".claude/projects"));
  EXPECT_EQ(watched.back(), home.file("agents"));
  EXPECT_EQ(watched.size(), 7u);

  // The summary of the same corpus through a second scanner of the same home.
  UsageScanner usageScanner(home.roots());
  auto summary = usageScanner.summary(now, utcMonday);
  EXPECT_EQ(summary.today.outputTokens, 120 + 4 + 3 + 300 + 300 + 1);
  EXPECT_EQ(summary.daily[6], summary.today.tokens);
  EXPECT_TRUE(usageScanner.hasClaude());
  EXPECT_TRUE(usageScanner.hasCodex());
}

TEST(AgentScanner, MissingToolsGiveNothingAndNoHealth) {
  Home home;
  AgentScanner scanner(home.roots());
  auto result = scanner.scan(now, utcMonday, true);
  EXPECT_TRUE(result.usage.empty());
  EXPECT_TRUE(result.events.empty());
  EXPECT_TRUE(result.health.empty());
  EXPECT_EQ(result.liveIDs.at(AgentSource::sessionFile).at(AgentVendor::claudeCode),
            std::set<std::string>{});
  scanner.setEnabled({});
  EXPECT_TRUE(scanner.scan(now, utcMonday, true).liveIDs.empty());
  EXPECT_TRUE(scanner.watchRoots().empty());

  auto folders = UsageScanner::forFolders(home.file("claude"), home.file("codex"));
  EXPECT_FALSE(folders.hasClaude());
  std::filesystem::create_directories(home.file("claude"));
  EXPECT_TRUE(folders.hasClaude());
  EXPECT_FALSE(folders.hasCodex());
  EXPECT_EQ(folders.scanner()->roots().home, "/nonexistent-kelvo-home");
}

TEST(AgentScanner, StatusFileSizesAndAges) {
  Home home;
  const std::string a = R"({"sessionId":"a"})";
  const std::string b = R"({"sessionId":"b"})";
  home.write(".claude/sessions/a.json",
             a + std::string(AgentScanner::statusFileSize - 1 - a.size(), ' '));
  home.write(".claude/sessions/b.json",
             b + std::string(AgentScanner::statusFileSize - b.size(), ' '));
  home.write("agents/fresh.json", R"({"agent":"A","sessions":[{"id":"1","state":"done"}]})");
  home.touch("agents/fresh.json", now - 86'399);
  AgentScanner scanner(home.roots(), home.file("agents"));
  scanner.setEnabled({});
  // Custom files are read whatever the enabled set holds.
  EXPECT_EQ(sessions(scanner.scan(now, utcMonday, true).events),
            (std::vector<std::string>{"A:1=done"}));
  scanner.setEnabled({AgentVendor::claudeCode});
  auto result = scanner.scan(now, utcMonday, true);
  EXPECT_EQ(sessions(result.events), (std::vector<std::string>{"a=status:", "A:1=done"}));
  EXPECT_EQ(result.health.at(AgentVendor::claudeCode).seen, 1);
}

TEST(AgentScanner, OpenCodeSessionsWorkOrFinishByTheirLatestReply) {
  struct Case {
    Date created;
    std::optional<Date> completed;
    std::optional<std::string> event;
  };
  const Case cases[] = {
      {now - 29 * 60, std::nullopt, "opencode:s=working"},
      {now - 31 * 60, std::nullopt, std::nullopt},
      {now - 40 * 60, now - 19 * 60, "opencode:s=done"},
      {now - 40 * 60, now - 20 * 60, std::nullopt},
  };
  for (const auto& c : cases) {
    Home home;
    openCodeDatabase(home.file(".local/share/opencode/opencode.db"),
                     {openCodeReply("early", "s", now - 50 * 60, now - 45 * 60),
                      openCodeReply("late", "s", c.created, c.completed)});
    AgentScanner scanner(home.roots());
    auto events = sessions(scanner.scan(now, utcMonday, true).events);
    EXPECT_EQ(events, c.event ? std::vector<std::string>{*c.event} : std::vector<std::string>{})
        << c.created;
  }
}

TEST(AgentScanner, FollowsLogsFromScanToScan) {
  Home home;
  const std::string log = ".claude/projects/app/s.jsonl";
  home.write(log, claude("a", "r", 1));
  AgentScanner scanner(home.roots());
  auto scanUsage = [&](bool claudeUsage = true) {
    return models(scanner.scan(now, utcMonday, claudeUsage).usage);
  };
  const std::string a1 = "claude-sonnet-4-5:100/1";
  EXPECT_EQ(scanUsage(), (std::vector<std::string>{a1}));

  // An appended line, then a partial last line that is completed later.
  const std::string b = claude("b", "r", 2);
  home.write(log, b + claude("c", "r", 3).substr(0, 30), true);
  EXPECT_EQ(scanUsage().size(), 2u);
  home.write(log, claude("c", "r", 3).substr(30), true);
  EXPECT_EQ(scanUsage().size(), 3u);
  EXPECT_EQ(scanner.fileStateCount(), 1u);

  // Scanning without Claude usage keeps the state; the next full scan reads on from there.
  EXPECT_TRUE(scanUsage(false).empty());
  EXPECT_EQ(scanner.fileStateCount(), 1u);
  home.write(log, claude("d", "r", 4), true);
  EXPECT_EQ(scanUsage().size(), 4u);

  // Truncated: read again from the start.
  home.write(log, claude("e", "r", 5));
  EXPECT_EQ(scanUsage(), (std::vector<std::string>{"claude-sonnet-4-5:100/5"}));

  // Replaced under the same path, same size and (forced) the same inode: the head tells.
  const std::string replacement = claude("f", "r", 6);
  ASSERT_EQ(replacement.size(), claude("e", "r", 5).size());
  {
    std::fstream same(home.file(log), std::ios::in | std::ios::out | std::ios::binary);
    same << replacement;
  }
  home.touch(log, now - 1800);
  EXPECT_EQ(scanUsage(), (std::vector<std::string>{"claude-sonnet-4-5:100/6"}));

  // Out of the window: the state is dropped, and the file is read whole when it returns.
  home.touch(log, windowStart - 10);
  EXPECT_TRUE(scanUsage().empty());
  EXPECT_EQ(scanner.fileStateCount(), 0u);
  home.touch(log, now - 60);
  EXPECT_EQ(scanUsage().size(), 1u);

  // Disabled, the state goes; enabled again, everything is read anew.
  scanner.setEnabled({AgentVendor::codex});
  EXPECT_TRUE(scanUsage().empty());
  EXPECT_EQ(scanner.fileStateCount(), 0u);
  scanner.setEnabled({AgentVendor::claudeCode});
  EXPECT_EQ(scanUsage().size(), 1u);
}

TEST(AgentScanner, CopilotDisabledAndEnabledAgainReadsFromTheStart) {
  Home home;
  home.write(".copilot/session-state/cp/events.jsonl", copilotShutdown(1200));
  AgentScanner scanner(home.roots());
  EXPECT_EQ(scanner.scan(now, utcMonday, true).usage.size(), 1u);
  scanner.setEnabled({AgentVendor::claudeCode});
  EXPECT_TRUE(scanner.scan(now, utcMonday, true).usage.empty());
  scanner.setEnabled({AgentVendor::copilot});
  auto again = scanner.scan(now, utcMonday, true);
  ASSERT_EQ(again.usage.size(), 1u);
  EXPECT_EQ(again.health.at(AgentVendor::copilot).seen, 1);
}

}  // namespace
}  // namespace kelvo
