// The fast ways of reading Claude Code usage (lines skimmed for the few members that matter,
// files read on several threads, adjacent lines of one response folded, the previous scan's
// list handed back) against the plain way: every line parsed whole, files read one by one,
// every record kept, the choice made afresh.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>

#include "AI/Usage/AgentScanner.h"
#include "AI/Usage/UsageParsers.h"
#include "AI/Usage/UsageScanner.h"
#include "Platform/Directory.h"
#include "support/TempDir.h"

namespace kelvo {
namespace {

const Date nowUsageScanDifferential = 1'749'078'000;  // Wednesday 4 June 2025, 23:00 UTC
const calendar::Calendar utcMondayUsageScanDifferential(calendar::TimeZone::utc(), 2, 1);

// A key made up for a line without a message id is random, so two parses of such a line
// agree on everything but that part.
bool sameKey(const std::string& a, const std::string& b) {
  auto random = [](const std::string& key) { return key.size() >= 37 && key[36] == ':'; };
  return a == b || (random(a) && random(b) && a.substr(36) == b.substr(36));
}

void expectSameParse(std::string_view line) {
  auto fast = ClaudeUsageParser::parse(line);
  auto plain = ClaudeUsageParser::parsePlain(line);
  ASSERT_EQ(fast.has_value(), plain.has_value()) << line;
  if (!fast) return;
  EXPECT_EQ(fast->entry, plain->entry) << line;
  EXPECT_TRUE(sameKey(fast->key, plain->key)) << fast->key << " / " << plain->key;
}

std::string usageLine(std::string_view usage, std::string_view message = R"("id":"m","model":"c",)",
                      std::string_view top = R"("requestId":"r",)") {
  return std::string(R"({"type":"assistant",)") + std::string(top) +
         R"("timestamp":"2025-06-01T10:00:00Z","message":{)" + std::string(message) +
         R"("usage":)" + std::string(usage) + "}}";
}

TEST(UsageScanDifferential, SkimmedLinesReadAsParsedLines) {
  const std::string lines[] = {
      usageLine(R"({"input_tokens":1,"output_tokens":2,"cache_read_input_tokens":3})"),
      usageLine(R"({"output_tokens":12.9,"input_tokens":1e2,"cache_read_input_tokens":-0})"),
      usageLine(R"({"output_tokens":123456789012345,"input_tokens":1234567890123456})"),
      usageLine(R"({"output_tokens":9007199254740993,"input_tokens":-9007199254740992})"),
      usageLine(R"({"output_tokens":1e400})"),
      usageLine(R"({"output_tokens":"7","input_tokens":true,"cache_read_input_tokens":null})"),
      usageLine(R"({"output_tokens":1,"output_tokens":5})"),
      usageLine(R"({"outp\u0075t_tokens":4})"),
      usageLine(R"({"output_tokens":4,"cache_creation":{"ephemeral_5m_input_tokens":3}})"),
      usageLine(
          R"({"output_tokens":4,"cache_creation":{"ephemeral_5m_input_tokens":3},"cache_creation":[1]})"),
      usageLine(
          R"({"output_tokens":4,"cache_creation_input_tokens":9,"cache_creation":{"ephemeral_1h_input_tokens":2,"ephemeral_5m_input_tokens":"x"}})"),
      usageLine(
          R"({"output_tokens":4,"cache_creation_input_tokens":9,"cache_creation":{"ephemeral_1h_input_tokens":2.5e0}})"),
      usageLine(R"({"output_tokens":4,"cache_creation":{"ephemeral_1\u0068_input_tokens":2}})"),
      usageLine(R"({"output_tokens":4,"speed":"FAST"})", R"("id":"m","speed":"slow",)"),
      usageLine(R"({"output_tokens":4,"speed":7})", R"("id":"m","speed":"f\u0061st",)"),
      usageLine(R"({"output_tokens":4})", R"("id":"m","usage":{"output_tokens":9},"usage":5,)"),
      usageLine(R"({"output_tokens":4})", R"("id":"m","model":"cl\u00e9","model":"mod\u00e8le",)"),
      usageLine(R"({"output_tokens":4})", "\"id\":\"m\xff\",\"model\":\"bad \xc3\x28 bytes\","),
      usageLine(R"({"output_tokens":4})", R"("id":"m\"q","model":"<synthetic>",)"),
      usageLine(R"({"output_tokens":4})", R"("model":"no id",)"),
      usageLine(R"({"output_tokens":4})", R"("id":7,"model":["x"],)", R"("requestId":null,)"),
      usageLine(R"({"output_tokens":4})", R"("id":"m",)", R"("timestamp":"2025-06-01",)"),
      usageLine(R"({"output_tokens":4})", R"("id":"m",)", R"("type":"user","type":"assistant",)"),
      usageLine(R"({"output_tokens":4})", R"("id":"m",)", R"("typ\u0065":"user",)"),
      usageLine(R"({"output_tokens":4})") + ",",
      usageLine(R"({"output_tokens":4,})"),
      usageLine(R"({"output_tokens":04})"),
      usageLine(R"({"output_tokens":4})", "\"id\":\"tab\there\","),
      R"({"type":"assistant","timestamp":"2025-06-01T10:00:00Z","message":{"usage":{"output_tokens":4}},"message":{"id":"x"}})",
      R"({"type":"assistant","timestamp":"2025-06-01T10:00:00.5+02:00","message":{"usage":{"output_tokens":4}}})",
      R"(  {"type" : "assistant" , "timestamp" : "2025-06-01T10:00:00Z" , "message" : { "usage" : { "output_tokens" : 4 } } }  )",
  };
  for (const auto& line : lines) expectSameParse(line);
  // Every cut of a line, and every byte of it spoilt, reads the same both ways too.
  const std::string whole = usageLine(
      R"({"input_tokens":1,"cache_creation":{"ephemeral_5m_input_tokens":3},"output_tokens":2})",
      R"("id":"m","content":[{"text":"a \"quoted\" \u00e9 text","n":[1.5,-2e3,true,null]}],)");
  for (std::size_t cut = 0; cut <= whole.size(); ++cut) expectSameParse(whole.substr(0, cut));
  for (std::size_t at = 0; at < whole.size(); ++at) {
    for (char c : {'"', '\\', '{', '}', ',', '1', 'x', '\x01', '\x80'}) {
      std::string spoilt = whole;
      spoilt[at] = c;
      expectSameParse(spoilt);
    }
  }
}

// Claude Code logs in which responses repeat within and across files, adjacent or not, with
// growing, equal and shrinking output, some before the window, with and without ids, among
// lines no reader counts.
class LogWriter {
 public:
  explicit LogWriter(std::uint32_t seed) : state_(seed) {}

  std::string line() {
    const std::uint32_t kind = next() % 10;
    if (kind == 0) return R"({"type":"user","message":{"role":"user","content":"go on"}})";
    if (kind == 1) return R"({"type":"assistant","message":{"usage":)";  // cut short
    // A quarter of the responses go on over the next line (streamed); the rest draw from
    // a pool small enough that they meet again, in this file or another.
    if (next() % 4 != 0) {
      id_ = "msg_" + std::to_string(next() % 2000);
      request_ = next() % 6 == 0 ? "" : R"("requestId":"req_)" + std::to_string(next() % 2) + "\",";
    }
    const std::string time = next() % 8 == 0 ? "2025-05-20T10:00:00Z" : "2025-06-03T10:00:00Z";
    const std::string& top = request_;
    std::string message = next() % 15 == 0 ? "" : R"("id":")" + id_ + "\",";
    message += R"("model":")" + std::string(next() % 2 ? "claude-sonnet-4-5" : "claude-opus-4-1") +
               R"(","content":[{"type":"text","text":")" + std::string(100 + next() % 900, 'x') +
               R"("}],)";
    const std::string usage = R"({"input_tokens":)" + std::to_string(next() % 100) +
                              R"(,"output_tokens":)" + std::to_string(next() % 6) +
                              R"(,"cache_read_input_tokens":)" + std::to_string(next() % 1000) +
                              "}";
    std::string type = next() % 5 == 0 ? R"("type": "assistant",)" : R"("type":"assistant",)";
    return "{" + type + top + R"("timestamp":")" + time + R"(","message":{)" + message +
           R"("usage":)" + usage + "}}";
  }

  std::uint32_t next() {
    state_ ^= state_ << 13;
    state_ ^= state_ >> 17;
    state_ ^= state_ << 5;
    return state_;
  }

 private:
  std::uint32_t state_;
  std::string id_ = "msg_0";
  std::string request_;
};

// The plain reading of one scan: each file whole, each line that names the assistant parsed
// whole, every record kept in file order, then per key the largest output (of equals the
// later) at the key's first place, then the window.
std::vector<UsageEntry> plainScan(const std::string& projects, Date since) {
  std::vector<std::pair<std::string, UsageEntry>> all;
  files::WalkOptions options;
  options.extension = "jsonl";
  auto found = files::walk(projects, options);
  if (!found) return {};
  for (const auto& file : *found) {
    if (file.info.modified < since) continue;
    std::ifstream in(file.path, std::ios::binary);
    std::string line;
    while (std::getline(in, line)) {
      if (line.find(R"("type":"assistant")") == std::string::npos &&
          line.find(R"("type": "assistant")") == std::string::npos) {
        continue;
      }
      if (auto keyed = ClaudeUsageParser::parsePlain(line)) {
        all.emplace_back(std::move(keyed->key), std::move(keyed->entry));
      }
    }
  }
  std::vector<UsageEntry> kept;
  std::map<std::string, std::size_t> place;
  for (auto& [key, entry] : all) {
    auto [it, fresh] = place.try_emplace(key, kept.size());
    if (fresh) {
      kept.push_back(entry);
    } else if (entry.output >= kept[it->second].output) {
      kept[it->second] = entry;
    }
  }
  std::erase_if(kept, [&](const UsageEntry& e) { return e.date < since; });
  return kept;
}

TEST(UsageScanDifferential, ThreadsAndFoldingGiveThePlainScansAnswer) {
  test::TempDir dir;
  const std::string projects = dir.file("projects");
  LogWriter writer(7);
  std::vector<std::string> paths;
  // Enough bytes that the first scan reads on several threads.
  std::uint64_t bytes = 0;
  for (int f = 0; f < 24; ++f) {
    const std::string folder = projects + "/p" + std::to_string(f % 3);
    std::filesystem::create_directories(folder);
    paths.push_back(folder + "/s" + std::to_string(f) + ".jsonl");
    std::ofstream out(paths.back(), std::ios::binary);
    for (int i = 0; i < 120; ++i) {
      std::string line = writer.line() + "\n";
      bytes += line.size();
      out << line;
    }
  }
  ASSERT_GT(bytes, LogFiles::parallelBytes);
  const Date since =
      AgentScanner::windowStart(nowUsageScanDifferential, utcMondayUsageScanDifferential);

  auto alone = UsageScanner::forFolders(projects, dir.file("none"));
  alone.scanner()->readThreads = 1;
  auto together = UsageScanner::forFolders(projects, dir.file("none"));
  together.scanner()->readThreads = 4;
  auto expected = plainScan(projects, since);
  auto first =
      alone.scanner()->scan(nowUsageScanDifferential, utcMondayUsageScanDifferential, true);
  auto parallel =
      together.scanner()->scan(nowUsageScanDifferential, utcMondayUsageScanDifferential, true);
  EXPECT_EQ(first.usage.entries(), expected);
  EXPECT_EQ(parallel.usage.entries(), expected);
  EXPECT_EQ(parallel.health, first.health);
  EXPECT_GT(expected.size(), 40u);

  // Nothing changed: the same list, not a copy of it.
  auto again =
      together.scanner()->scan(nowUsageScanDifferential, utcMondayUsageScanDifferential, true);
  EXPECT_EQ(&again.usage.entries(), &parallel.usage.entries());

  // Appended lines, some continuing a response whose first line was read before, some
  // repeating responses of other files, one cut short until the next scan.
  for (int round = 0; round < 3; ++round) {
    for (std::size_t f = round; f < paths.size(); f += 5) {
      std::ofstream out(paths[f], std::ios::binary | std::ios::app);
      for (int i = 0; i < 30; ++i) out << writer.line() << "\n";
      out << R"({"type":"assistant","timestamp":"2025-06-03T10:00:00Z","message":{"id":"msg_1")";
    }
    expected = plainScan(projects, since);
    EXPECT_EQ(alone.scanner()
                  ->scan(nowUsageScanDifferential, utcMondayUsageScanDifferential, true)
                  .usage.entries(),
              expected);
    EXPECT_EQ(together.scanner()
                  ->scan(nowUsageScanDifferential, utcMondayUsageScanDifferential, true)
                  .usage.entries(),
              expected);
    for (std::size_t f = round; f < paths.size(); f += 5) {
      std::ofstream(paths[f], std::ios::binary | std::ios::app)
          << R"(,"model":"m","usage":{"output_tokens":99}},"requestId":"req_1"})"
          << "\n";
    }
    expected = plainScan(projects, since);
    EXPECT_EQ(alone.scanner()
                  ->scan(nowUsageScanDifferential, utcMondayUsageScanDifferential, true)
                  .usage.entries(),
              expected);
    EXPECT_EQ(together.scanner()
                  ->scan(nowUsageScanDifferential, utcMondayUsageScanDifferential, true)
                  .usage.entries(),
              expected);
  }
}

}  // namespace
}  // namespace kelvo
