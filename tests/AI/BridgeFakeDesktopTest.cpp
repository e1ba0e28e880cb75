// The stand-in desktop program that later tests drive: each scripted answer as a client sees it.
#include <gtest/gtest.h>

#include <set>
#include <variant>

#include "AI/BridgeClient.h"
#include "Platform/Files.h"
#include "support/FakeDesktop.h"
#include "support/TempDir.h"

namespace kelvo {
namespace {

TEST(BridgeFakeDesktopTest, ScriptedAnswers) {
  using Errors = std::set<BridgeError::Code>;
  struct Case {
    const char* name;
    // Appended after the shared options, so a case names just what makes it differ; an empty list
    // leaves the program at its default answer.
    std::vector<std::string> flags;
    // Seconds the client may wait. Cases that must be answered or closed get 30, so a loaded
    // machine does not fail them; those that must run out get 0.3, so they end quickly.
    double timeout;
    // A response means send must return exactly that. A set means send must throw, and one
    // matching code is enough: a hang-up may reach the client as noReply or as io.
    std::variant<BridgeResponse, Errors> outcome;
  };
  const BridgeRequest request("req-1", BridgeKind::hook, JSONValue::object({{"event", "Stop"}}));
  const Case cases[] = {
      {"ok with a result",
       {"--result", R"({"a":[1,"x"]})"},
       30,
       BridgeResponse::success("req-1", JSONValue::object({{"a", JSONValue::array({1, "x"})}}))},
      {"ok by default", {}, 30, BridgeResponse::success("req-1", JSONValue::object({}))},
      {"refuse with a reason",
       {"--reply", "refuse", "--reason", "No thanks."},
       30,
       BridgeResponse::failure("req-1", "No thanks.")},
      {"refuse without a reason",
       {"--reply", "refuse"},
       30,
       BridgeResponse{"req-1", false, JSONValue::object({}), std::nullopt}},
      {"slow", {"--delay-ms", "300"}, 30, BridgeResponse::success("req-1", JSONValue::object({}))},
      {"silent", {"--reply", "silent"}, 0.3, Errors{BridgeError::Code::timeout}},
      {"full backlog", {"--reply", "full"}, 0.3, Errors{BridgeError::Code::timeout}},
      {"hang up",
       {"--reply", "hangup"},
       30,
       Errors{BridgeError::Code::noReply, BridgeError::Code::io}},
      {"close after reading", {"--reply", "close"}, 30, Errors{BridgeError::Code::noReply}},
      {"a refusal whose sentence is a number",
       {"--reply", "line", "--line", R"({"ok":false,"error":42})"},
       30,
       Errors{BridgeError::Code::badReply}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new folder and a new program for each case keep the recorded requests apart, so the
    // comparison below sees one request.
    test::TempDir dir;
    std::vector<std::string> argv = {test::FakeDesktop::program(KELVO_TOOLS_DIR), "--data-dir",
                                     dir.file("data"), "--record", dir.file("requests")};
    argv.insert(argv.end(), c.flags.begin(), c.flags.end());
    test::FakeDesktop desktop(argv);
    ASSERT_TRUE(desktop.ready());
    EXPECT_EQ(desktop.socketPath(), BridgePaths::socket(dir.file("data")));
    if (const auto* reply = std::get_if<BridgeResponse>(&c.outcome)) {
      EXPECT_EQ(BridgeClient::send(request, desktop.socketPath(), c.timeout), *reply);
      // The record must be the request line and one line feed, nothing else: a client that sent
      // twice or changed a byte would fail here even with the right reply.
      EXPECT_EQ(files::readFile(dir.file("requests"), 1 << 20), request.line() + "\n");
    } else {
      try {
        BridgeClient::send(request, desktop.socketPath(), c.timeout);
        // Reached when send returned normally, which no case with error codes allows.
        ADD_FAILURE() << "no error";
      } catch (const BridgeError& error) {
        EXPECT_TRUE(std::get<Errors>(c.outcome).count(error.code())) << error.what();
      }
    }
  }
}

}  // namespace
}  // namespace kelvo
