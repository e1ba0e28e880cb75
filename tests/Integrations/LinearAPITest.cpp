#include "Integrations/LinearAPI.h"

#include <gtest/gtest.h>

#include "Integrations/JSONReading.h"

namespace kelvo {
namespace {

template <class F>
std::optional<IntegrationError> failureOfLinearAPI(F&& f) {
  try {
    f();
  } catch (const IntegrationError& error) {
    return error;
  }
  return std::nullopt;
}

TEST(IntegrationError, Sentences) {
  struct Case {
    IntegrationError error;
    std::string description;
  } cases[] = {
      {IntegrationError::notConfigured("Linear"),
       "Linear isn't connected yet. Add it in Settings \u2192 Integrations."},
      {IntegrationError::http(401, "x"),
       "The token was rejected. Check it in Settings \u2192 Integrations."},
      {IntegrationError::http(403, "x"),
       "The token was rejected. Check it in Settings \u2192 Integrations."},
      {IntegrationError::http(500, ""), "HTTP 500: "},
      {IntegrationError::http(502, std::string(250, 'z')), "HTTP 502: " + std::string(200, 'z')},
      {IntegrationError::api("Nope"), "Nope"},
      {IntegrationError::badResponse("no data"), "Unexpected response: no data"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.error.description(), c.description);
}

TEST(LinearAPI, BodiesAndInputs) {
  EXPECT_EQ(JSONValue(LinearAPI::body("query { x }")),
            JSONValue::object({{"query", "query { x }"}}));
  JSONValue::Object vars;
  vars["term"] = "a";
  EXPECT_EQ(JSONValue(LinearAPI::body("q", vars)),
            JSONValue::object({{"query", "q"}, {"variables", JSONValue::object({{"term", "a"}})}}));
  struct Case {
    std::optional<std::int64_t> priority;
    std::optional<std::string> templateID;
    bool hasPriority;
    bool hasTemplate;
  } cases[] = {{0, std::nullopt, true, false},
               {4, "tpl", true, true},
               {5, "", false, false},
               {-1, std::nullopt, false, false},
               {std::nullopt, "t", false, true}};
  for (const auto& c : cases) {
    JSONValue input =
        *JSONValue(LinearAPI::issueInput("T", "Title", "", c.priority, c.templateID))["input"];
    EXPECT_EQ(input["priority"] != nullptr, c.hasPriority);
    EXPECT_EQ(input["templateId"] != nullptr, c.hasTemplate);
    EXPECT_EQ(*input["description"], JSONValue(""));
    EXPECT_EQ(*input["teamId"], JSONValue("T"));
  }
  EXPECT_EQ(JSONValue(LinearAPI::commentInput("I", "B")),
            JSONValue::object({{"input", JSONValue::object({{"issueId", "I"}, {"body", "B"}})}}));
  EXPECT_EQ(LinearAPI::endpoint(), "https://api.linear.app/graphql");
}

TEST(LinearAPI, SearchTerm) {
  struct Case {
    const char* text;
    const char* term;
  } cases[] = {
      {"The app is crashing when I open Settings!", "app crashing open settings"},
      {"alpha bravo charlie delta echo foxtrot golf hotel india",
       "alpha bravo charlie delta echo foxtrot"},
      {"?!... --- ,,,", ""},
      {"", ""},
      {"Café crème: ÉCHEC x2 2", "café crème échec x2"},
      {"sync sync sync", "sync sync sync"},
      {"日本語 テキスト", "日本語 テキスト"},
  };
  for (const auto& c : cases) EXPECT_EQ(LinearAPI::searchTerm(c.text), c.term) << c.text;
}

TEST(LinearAPI, Envelope) {
  struct Case {
    const char* answer;
    std::optional<IntegrationError> error;
  } cases[] = {
      {R"({"errors":[{"message":"Bad token"}],"data":null})", IntegrationError::api("Bad token")},
      {R"({"errors":[{"code":1},{"message":"later"}]})", IntegrationError::api("Linear error")},
      {R"({"errors":[],"data":{}})", std::nullopt},
      {R"([1,2])", IntegrationError::badResponse("not JSON")},
      {R"({"data":5})", IntegrationError::badResponse("no data")},
      {R"({})", IntegrationError::badResponse("no data")},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(failureOfLinearAPI([&] { LinearAPI::data(c.answer); }), c.error) << c.answer;
  }
  for (const char* notJSON : {"", "nope", "5", "\"text\"", "null"}) {
    EXPECT_THROW(LinearAPI::data(notJSON), json::ReadError) << notJSON;
  }
}

TEST(LinearAPI, Parsers) {
  EXPECT_EQ(LinearAPI::parseViewer(R"({"data":{"viewer":{"email":"a@b.c"}}})"), "a@b.c");
  EXPECT_EQ(LinearAPI::parseViewer(R"({"data":{"viewer":{"name":"","email":"a@b.c"}}})"), "");
  EXPECT_EQ(LinearAPI::parseViewer(R"({"data":{}})"), "Linear user");
  EXPECT_EQ(
      LinearAPI::parseTeams(
          R"({"data":{"teams":{"nodes":[{"id":"1","name":"Ops"},{"id":"2"},{"id":"3","name":"X","key":"XK"}]}}})"),
      (std::vector<LinearTeam>{{"1", "Ops", ""}, {"3", "X", "XK"}}));
  EXPECT_TRUE(LinearAPI::parseTeams(R"({"data":{}})").empty());

  std::string search =
      R"({"data":{"searchIssues":{"nodes":[)"
      R"({"id":"1","identifier":"A-1","url":"u1","title":"t","state":{"name":"Todo","type":"unstarted"}},)"
      R"({"id":"2","identifier":"A-2","url":"u2","state":{"name":"Done","type":"completed"}},)"
      R"({"id":"3","identifier":"A-3","url":"u3","state":{"type":"Completed"}},)"
      R"({"id":"4","identifier":"A-4"}]}}})";
  auto matches = LinearAPI::parseSearch(search, 2);
  ASSERT_EQ(matches.size(), 2u);
  EXPECT_EQ(matches[0], (LinearMatch{"1", "A-1", "t", "u1", "Todo", false}));
  EXPECT_EQ(matches[1].id, "3");
  auto all = LinearAPI::parseSearch(search, 10);
  ASSERT_EQ(all.size(), 3u);
  EXPECT_EQ(all[2], (LinearMatch{"2", "A-2", "", "u2", "Done", true}));

  EXPECT_EQ(
      failureOfLinearAPI([] {
        LinearAPI::parseUpload(
            R"({"data":{"fileUpload":{"success":false,"uploadFile":{"uploadUrl":"u","assetUrl":"a"}}}})");
      }),
      IntegrationError::badResponse("fileUpload failed"));
  EXPECT_EQ(
      LinearAPI::parseUpload(
          R"({"data":{"fileUpload":{"success":true,"uploadFile":{"uploadUrl":"u","assetUrl":"a",)"
          R"("headers":[{"key":"k","value":"1"},{"key":"k","value":"2"},{"key":"x"}]}}}})"),
      (LinearUpload{"u", "a", {{"k", "2"}}}));
  EXPECT_EQ(
      LinearAPI::parseIssue(
          R"({"data":{"issueCreate":{"success":true,"issue":{"id":"i","identifier":"A-9","url":"u"}}}})"),
      (LinearIssue{"i", "A-9", "u", ""}));
  EXPECT_EQ(failureOfLinearAPI([] {
              LinearAPI::parseIssue(R"({"data":{"issueCreate":{"success":"true","issue":{}}}})");
            }),
            IntegrationError::badResponse("issueCreate failed"));
  EXPECT_EQ(LinearAPI::parseComment(R"({"data":{"commentCreate":{"success":true}}})"),
            std::nullopt);
  EXPECT_EQ(LinearAPI::parseComment(
                R"({"data":{"commentCreate":{"success":true,"comment":{"url":"c"}}}})"),
            "c");
  EXPECT_EQ(failureOfLinearAPI([] { LinearAPI::parseComment(R"({"data":{}})"); }),
            IntegrationError::badResponse("commentCreate failed"));
  EXPECT_EQ(LinearTeam::fromJSON(LinearTeam{"1", "n", "k"}.toJSON()), (LinearTeam{"1", "n", "k"}));
}

}  // namespace
}  // namespace kelvo
