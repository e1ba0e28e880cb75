/*
 * Drives LogFiles against real files in a temporary folder, which the tests write, extend and
 * rewrite between reads. Each read carries on from the FileState kept for that path, so the order
 * of writes and reads is what is being tested. The cases cover partial lines, streamed responses,
 * replaced files, overlong lines, and the counting rules for Codex and Copilot. The last test sets
 * the fields of a FileState by hand to check when it reports activity.
 */
#include "AI/Usage/LogFiles.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "support/TempDir.h"

namespace kelvo {
namespace {

using test::TempDir;
// Passed to each read in place of the system time, so read times and age limits can be checked to
// the second.
const Date clock = 1'800'000'000;

// Binary mode keeps a line feed at one byte, so offsets match the text on every platform. The
// stream closes on return, which puts the bytes in the file before the next read. Without append
// the file is emptied and rewritten under its path, not deleted first.
void write(const std::string& path, const std::string& text, bool append = false) {
  std::ofstream out(path,
                    append ? std::ios::app | std::ios::binary : std::ios::trunc | std::ios::binary);
  out << text;
}

// Gives one response without a line feed; callers add it, or leave it out to test an unfinished
// line. Its usage key is the message id and request joined by a colon, "m1:r" by default.
std::string claude(const std::string& id, int output, const std::string& request = "r") {
  return R"({"type":"assistant","requestId":")" + request +
         R"(","timestamp":"2025-06-01T10:00:00Z","message":{"id":")" + id +
         R"(","model":"claude-x","usage":{"input_tokens":1,"output_tokens":)" +
         std::to_string(output) + "}}}";
}

// Keeps the order and any repeats, so a comparison also catches a record that is doubled or out of
// place.
std::vector<std::string> keys(const FileState& state) {
  std::vector<std::string> result;
  for (const auto& u : state.usage) result.push_back(u.key);
  return result;
}

TEST(LogFiles, FollowsAppendedCompleteAndPartialLines) {
  TempDir dir;
  const std::string path = dir.file("a.jsonl");
  LogFiles files;
  // A finished last line without its line feed is read once; a cut one waits.
  write(path, R"({"type":"user","x":1})"
              "\n" +
                  claude("m1", 5));
  const FileState* state = &files.read(path, AgentVendor::claudeCode, clock);
  EXPECT_EQ(keys(*state), (std::vector<std::string>{"m1:r"}));
  // The offset reaches the end of the file even though the last line has no line feed. The user
  // line yields no usage and is not counted as seen either.
  EXPECT_EQ(state->offset, static_cast<std::int64_t>(std::filesystem::file_size(path)));
  EXPECT_EQ(state->health.seen, 1);
  EXPECT_EQ(state->health.lastRead, clock);

  const std::string second = claude("m2", 6);
  // The line feed closes m1's line, which was already taken and must not count again. The 20 bytes
  // after it are cut JSON, so m2 has to wait for the rest.
  write(path, "\n" + second.substr(0, 20), true);
  state = &files.read(path, AgentVendor::claudeCode, clock);
  EXPECT_EQ(state->usage.size(), 1u);
  const auto before = state->offset;
  write(path, second.substr(20) + "\n" + claude("m3", 7) + "\n", true);
  state = &files.read(path, AgentVendor::claudeCode, clock);
  EXPECT_EQ(keys(*state), (std::vector<std::string>{"m1:r", "m2:r", "m3:r"}));
  EXPECT_GT(state->offset, before);
  // Counts m1, m2 and m3 once each, although m1 was read before its line feed and m2 arrived in
  // two pieces.
  EXPECT_EQ(state->health.understood, 3);
  // Nothing new: nothing changes but the time of the read.
  state = &files.read(path, AgentVendor::claudeCode, clock + 5);
  EXPECT_EQ(state->usage.size(), 3u);
  EXPECT_EQ(state->health.lastRead, clock + 5);
}

TEST(LogFiles, FoldsTheAdjacentLinesOfOneResponse) {
  TempDir dir;
  const std::string path = dir.file("a.jsonl");
  LogFiles files;
  // A streamed response: its run of lines is one record holding the largest output, of
  // equals the later line; the same key met again after another is a record of its own.
  std::string tie = claude("m1", 7);
  // Same output as the line before but an input of 2, so the record shows which of two equal lines
  // was kept. The 16 is the length of the replaced text.
  tie.replace(tie.find(R"("input_tokens":1)"), 16, R"("input_tokens":2)");
  write(path, claude("m1", 5) + "\n" + claude("m1", 7) + "\n" + tie + "\n" + claude("m1", 6) +
                  "\n" + claude("m2", 1) + "\n" + claude("m1", 3) + "\n");
  const FileState* state = &files.read(path, AgentVendor::claudeCode, clock);
  // Six lines become three records: outputs 5, 7, 7 and 6 fold into the first. Folding joins
  // neighbours only, so m1 after m2 starts anew. The health count still takes in all six lines.
  EXPECT_EQ(keys(*state), (std::vector<std::string>{"m1:r", "m2:r", "m1:r"}));
  EXPECT_EQ(state->usage[0].entry.output, 7);
  EXPECT_EQ(state->usage[0].entry.input, 2);
  EXPECT_EQ(state->health.understood, 6);
  // The run goes on in the next read.
  write(path, claude("m1", 9) + "\n" + claude("m1", 4, "other") + "\n", true);
  state = &files.read(path, AgentVendor::claudeCode, clock);
  EXPECT_EQ(keys(*state), (std::vector<std::string>{"m1:r", "m2:r", "m1:r", "m1:other"}));
  // The last record held 3 from the earlier read and grows to 9, so the run must survive between
  // reads. The line with another request id has a different key and does not fold into it.
  EXPECT_EQ(state->usage[2].entry.output, 9);
}

TEST(LogFiles, StartsOverWhenTheFileShrinksOrIsReplacedInPlace) {
  TempDir dir;
  const std::string path = dir.file("a.jsonl");
  LogFiles files;
  write(path, claude("m1", 5) + "\n" + claude("m2", 5) + "\n");
  // This read matters although its result is dropped: it sets the offset that the shorter file
  // then falls below.
  files.read(path, AgentVendor::claudeCode, clock);
  write(path, claude("t1", 5) + "\n");
  EXPECT_EQ(keys(files.read(path, AgentVendor::claudeCode, clock)),
            (std::vector<std::string>{"t1:r"}));

  // Rewritten under the same inode and grown past the old offset: the head differs, so the
  // file is read from its start, not from the middle of a line.
  write(path, claude("n1", 5) + "\n" + claude("n2", 5) + "\n" + claude("n3", 5) + "\n");
  // By size alone this looks like an append, from one line to three. Carrying on from the old
  // offset would lose n1 and keep t1.
  EXPECT_EQ(keys(files.read(path, AgentVendor::claudeCode, clock)),
            (std::vector<std::string>{"n1:r", "n2:r", "n3:r"}));
}

TEST(LogFiles, PassesOverTheWholeOfAnOverlongLine) {
  TempDir dir;
  const std::string path = dir.file("long.jsonl");
  // The junk ends where a read chunk ends, so what follows it on the same line starts a
  // chunk; it is still part of the overlong line, whether read in one go or across reads.
  const std::size_t junk = 9 * FileState::readChunk;
  // The test proves something only if the junk exceeds the limit, so a change to either constant
  // has to fail here.
  ASSERT_GT(junk, FileState::longestLine);
  // Five bytes short of the chunk boundary, so the first read ends inside the line. The next write
  // supplies them and puts the hidden response at the start of a chunk.
  write(path, std::string(junk - 5, 'x'));
  LogFiles files;
  EXPECT_TRUE(files.read(path, AgentVendor::claudeCode, clock).usage.empty());
  write(path, "xxxxx" + claude("hidden", 1) + "\n" + claude("after", 2) + "\n", true);
  EXPECT_EQ(keys(files.read(path, AgentVendor::claudeCode, clock)),
            (std::vector<std::string>{"after:r"}));

  // A fresh reader has no state from earlier reads and takes the same file in one go; both ways
  // must agree.
  LogFiles whole;
  EXPECT_EQ(keys(whole.read(path, AgentVendor::claudeCode, clock)),
            (std::vector<std::string>{"after:r"}));
}

TEST(LogFiles, CodexCountsEachResponseOnce) {
  TempDir dir;
  const std::string path = dir.file("rollout.jsonl");
  // Leaves the running total out when none is given, as the two kinds of row are counted
  // differently.
  auto row = [](int last, std::optional<int> total) {
    std::string info = R"("last_token_usage":{"input_tokens":)" + std::to_string(last) + "}";
    if (total) info += R"(,"total_token_usage":{"input_tokens":)" + std::to_string(*total) + "}";
    return R"({"timestamp":"2025-06-01T10:00:00Z","type":"event_msg","payload":{"type":"token_count","info":{)" +
           info + "}}}\n";
  };
  const std::string context = R"({"type":"turn_context","payload":{"model":"gpt-5"}})"
                              "\n";
  // Seven rows give six records. Without a total, equal rows count each time, so both tens stay.
  // With one, a row repeating the total just before it is dropped: the second 7 at 100 goes, but
  // the last counts again because 103 came between.
  write(path, context + row(10, std::nullopt) + row(10, std::nullopt) + row(5, std::nullopt) +
                  row(7, 100) + row(7, 100) + row(3, 103) + row(7, 100));
  LogFiles files;
  const FileState& state = files.read(path, AgentVendor::codex, clock);
  EXPECT_EQ(keys(state), (std::vector<std::string>{path + "#1", path + "#2", path + "#3",
                                                   path + "#4", path + "#5", path + "#6"}));
  EXPECT_EQ(state.usage[0].entry.model, "gpt-5");
  EXPECT_EQ(state.usage[4].entry.input, 3);

  // A fork replays its parent's rows before its own first turn; only what follows counts.
  const std::string fork = dir.file("fork.jsonl");
  // The user message does not end the replay; the turn context does. The row at total 30 after it
  // is still dropped because the skipped rows set the last total, which leaves only the 4 at 34.
  // Numbering starts with that first counted row.
  write(fork, R"({"type":"session_meta","payload":{"id":"f","forked_from_id":"p"}})"
              "\n" +
                  row(10, 10) +
                  R"({"type":"event_msg","payload":{"type":"user_message"}})"
                  "\n" +
                  row(20, 30) + context + row(20, 30) + row(4, 34));
  const FileState& forked = files.read(fork, AgentVendor::codex, clock);
  ASSERT_EQ(keys(forked), (std::vector<std::string>{fork + "#1"}));
  EXPECT_EQ(forked.usage[0].entry.input, 4);
  EXPECT_FALSE(forked.subagent);
}

TEST(LogFiles, CopilotSessionsResumeAndShutDownAgain) {
  TempDir dir;
  // The session id is taken from the folder, since the file name is events.jsonl.
  std::filesystem::create_directories(dir.file("X"));
  const std::string path = dir.file("X/events.jsonl");
  const std::string shutdown =
      R"({"type":"session.shutdown","ts":1748772000,"data":{"modelMetrics":{"a":{"inputTokens":1200,"outputTokens":300},"b":{"outputTokens":1}}}})"
      "\n";
  write(path, "not json\n" + shutdown);
  LogFiles files;
  const FileState* state = &files.read(path, AgentVendor::copilot, clock);
  EXPECT_EQ(state->sessionID, "X");
  EXPECT_TRUE(state->ended);
  // A line that is not JSON counts as seen but not as understood, so the gap between the two
  // figures shows unreadable lines.
  EXPECT_EQ(state->health.seen, 2);
  EXPECT_EQ(state->health.understood, 1);
  EXPECT_EQ(keys(*state), (std::vector<std::string>{path + "#shutdown0", path + "#shutdown1"}));

  write(path,
        R"({"type":"session.resume","ts":1748772100})"
        "\n"
        R"({"type":"assistant.turn_start","ts":1748772200})"
        "\n",
        true);
  state = &files.read(path, AgentVendor::copilot, clock);
  // The later lines reopen the session, so ended is not final and can change back on any read.
  EXPECT_FALSE(state->ended);
  write(path, shutdown, true);
  state = &files.read(path, AgentVendor::copilot, clock);
  EXPECT_TRUE(state->ended);
  // The second shutdown repeats the first word for word and still counts. Its own number in the
  // key keeps it from clashing with the first, and the last digit tells its models apart.
  EXPECT_EQ(keys(*state), (std::vector<std::string>{path + "#shutdown0", path + "#shutdown1",
                                                    path + "#shutdown2.0", path + "#shutdown2.1"}));
  auto event = state->activityEvent(clock);
  ASSERT_TRUE(event);
  EXPECT_EQ(event->sessionID, "copilot:X");
  EXPECT_EQ(event->event, "end");
  // The closing shutdown carries an older time than the turn start, and the event keeps the later
  // one, 1748772200. It is still reported although the clock is far past the 1200 seconds that
  // silence an idle session below.
  EXPECT_EQ(event->date, 1748772200);
}

TEST(FileState, ActivityFollowsTurnsAndAge) {
  // No file is read here; the test sets the fields that a read would fill. A state without any
  // event reports nothing.
  FileState state(AgentVendor::codex, "/logs/r.jsonl");
  EXPECT_EQ(state.activityEvent(clock), std::nullopt);
  // Finished work is reported for less than 1200 seconds: 1199 still counts, 1200 does not. With
  // no session id set, the file name stands in.
  state.lastEvent = clock - 1199;
  auto done = state.activityEvent(clock);
  ASSERT_TRUE(done);
  EXPECT_EQ(done->state, AgentState::done);
  EXPECT_EQ(done->sessionID, "codex:r.jsonl");
  state.lastEvent = clock - 1200;
  EXPECT_EQ(state.activityEvent(clock), std::nullopt);
  // An open turn counts as work though it began 5000 seconds ago, because the file changed 10
  // seconds ago. The event takes that change as its date.
  state.turnStarted = clock - 5000;
  state.modified = clock - 10;
  auto working = state.activityEvent(clock);
  ASSERT_TRUE(working);
  EXPECT_EQ(working->state, AgentState::working);
  EXPECT_EQ(working->date, clock - 10);
  // A subagent stays silent even while a turn is open.
  state.subagent = true;
  EXPECT_EQ(state.activityEvent(clock), std::nullopt);
  // A Claude Code log reports no activity from here, even with an event at this very second.
  FileState claudeState(AgentVendor::claudeCode, "/c.jsonl");
  claudeState.lastEvent = clock;
  EXPECT_EQ(claudeState.activityEvent(clock), std::nullopt);
}

}  // namespace
}  // namespace kelvo
