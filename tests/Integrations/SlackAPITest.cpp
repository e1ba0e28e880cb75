#include "Integrations/SlackAPI.h"

#include <gtest/gtest.h>

#include "Integrations/JSONReading.h"

namespace kelvo {
namespace {

template <class F>
std::optional<IntegrationError> failureOfSlackAPI(F&& f) {
  try {
    f();
  } catch (const IntegrationError& error) {
    return error;
  }
  return std::nullopt;
}

TEST(SlackAPI, Form) {
  struct Case {
    std::map<std::string, std::string> fields;
    std::string bytes;
  } cases[] = {
      {{{"b", "x y"}, {"a", "1&2"}}, "a=1%262&b=x%20y"},
      {{{"k", "-._~aZ09"}}, "k=-._~aZ09"},
      {{{"k", "caf\u00e9 \u20ac"}}, "k=caf\u00e9%20%E2%82%AC"},
      {{{"k", "+/=?#"}}, "k=%2B%2F%3D%3F%23"},
      {{{"a&b=c", "v"}}, "a&b=c=v"},
      {{{"k", std::string("\xff", 1)}}, "k="},
      {{}, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(SlackAPI::form(c.fields), c.bytes);
}

TEST(SlackAPI, Url) {
  EXPECT_EQ(SlackAPI::url("chat.postMessage"), "https://slack.com/api/chat.postMessage");
  for (const char* bad : {"", "a/b", "a?b=1", "../x", "a b"}) {
    EXPECT_EQ(SlackAPI::url(bad), std::nullopt) << bad;
  }
}

TEST(SlackAPI, CheckCodes) {
  const std::string token = "The token was rejected. Check it in Settings \u2192 Integrations.";
  struct Case {
    const char* answer;
    std::optional<std::string> description;
  } cases[] = {
      {R"({"ok":true,"x":1})", std::nullopt},
      {R"({"ok":false,"error":"token_revoked"})", token},
      {R"({"ok":false,"error":"invalid_auth"})", token},
      {R"({"ok":false,"error":"not_authed"})", token},
      {R"({"ok":false,"error":"not_in_channel"})",
       "Kelvo isn't in that channel. Invite it, or use your User OAuth Token."},
      {R"({"ok":false,"error":"missing_scope"})",
       "The Slack token is missing a permission. Recreate the app from the manifest in Settings."},
      {R"({"ok":false,"error":"channel_not_found"})", "Slack: channel_not_found"},
      {R"({"error":"Token_Revoked"})", "Slack: Token_Revoked"},
      {R"({"ok":"true"})", "Slack: unknown_error"},
      {R"([])", "Unexpected response: not JSON"},
  };
  for (const auto& c : cases) {
    auto failure = failureOfSlackAPI([&] { SlackAPI::check(c.answer); });
    EXPECT_EQ(failure ? std::optional(failure->description()) : std::nullopt, c.description)
        << c.answer;
  }
  EXPECT_EQ(failureOfSlackAPI([] { SlackAPI::check(R"({"ok":false,"error":"token_revoked"})"); }),
            IntegrationError::http(401, "token_revoked"));
  EXPECT_THROW(SlackAPI::check("true"), json::ReadError);
}

TEST(SlackAPI, Parsers) {
  EXPECT_EQ(SlackAPI::parseAuth(R"({"ok":true})"), (SlackAuth{"Slack", ""}));
  EXPECT_EQ(SlackAPI::parseAuth(R"({"ok":true,"team":"T","user":"u"})"), (SlackAuth{"T", "u"}));
  auto page = SlackAPI::parseChannels(
      R"({"ok":true,"channels":[{"id":"1","name":"a","is_archived":true},)"
      R"({"id":"2","name":"b","is_private":true},{"id":"3","name":"c"},{"name":"d"}],)"
      R"("response_metadata":{"next_cursor":""}})");
  EXPECT_EQ(page.channels, (std::vector<SlackChannel>{{"2", "b", true}, {"3", "c", false}}));
  EXPECT_EQ(page.nextCursor, std::nullopt);
  EXPECT_EQ(
      SlackAPI::parseChannels(R"({"ok":true,"response_metadata":{"next_cursor":"n"}})").nextCursor,
      "n");
  EXPECT_EQ(SlackAPI::parseUploadTicket(R"({"ok":true,"upload_url":"u","file_id":"F"})"),
            (SlackUploadTicket{"u", "F"}));
  EXPECT_EQ(
      failureOfSlackAPI([] { SlackAPI::parseUploadTicket(R"({"ok":true,"upload_url":"u"})"); }),
      IntegrationError::badResponse("no upload_url"));
  EXPECT_EQ(SlackAPI::parsePermalink(R"({"ok":true,"files":[]})"), std::nullopt);
  EXPECT_EQ(SlackAPI::parsePermalink(R"({"ok":true,"files":[{"permalink":"p"}]})"), "p");
  EXPECT_EQ(
      SlackAPI::parsePermalink(R"({"ok":true,"permalink":"top","files":[{"permalink":"p"}]})"),
      "top");
  EXPECT_EQ(JSONValue(SlackAPI::completeUploadBody("F", "t", "C", "")),
            JSONValue::object(
                {{"files", JSONValue::array({JSONValue::object({{"id", "F"}, {"title", "t"}})})},
                 {"channel_id", "C"}}));
  EXPECT_EQ(JSONValue(SlackAPI::completeUploadBody("F", "t", "C", "hi"))["initial_comment"]
                ->stringValue()
                ->size(),
            2u);
  EXPECT_EQ(SlackChannel::fromJSON(SlackChannel{"1", "n", true}.toJSON()),
            (SlackChannel{"1", "n", true}));
}

TEST(SlackAPI, AppManifest) {
  std::string_view manifest = SlackAPI::appManifest;
  EXPECT_TRUE(JSONValue::parse(manifest));
  EXPECT_EQ(std::count(manifest.begin(), manifest.end(), '\n'), 10);
  EXPECT_NE(manifest.back(), '\n');
}

}  // namespace
}  // namespace kelvo
