/*
 * Checks how a screenshot's recognised text and window details become a JSON request to a hosted
 * model, and how the answer or a failure comes back as metadata or an exception. The body builder
 * and the answer parser are static, so the first tests call them directly. Later tests run a whole
 * provider, either against a loopback HTTP server to see what goes over the wire, or with
 * FakeClient to hand it a chosen transport error. The last test makes metadata from text lines
 * without a provider.
 */
#include "MetadataProvider.h"

#include <gtest/gtest.h>

#include "Platform/Base64.h"
#include "support/LoopbackHttpServer.h"

namespace kelvo {
namespace {

using test::HttpExchange;
using test::HttpReply;
using test::LoopbackHttpServer;

const std::string kKey = "sk-test-0123456789abcdefghij";

calendar::TimeZone berlin() {
  return calendar::TimeZone::named("Europe/Berlin").value();
}

// 13:05 UTC in early March, before summer time, so Berlin prints 14:05 with +01:00 and UTC prints
// 13:05 with "Z". A summer date would change the expected strings.
Date captured() {
  return calendar::parseISO8601("2025-03-07T13:05:00Z").value();
}

MetadataRequest plainRequest(std::string ocr) {
  return MetadataRequest(std::nullopt, std::move(ocr), std::nullopt, std::nullopt, std::nullopt,
                         captured(), {});
}

const ScreenshotMetadata kMetadata{"stripe payout schedule",
                                   "stripe",
                                   "Acme",
                                   {"payout", "stripe"},
                                   "The payout schedule of the Acme account.",
                                   false};

std::string answerWithText(const std::string& text, const char* stopReason = "end_turn") {
  JSONValue answer = JSONValue::object(
      {{"content", JSONValue::array({JSONValue::object({{"type", "text"}, {"text", text}})})},
       {"stop_reason", stopReason}});
  return answer.encoded();
}

// Takes the last content block, since a picture, when there is one, comes before the text in the
// same message.
std::string contextOf(const JSONValue& body) {
  const JSONValue* messages = body["messages"];
  const JSONValue& content = *(*messages->arrayValue())[0]["content"];
  return *content.arrayValue()->back()["text"]->stringValue();
}

TEST(MetadataProvider, BuildsTheRequestBody) {
  MetadataRequest bare = plainRequest("hello");
  JSONValue body = AnthropicMetadataProvider::body(bare, "m-1", berlin());
  EXPECT_EQ(*body["model"], JSONValue("m-1"));
  EXPECT_EQ(*body["max_tokens"], JSONValue(2048));
  EXPECT_EQ(*body["system"], JSONValue(AnthropicMetadataProvider::systemPrompt()));
  EXPECT_EQ(
      *body["output_config"],
      JSONValue::object(
          {{"effort", "low"},
           {"format", JSONValue::object({{"type", "json_schema"},
                                         {"schema", AnthropicMetadataProvider::schema()}})}}));
  EXPECT_EQ(body["temperature"], nullptr);
  const JSONValue& message = (*body["messages"]->arrayValue())[0];
  EXPECT_EQ(*message["role"], JSONValue("user"));
  ASSERT_EQ(message["content"]->arrayValue()->size(), 1u);
  EXPECT_EQ(contextOf(body),
            "Captured: 2025-03-07T14:05:00+01:00\nClient candidates: (none)\n\nOCR text:\nhello");

  // The escape \xd8 ends at "j", which is no hex digit, so the picture is two raw bytes followed
  // by "jpeg". That is no complete image, yet it must come out unaltered in base64: the body
  // builder passes picture bytes on undecoded.
  MetadataRequest full(std::string("\xff\xd8jpeg"), "", std::string(""), std::string("Payouts"),
                       std::string("https://dashboard.example/payouts"), captured(),
                       {"Acme", "Globex"});
  body = AnthropicMetadataProvider::body(full, "m-1", calendar::TimeZone::utc());
  const auto& content = *(*body["messages"]->arrayValue())[0]["content"]->arrayValue();
  ASSERT_EQ(content.size(), 2u);
  EXPECT_EQ(content[0],
            JSONValue::object(
                {{"type", "image"},
                 {"source", JSONValue::object({{"type", "base64"},
                                               {"media_type", "image/jpeg"},
                                               {"data", base64::encode("\xff\xd8jpeg")}})}}));
  // An empty app name still gets its line, while an absent one, as in the bare request, leaves no
  // line. Empty text shows as "(none)", so its section is not left blank.
  EXPECT_EQ(contextOf(body),
            "Captured: 2025-03-07T13:05:00Z\nFrontmost app: \nWindow title: Payouts\n"
            "URL: https://dashboard.example/payouts\nClient candidates: Acme; Globex\n\n"
            "OCR text:\n(none)");

  const JSONValue& schema = AnthropicMetadataProvider::schema();
  EXPECT_EQ(*schema["additionalProperties"], JSONValue(false));
  EXPECT_EQ(schema["required"]->arrayValue()->size(), 6u);
  EXPECT_EQ(
      *(*schema["properties"])["tags"],
      JSONValue::object({{"type", "array"}, {"items", JSONValue::object({{"type", "string"}})}}));
}

// The limit is 4000 characters of redacted text. 3999 letters and two "é" are 4001 characters but
// 4003 bytes; one "é" survives, so bytes are not what is counted. The address row has 4011
// characters raw and 3998 once "[EMAIL]" is in place, hence no cut and no marker. Cutting first
// could leave half an address that the redactor no longer recognises.
TEST(MetadataProvider, RedactsThenCutsTheRecognisedText) {
  struct Case {
    std::string ocr;
    std::string expectedTail;
  } cases[] = {
      {std::string(4000, 'a'), std::string(4000, 'a')},
      {std::string(4001, 'a'), std::string(4000, 'a') + "\n[\u2026truncated]"},
      {std::string(3999, 'a') + "\u00e9\u00e9",
       std::string(3999, 'a') + "\u00e9\n[\u2026truncated]"},
      // The address straddles the cut: redacted whole, the placeholder fits.
      {std::string(3990, 'a') + " jane.doe@example.com", std::string(3990, 'a') + " [EMAIL]"},
      // A placeholder that would straddle the cut is left out whole, never cut to "[CA".
      {std::string(3996, 'a') + " 4111 1111 1111 1111",
       std::string(3996, 'a') + " \n[\u2026truncated]"},
      {std::string(3995, 'a') + " (415) 555-2671 tail",
       std::string(3995, 'a') + " \n[\u2026truncated]"},
  };
  // In the card row 3996 letters and a space leave room for 3 characters, too few for the
  // placeholder, so the text stops after the space. In the phone row 4 are left: the placeholder
  // goes, and " tail" is not pulled forward to fill the gap.
  for (const auto& c : cases) {
    std::string text =
        contextOf(AnthropicMetadataProvider::body(plainRequest(c.ocr), "m", berlin()));
    std::string head = "OCR text:\n";
    EXPECT_EQ(text.substr(text.find(head) + head.size()), c.expectedTail);
  }
  MetadataRequest request(std::nullopt, "Mail jane.doe@example.com", std::string("Mail"),
                          std::string("Inbox - jane.doe@example.com"),
                          std::string("https://mail.example/?u=jane.doe@example.com"), captured(),
                          {});
  std::string text = contextOf(AnthropicMetadataProvider::body(request, "m", berlin()));
  EXPECT_EQ(text.find("jane.doe"), std::string::npos) << text;
  EXPECT_NE(text.find("Window title: Inbox - [EMAIL]\n"), std::string::npos) << text;
}

TEST(MetadataProvider, ParsesAnswers) {
  std::string good = kMetadata.toJSON().encoded();
  EXPECT_EQ(AnthropicMetadataProvider::parse(answerWithText(good)), kMetadata);
  // Extra keys are ignored, at both levels; an empty title passes as it is.
  JSONValue extra = kMetadata.toJSON();
  JSONValue::Object members = *extra.objectValue();
  members["confidence"] = 0.9;
  members["title"] = "";
  ScreenshotMetadata emptyTitle = kMetadata;
  emptyTitle.title = "";
  EXPECT_EQ(AnthropicMetadataProvider::parse(answerWithText(JSONValue(members).encoded())),
            emptyTitle);

  JSONValue::Object tagsAsText = *kMetadata.toJSON().objectValue();
  tagsAsText["tags"] = "payout";
  JSONValue::Object nullClient = *kMetadata.toJSON().objectValue();
  nullClient["client"] = nullptr;
  // Fences around good JSON are refused, not stripped. The long variant starts with 8 characters
  // of fence and 300 spaces, so the 200 characters quoted in the error are the fence and 192
  // spaces, with none of the JSON.
  std::string fenced = "```json\n" + good + "\n```";
  std::string longFenced = "```json\n" + std::string(300, ' ') + good + "\n```";

  // An empty description marks a row that must parse. Both refusal rows report the refusal, one
  // with good metadata and one with no content at all, so stop_reason is looked at before the
  // content. In the messages "nil" means that stop_reason is absent, "null" that it is there as
  // JSON null. A text block needs a string as its text, so the number 7 does not count, and a
  // block of another type in front is skipped.
  struct Case {
    std::string answer;
    std::string description;
  } cases[] = {
      {"[1]", "Bad response: not a JSON object"},
      {answerWithText(good, "refusal"), "Model declined the request"},
      {R"({"stop_reason":"refusal"})", "Model declined the request"},
      {answerWithText(fenced), "Bad response: JSON did not match schema: " + fenced},
      {answerWithText(longFenced),
       "Bad response: JSON did not match schema: " + longFenced.substr(0, 200)},
      {answerWithText(JSONValue(tagsAsText).encoded()),
       "Bad response: JSON did not match schema: " + JSONValue(tagsAsText).encoded()},
      {answerWithText(JSONValue(nullClient).encoded()),
       "Bad response: JSON did not match schema: " + JSONValue(nullClient).encoded()},
      {R"({"content":[]})", "Bad response: no text block (stop_reason: nil)"},
      {R"({"content":"x","stop_reason":"max_tokens"})",
       "Bad response: no text block (stop_reason: max_tokens)"},
      {R"({"content":[{"type":"text","text":7}],"stop_reason":null})",
       "Bad response: no text block (stop_reason: null)"},
      {R"({"content":[{"type":"tool_use"},{"type":"text","text":)" + JSONValue(good).encoded() +
           "}]}",
       ""},
  };
  for (const auto& c : cases) {
    if (c.description.empty()) {
      EXPECT_EQ(AnthropicMetadataProvider::parse(c.answer), kMetadata);
      continue;
    }
    try {
      AnthropicMetadataProvider::parse(c.answer);
      ADD_FAILURE() << "parsed: " << c.answer;
    } catch (const MetadataError& error) {
      EXPECT_EQ(error.description(), c.description);
      EXPECT_FALSE(error.isTransient());
    }
  }
  // Text that is no JSON raises its own exception type, whereas "[1]" above is valid JSON of the
  // wrong shape and raises MetadataError.
  EXPECT_THROW(AnthropicMetadataProvider::parse("not json"), MetadataJSONError);
}

// A 201 with good metadata is still an error, so a good body does not make up for another status
// than 200. Of the failures, 408, 429, 500 and 503 count as transient.
TEST(MetadataProvider, TalksToTheService) {
  struct Case {
    int status;
    std::string body;
    std::optional<ScreenshotMetadata> expected;
    bool transient;
  } cases[] = {
      {200, answerWithText(kMetadata.toJSON().encoded()), kMetadata, false},
      {201, answerWithText(kMetadata.toJSON().encoded()), std::nullopt, false},
      {400, R"({"error":"bad"})", std::nullopt, false},
      {401, "invalid x-api-key " + kKey, std::nullopt, false},
      {408, "slow", std::nullopt, true},
      {429, "rate limited " + std::string(400, 'x'), std::nullopt, true},
      {500, "oops", std::nullopt, true},
      {503, "overloaded \xff", std::nullopt, true},
  };
  for (const auto& c : cases) {
    LoopbackHttpServer server([&](const HttpExchange&) {
      return HttpReply{c.status, c.body, {}, false};
    });
    // The empty model name selects the default model, seen in the body comparison below. The base
    // URL gets an extra "/", and the target must still have a single one. With a null client the
    // provider uses a transport of its own.
    AnthropicMetadataProvider provider(kKey, "", 30, berlin(), server.baseURL() + "/", nullptr);
    MetadataRequest request = plainRequest("Payout schedule");
    if (c.expected) {
      EXPECT_EQ(provider.metadata(request), *c.expected);
    } else {
      try {
        provider.metadata(request);
        ADD_FAILURE() << c.status;
      } catch (const MetadataError& error) {
        EXPECT_EQ(error.kind(), MetadataError::Kind::http);
        EXPECT_EQ(error.status(), c.status);
        EXPECT_EQ(error.isTransient(), c.transient) << c.status;
        std::string description = error.description();
        EXPECT_EQ(description.find(kKey), std::string::npos);
        EXPECT_EQ(std::string(error.what()).find(kKey), std::string::npos);
        // "HTTP ", three digits, a colon and a space make the 10 characters of the prefix. The 429
        // body has 413 bytes, so it must be cut to stay within 300.
        EXPECT_EQ(description.substr(0, 10), "HTTP " + std::to_string(c.status) + ": ");
        EXPECT_LE(description.size(), 10u + 300u);
        if (c.status == 401) {
          EXPECT_EQ(description, "HTTP 401: invalid x-api-key [API KEY]");
        } else if (c.status == 503) {
          EXPECT_EQ(description, "HTTP 503: overloaded \uFFFD");
        }
      }
    }
    auto received = server.received();
    // One request even for 429 and 503: the provider reports a transient failure and leaves
    // retrying to its caller.
    ASSERT_EQ(received.size(), 1u);
    const HttpExchange& exchange = received[0];
    EXPECT_EQ(exchange.method, "POST");
    EXPECT_EQ(exchange.target, "/v1/messages");
    EXPECT_EQ(exchange.header("content-type"), "application/json");
    EXPECT_EQ(exchange.header("anthropic-version"), "2023-06-01");
    EXPECT_EQ(exchange.header("x-api-key"), kKey);
    auto sent = JSONValue::parse(exchange.body);
    ASSERT_TRUE(sent);
    EXPECT_EQ(*sent, AnthropicMetadataProvider::body(request, "claude-haiku-5-5", berlin()));
  }
}

TEST(MetadataProvider, FailsBeforeSendingOrOnTheWay) {
  int requests = 0;
  // The last member of the reply is true, unlike in the test above, and the 0.3-second row relies
  // on it to run out of time.
  LoopbackHttpServer server([&](const HttpExchange&) {
    ++requests;
    return HttpReply{200, "", {}, true};
  });
  MetadataRequest request = plainRequest("x");
  try {
    AnthropicMetadataProvider("", "m", 30, berlin(), server.baseURL(), nullptr).metadata(request);
    ADD_FAILURE();
  } catch (const MetadataError& error) {
    EXPECT_EQ(error.description(), "No API key");
  }
  struct Case {
    std::string baseURL;
    double timeout;
    http::Error::Kind kind;
  } cases[] = {
      {"http://example.com", 30, http::Error::Kind::invalidRequest},  // no key in the clear
      {"http://127.0.0.1.example.com", 30, http::Error::Kind::invalidRequest},
      {"ftp://127.0.0.1", 30, http::Error::Kind::invalidRequest},
      {server.baseURL(), 0.3, http::Error::Kind::timedOut},
  };
  for (const auto& c : cases) {
    try {
      AnthropicMetadataProvider(kKey, "m", c.timeout, berlin(), c.baseURL, nullptr)
          .metadata(request);
      ADD_FAILURE() << c.baseURL;
    } catch (const http::Error& error) {
      EXPECT_EQ(error.kind(), c.kind) << c.baseURL;
      EXPECT_EQ(std::string(error.what()).find(kKey), std::string::npos);
    }
  }
  // The call with the empty key used this server's URL too, so a count of 1 also shows that it
  // stopped before sending.
  EXPECT_EQ(server.received().size(), 1u);  // only the timed-out one reached the server
  EXPECT_EQ(AnthropicMetadataProvider(kKey, "", 5, berlin()).model, "claude-haiku-5-5");
  EXPECT_EQ(AnthropicMetadataProvider(kKey, "", 5, berlin()).baseURL, "https://api.anthropic.com");
}

// Stands in for the network: answers every request with one fixed result.
class FakeClient final : public http::Client {
 public:
  explicit FakeClient(http::Result result) : result_(std::move(result)) {}
  http::Result send(const http::Request& request) override {
    requests.push_back(request);
    return result_;
  }
  std::vector<http::Request> requests;

 private:
  http::Result result_;
};

TEST(MetadataProvider, PassesTransportFailuresOnUnchanged) {
  for (auto kind : {http::Error::Kind::connectionLost, http::Error::Kind::cannotConnect,
                    http::Error::Kind::secureConnectionFailed}) {
    auto fake = std::make_shared<FakeClient>(http::Error(kind));
    AnthropicMetadataProvider provider(kKey, "m", 12.5, berlin(), "https://models.example/", fake);
    // The inner handler looks at the kind and rethrows, so that EXPECT_THROW still sees the
    // exception; without the rethrow the statement would count as not throwing.
    EXPECT_THROW(
        {
          try {
            provider.metadata(plainRequest("x"));
          } catch (const http::Error& error) {
            EXPECT_EQ(error.kind(), kind);
            throw;
          }
        },
        http::Error);
    ASSERT_EQ(fake->requests.size(), 1u);
    EXPECT_EQ(fake->requests[0].url, "https://models.example/v1/messages");
    EXPECT_EQ(fake->requests[0].timeout, 12.5);
    EXPECT_EQ(fake->requests[0].method, http::Method::post);
  }
}

// The flag passed last ends up in the last member, and absent app and client names become empty
// strings. "OK" does not make a title, so the word "screenshot" takes its place.
TEST(LocalMetadata, MakesATitleFromLines) {
  EXPECT_EQ(LocalMetadata::make({{"Reservation sync failed", 0.05, 0.2}}, std::string("Chrome"),
                                std::string("Acme"), true),
            (ScreenshotMetadata{"Reservation sync failed", "Chrome", "Acme", {}, "", true}));
  EXPECT_EQ(LocalMetadata::make({{"OK", 0.05, 0.2}}, std::nullopt, std::nullopt, false),
            (ScreenshotMetadata{"screenshot", "", "", {}, "", false}));
}

}  // namespace
}  // namespace kelvo
