/*
 * Checks how stored notifications become what a user or a model gets to see. Grouping gathers
 * items per app, the log's digest sorts them into active, quiet and snoozed ones, and the summary
 * code builds a redacted, shortened prompt and reads the model's JSON reply. The helpers item and
 * numbers work as a pair: one puts a small number into the id, the other reads it back, so an
 * expected order can be written as integers.
 */
#include "Notifications/NotificationDigest.h"

#include <gtest/gtest.h>

#include <sstream>

#include "support/Subprocess.h"

namespace kelvo {
namespace {

NotificationItem item(int n, Date receivedAt, std::string appName,
                      std::optional<std::string> bundleID = std::nullopt) {
  NotificationItem result;
  // The number is stored in a single byte, so it must stay within 0 to 255.
  result.id.bytes[15] = static_cast<std::uint8_t>(n);
  result.appName = std::move(appName);
  result.bundleID = std::move(bundleID);
  result.title = "T" + std::to_string(n);
  result.receivedAt = receivedAt;
  return result;
}

std::vector<int> numbers(const std::vector<NotificationItem>& items) {
  std::vector<int> out;
  for (const auto& each : items) out.push_back(each.id.bytes[15]);
  return out;
}

TEST(NotificationGrouping, GroupsByKeyNewestFirst) {
  const std::vector<NotificationItem> items{item(1, 10, "Mail", "com.mail"),
                                            item(2, 20, "Chat", "com.chat"),
                                            item(3, 30, "Mail", "com.mail"),
                                            item(4, 25, "Chat", "com.chat"),
                                            item(5, 5, "notes"),
                                            item(6, 6, "Notes"),
                                            item(7, 7, "Notes", "com.notes")};
  // The bundle id is the key when there is one, otherwise "name:" and the lower-cased app name. So
  // items 5 and 6 share a group, labelled "Notes" by the newer one, while item 7 stays apart under
  // its bundle id. Groups are ordered by their newest item: 30, 25, 7, 6.
  auto groups = NotificationGrouping::groups(items);
  ASSERT_EQ(groups.size(), 4u);
  EXPECT_EQ(groups[0].id, "com.mail");
  EXPECT_EQ(numbers(groups[0].items), (std::vector<int>{3, 1}));
  EXPECT_EQ(groups[1].id, "com.chat");
  EXPECT_EQ(numbers(groups[1].items), (std::vector<int>{4, 2}));
  EXPECT_EQ(groups[2].id, "com.notes");
  EXPECT_EQ(groups[3].id, "name:notes");
  EXPECT_EQ(groups[3].appName, "Notes");
  EXPECT_EQ(groups[3].count(), 2u);
  EXPECT_EQ(groups[3].latest().id.bytes[15], 6);
  // Equal times keep the input order.
  auto tied = NotificationGrouping::groups({item(1, 1, "B"), item(2, 1, "A")});
  EXPECT_EQ(tied[0].id, "name:b");
}

TEST(NotificationLog, DigestSplitsActiveQuietAndSnoozed) {
  const Date now = 100000;
  // Items 1 and 2 are exactly 86400 old. That is too old for the active groups, so "Old"
  // disappears, but being snoozed keeps item 2 in the digest.
  NotificationLog log{{item(1, now - 86400, "Old"), item(2, now - 86400, "OldSnoozed"),
                       item(3, now - 10, "Mail", "com.vip"), item(4, now - 5, "Chat"),
                       item(5, now - 1, "Due"), item(6, now - 2, "Later")}};
  log.items[1].snoozedUntil = now + 50;
  log.items[4].snoozedUntil = now;  // due: active
  log.items[5].snoozedUntil = now + 10;
  auto plain = log.digest(now, nullptr);
  ASSERT_EQ(plain.groups.size(), 3u);
  EXPECT_EQ(plain.groups[0].appName, "Due");
  EXPECT_TRUE(plain.quiet.empty());
  EXPECT_EQ(numbers(plain.snoozed), (std::vector<int>{6, 2}));
  EXPECT_EQ(plain.total(), 3u);

  const VIPFilter vip({"com.vip"}, {});
  auto split = log.digest(now, &vip);
  ASSERT_EQ(split.groups.size(), 1u);
  EXPECT_EQ(split.groups[0].id, "com.vip");
  EXPECT_EQ(split.quietCount(), 2u);
  EXPECT_EQ(split.total(), 3u);

  // A filter that names nobody makes the active items quiet, unlike a null filter, which turns the
  // split off.
  const VIPFilter none({}, {});
  EXPECT_TRUE(log.digest(now, &none).groups.empty());
  EXPECT_EQ(log.digest(now, &none).quietCount(), 3u);

  NotificationLog onlySnoozed{{item(1, now, "A")}};
  onlySnoozed.items[0].snoozedUntil = now + 1;
  auto digest = onlySnoozed.digest(now, nullptr);
  EXPECT_TRUE(digest.isEmpty());
  EXPECT_EQ(digest.total(), 0u);
  EXPECT_EQ(digest.snoozed.size(), 1u);
}

// Line lengths are counted by Node's Intl.Segmenter, one run for the table.
TEST(NotificationSummary, PromptRedactsThenCutsWithoutSplittingPlaceholders) {
  EXPECT_EQ(NotificationSummary::prompt({item(1, 1, "A")}, 0), "");
  NotificationItem phone = item(1, 30, "Phone");
  phone.title = "Missed call";
  phone.body = "Call back on +1 415 555 0100";
  NotificationItem longOne = item(2, 20, "Mail");
  longOne.title = "Café 👩‍👩‍👧";
  longOne.body = std::string(300, 'y') + "e\u0301";
  // "A: Login code", the dash and its spaces take 16 characters; 200 letters and a space bring the
  // line to 217. "[CODE]" would make 223, past the 220 that the long line reaches, so it is left
  // out whole.
  NotificationItem straddling = item(3, 10, "A");
  straddling.title = "Login code";
  straddling.body = std::string(200, 'x') + " 482913 tail";
  NotificationItem older = item(4, 5, "Old");
  // The input is oldest first; the prompt takes the 3 newest, newest first, so "Old" is left out.
  const std::string prompt = NotificationSummary::prompt({older, straddling, longOne, phone}, 3);
  std::vector<std::string> lines;
  std::istringstream split(prompt);
  for (std::string line; std::getline(split, line);) lines.push_back(line);
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0], "Phone: Missed call \u2014 Call back on [PHONE]");
  EXPECT_TRUE(lines[1].starts_with("Mail: Café 👩‍👩‍👧 \u2014 yyy"));
  EXPECT_EQ(lines[2], "A: Login code \u2014 " + std::string(200, 'x') + " ");

  // Hex carries the bytes of a line to Node intact, and unsigned char keeps bytes above 0x7F from
  // printing as more than two digits. Node counts visible characters, so the family emoji, made of
  // several code points, counts as one.
  std::string hex;
  for (const auto& line : lines) {
    for (unsigned char byte : line) {
      char buffer[3];
      std::snprintf(buffer, sizeof buffer, "%02x", byte);
      hex += buffer;
    }
    hex += '\n';
  }
  const std::string script = R"(
const lines = require('fs').readFileSync(0, 'utf8').split('\n').filter(l => l.length);
const seg = new Intl.Segmenter('und', {granularity: 'grapheme'});
for (const l of lines) console.log([...seg.segment(Buffer.from(l, 'hex').toString('utf8'))].length);
)";
  test::RunOptions options;
  options.input = hex;
  auto result = test::run({"node", "-e", script}, options);
  ASSERT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.out, "41\n220\n217\n");
}

// A code that ends a sentence, far from its keyword, never reaches the hosted model.
TEST(NotificationSummary, PromptHidesCodesThatEndASentence) {
  NotificationItem bank = item(1, 30, "Bank");
  bank.title = "Acme";
  bank.body = "Your security code for Acme Online Banking is 482913.";
  NotificationItem door = item(2, 20, "Messages");
  door.title = "Host";
  door.body = "Gate code for tonight: 4455.";
  EXPECT_EQ(NotificationSummary::prompt({bank, door}, 5),
            "Bank: Acme \u2014 Your security code for Acme Online Banking is [CODE].\n"
            "Messages: Host \u2014 Gate code for tonight: [CODE].");
}

TEST(NotificationSummary, SchemaAndResult) {
  // jq -S sorts the keys, so the order in which the schema writes them does not matter. The schema
  // arrives as $0, outside the script text, and needs no shell quoting.
  auto result = test::run(
      {"/bin/sh", "-c", "printf '%s' \"$0\" | jq -S -c .", NotificationSummary::schema()});
  ASSERT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.out,
            R"({"additionalProperties":false,"properties":{"summary":{"type":"string"}},)"
            R"("required":["summary"],"type":"object"})"
            "\n");
  // Pins the length of the wording, so an edit to the instruction has to update this number.
  EXPECT_EQ(NotificationSummary::instruction.size(), 242u);
  EXPECT_EQ(notificationSummaryResultFromJSON(R"({"summary":"Hi","x":1})"),
            NotificationSummaryResult{"Hi"});
  EXPECT_FALSE(notificationSummaryResultFromJSON(R"({"summary":3})"));
  EXPECT_FALSE(notificationSummaryResultFromJSON(R"(["summary"])"));
  EXPECT_EQ(notificationSummaryResultFromJSON(toJSON(NotificationSummaryResult{"a\"b"})),
            NotificationSummaryResult{"a\"b"});
}

}  // namespace
}  // namespace kelvo
