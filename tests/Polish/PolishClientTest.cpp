#include "Polish/PolishClient.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "Endpoints.h"
#include "support/LoopbackHttpServer.h"
#include "support/ServerProcess.h"
#include "support/Subprocess.h"
#include "support/TempDir.h"

namespace kelvo {

// Failures name the error's kind, status and detail instead of its bytes.
void PrintTo(const PolishError& error, std::ostream* os) {
  *os << "PolishError(" << static_cast<int>(error.kind()) << ", " << error.status() << ", \""
      << error.detail() << "\")";
}

namespace {

using test::HttpExchange;
using test::HttpReply;
using test::LoopbackHttpServer;
using Kind = PolishError::Kind;

PolishPrompt prompt() {
  const PolishAppInfo mail{"com.apple.mail", "Mail", PolishTone::neutral, true};
  const PolishContext context(mail, std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                              std::nullopt, {}, {}, {}, std::nullopt, {}, std::nullopt,
                              std::nullopt, PolishVariant::polish, std::nullopt);
  return PolishPrompt::build("helo wrld", context);
}

PolishClient::Options at(const std::string& base, double timeout = 10) {
  PolishClient::Options options;
  options.baseOverride = base;
  options.timeout = timeout;
  return options;
}

// The error `call` throws, or nothing.
template <class F>
std::optional<PolishError> errorOf(F&& call) {
  try {
    call();
  } catch (const PolishError& error) {
    return error;
  }
  return std::nullopt;
}

const char* okBody =
    R"({"model":"claude-x","stop_reason":"end_turn","content":[{"type":"text","text":"Hello "},)"
    R"({"type":"tool_use","id":"t"},{"type":"text","text":"world"}],"usage":{"input_tokens":12,)"
    R"("output_tokens":3,"cache_read_input_tokens":5,"cache_creation_input_tokens":1000,)"
    R"("cache_creation":{"ephemeral_1h_input_tokens":300}}})";

TEST(PolishClient, Parse) {
  const PolishReply full = PolishClient::parse(okBody, "asked");
  EXPECT_EQ(full, (PolishReply{"Hello world", 12, 3, "end_turn", "claude-x", 5, 1000, 300}));
  EXPECT_EQ(full.totalInputTokens(), 1017);
  EXPECT_EQ(PolishClient::parse(R"({"content":"x","usage":{"input_tokens":2.9}})", "asked"),
            (PolishReply{"", 2, 0, std::nullopt, "asked", 0, 0, 0}));
  EXPECT_EQ(PolishClient::parse(R"({"content":[{"type":"text","text":"a"},1],"stop_reason":7,
                                  "usage":{"output_tokens":1e300,"cache_creation":5}})",
                                "asked"),
            (PolishReply{"", 0, 0, std::nullopt, "asked", 0, 0, 0}));
  const std::vector<std::pair<std::string, PolishError>> failures = {
      {"[]", PolishError::badResponse("not JSON")},
      {"plain text", PolishError::badResponse("not JSON")},
      {R"({"stop_reason":"max_tokens","content":[{"type":"text","text":"all"}]})",
       PolishError(Kind::truncated)},
      {R"({"stop_reason":"refusal"})", PolishError(Kind::refused)},
  };
  for (const auto& [text, expected] : failures) {
    const std::string& body = text;  // clang 14 cannot capture a structured binding
    EXPECT_EQ(errorOf([&] { PolishClient::parse(body, "m"); }), expected) << body;
  }
}

TEST(PolishClient, Messages) {
  EXPECT_EQ(PolishError::http(401, "x").message(),
            "Claude rejected the API key. Check it in Settings.");
  EXPECT_EQ(PolishError::http(429, "").message(),
            "Claude is rate limiting. Try again in a moment.");
  EXPECT_STREQ(PolishError::http(529, "secret body").what(),
               "Claude returned an error (529). Your text is unchanged.");
  EXPECT_EQ(PolishError(Kind::noKey).message(),
            "No Claude API key. Add one in Settings \u2192 AI \u2192 Naming.");
}

TEST(PolishClient, SendsOneRequestAndReadsTheReply) {
  LoopbackHttpServer server([](const HttpExchange&) { return HttpReply{200, okBody, {}, false}; });
  PolishClient client(http::sharedClient(), at(server.baseURL() + "/"));
  const PolishReply reply = client.send(prompt(), "claude-haiku-4-5", " ");
  EXPECT_EQ(reply.text, "Hello world");
  const auto received = server.received();
  ASSERT_EQ(received.size(), 1u);
  EXPECT_EQ(received[0].method, "POST");
  EXPECT_EQ(received[0].target, "//v1/messages");  // nothing trimmed from the base
  // A key of one blank is sent, not refused; on the wire the blanks around a value are padding.
  EXPECT_EQ(received[0].header("x-api-key"), "");
  EXPECT_EQ(received[0].header("content-type"), "application/json");
  EXPECT_EQ(received[0].header("anthropic-version"), "2023-06-01");
  EXPECT_EQ(received[0].body, prompt().body("claude-haiku-4-5").encoded());
}

TEST(PolishClient, StatusesOtherThan200AreErrorsWithoutTheKey) {
  const std::string key = "sk-ant-secret";
  // A three-byte character spans bytes 499 to 501; the key sits beyond byte 500 too.
  const std::string longBody = std::string(499, 'a') + "\u20AC" + key + std::string(1500, 'b');
  struct Case {
    int status;
    std::string body;
    PolishError expected;
  };
  const std::vector<Case> cases = {
      {201, okBody, PolishError::http(201, okBody)},
      {401, "bad key " + key, PolishError::http(401, "bad key [API KEY]")},
      {429, "", PolishError::http(429, "")},
      {529, longBody, PolishError::http(529, std::string(499, 'a') + "\uFFFD")},
      {302, "moved", PolishError::http(302, "moved")},
  };
  for (const Case& c : cases) {
    LoopbackHttpServer server([&c](const HttpExchange&) {
      return HttpReply{c.status, c.body, {{"Location", "http://127.0.0.1:1/"}}, false};
    });
    PolishClient client(http::sharedClient(), at(server.baseURL()));
    EXPECT_EQ(errorOf([&] { client.send(prompt(), "m", key); }), c.expected) << c.status;
    EXPECT_EQ(server.received().size(), 1u) << c.status;
  }
}

int closedPort() {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  ::close(fd);
  return ntohs(addr.sin_port);
}

TEST(PolishClient, NothingIsSentForAnEmptyKeyOrABaseThatIsNotAllowed) {
  LoopbackHttpServer server([](const HttpExchange&) { return HttpReply{200, okBody, {}, false}; });
  const std::string port = std::to_string(server.port());
  EXPECT_EQ(errorOf([&] {
              PolishClient(http::sharedClient(), at(server.baseURL())).send(prompt(), "m", "");
            }),
            PolishError(Kind::noKey));
  for (const std::string& base :
       {"http://example.com:" + port, "http://127.0.0.1:" + port + "@example.invalid/",
        "http://user@127.0.0.1:" + port, "ftp://127.0.0.1:" + port, std::string("not a url")}) {
    PolishClient client(http::sharedClient(), at(base));
    const auto error = errorOf([&] { client.send(prompt(), "m", "key"); });
    ASSERT_TRUE(error) << base;
    EXPECT_EQ(error->kind(), Kind::badResponse) << base;
  }
  EXPECT_TRUE(server.received().empty());

  struct Case {
    const char* url;
    bool allowed;
  } cases[] = {{"https://api.example.com", true},
               {"HTTPS://api.example.com/x", true},
               {"http://127.0.0.1:80", true},
               {"http://127.255.0.9/", true},
               {"http://localhost", true},
               {"http://[::1]:9", true},
               {"http://128.0.0.1", false},
               {"http://127.0.0.1.evil.com", false},
               {"http://127.0.0.1:80@evil.com/", false},
               {"https://u:p@api.example.com", false},
               {"http://127.1", false},
               {"http://0177.0.0.1", false}};
  for (const auto& c : cases) EXPECT_EQ(Endpoints::allowedServiceURL(c.url), c.allowed) << c.url;
}

TEST(PolishClient, TransportFailuresAreMapped) {
  const auto kindFor = [](const std::string& base, double timeout = 10) {
    PolishClient client(http::sharedClient(), at(base, timeout));
    auto error = errorOf([&] { client.send(prompt(), "m", "key"); });
    return error ? std::optional<Kind>(error->kind()) : std::nullopt;
  };
  EXPECT_EQ(kindFor("https://polish-test.invalid"), Kind::offline);
  EXPECT_EQ(kindFor("http://127.0.0.1:" + std::to_string(closedPort())), Kind::offline);
  LoopbackHttpServer hanging([](const HttpExchange&) { return HttpReply{200, "", {}, true}; });
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(kindFor(hanging.baseURL(), 0.5), Kind::timeout);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
}

TEST(PolishClient, CancellingStopsTheExchange) {
  LoopbackHttpServer hanging([](const HttpExchange&) { return HttpReply{200, "", {}, true}; });
  PolishClient client(http::sharedClient(), at(hanging.baseURL(), 60));
  std::stop_source stop;
  auto call = std::async(std::launch::async, [&] {
    return errorOf([&] { client.send(prompt(), "m", "key", std::nullopt, stop.get_token()); });
  });
  while (hanging.received().empty()) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  stop.request_stop();
  ASSERT_EQ(call.wait_for(std::chrono::seconds(20)), std::future_status::ready);
  const auto error = call.get();
  ASSERT_TRUE(error);
  EXPECT_EQ(error->kind(), Kind::badResponse);
}

TEST(PolishClient, ThreeConcurrentSendsShareTwoConnections) {
  std::atomic<int> inFlight{0};
  std::atomic<int> most{0};
  LoopbackHttpServer server([&](const HttpExchange&) {
    const int now = ++inFlight;
    int seen = most.load();
    while (now > seen && !most.compare_exchange_weak(seen, now)) {
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    --inFlight;
    return HttpReply{200, okBody, {}, false};
  });
  PolishClient client(http::sharedClient(), at(server.baseURL()));
  std::vector<std::future<PolishReply>> calls;
  for (int i = 0; i < 3; ++i) {
    calls.push_back(
        std::async(std::launch::async, [&] { return client.send(prompt(), "m", "k"); }));
  }
  for (auto& call : calls) EXPECT_EQ(call.get().text, "Hello world");
  EXPECT_EQ(server.received().size(), 3u);
  EXPECT_LE(server.accepted(), 2);
  EXPECT_EQ(most.load(), 2);
}

TEST(PolishClient, WarmUpOpensTheConnectionTheSendThenUses) {
  LoopbackHttpServer server([](const HttpExchange&) { return HttpReply{200, okBody, {}, false}; });
  PolishClient client(http::sharedClient(), at(server.baseURL()));
  client.warmUp();
  for (int i = 0; i < 500 && server.received().empty(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_EQ(server.received().size(), 1u);
  EXPECT_EQ(server.received()[0].method, "HEAD");
  EXPECT_EQ(server.received()[0].header("x-api-key"), std::nullopt);
  std::this_thread::sleep_for(std::chrono::milliseconds(100));  // the handle goes back
  client.send(prompt(), "m", "key");
  EXPECT_EQ(server.received().size(), 2u);
  EXPECT_EQ(server.accepted(), 1);
}

const std::string openssl = "/usr/bin/openssl";
const std::string python = "/usr/bin/python3";

// A self-signed certificate for 127.0.0.1 and localhost, "cert.pem" and "key.pem" in `dir`.
bool makeCertificate(const test::TempDir& dir) {
  const test::RunResult made =
      test::run({openssl, "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256",
                 "-nodes", "-days", "2", "-subj", "/CN=localhost", "-addext",
                 "subjectAltName=IP:127.0.0.1,DNS:localhost", "-keyout", dir.file("key.pem"),
                 "-out", dir.file("cert.pem")});
  EXPECT_EQ(made.status, 0) << made.err;
  return made.status == 0;
}

// The real web client, telling the test when an exchange has ended (the handle is back in its
// host's pool by then) and how: a status, or -1 for a failure.
class WatchedClient final : public http::Client {
 public:
  http::Result send(const http::Request& request) override {
    return exchange(request, std::stop_token());
  }
  http::Result exchange(const http::Request& request, std::stop_token stop) override {
    http::Result result = inner_.exchange(request, stop);
    const auto* response = std::get_if<http::Response>(&result);
    {
      std::lock_guard lock(mutex_);
      outcomes_.push_back(response ? response->status : -1);
    }
    ended_.notify_all();
    return result;
  }
  // The outcomes of the first `count` exchanges, once they have ended (30 s at most).
  std::vector<int> waitFor(std::size_t count) {
    std::unique_lock lock(mutex_);
    ended_.wait_for(lock, std::chrono::seconds(30), [&] { return outcomes_.size() >= count; });
    return outcomes_;
  }

 private:
  http::CurlClient inner_;
  std::mutex mutex_;
  std::condition_variable ended_;
  std::vector<int> outcomes_;
};

// A TLS server whose certificate the client has no reason to trust: nothing may count as an
// answer, and the key must not reach it. The same server, trusted through caFile, answers, so
// the refusal is about trust alone; and a session left by the trusting client does not let
// the other one in.
TEST(PolishClient, RefusesAnUntrustedCertificateWithoutSendingTheKey) {
  if (!test::haveProgram(openssl)) GTEST_SKIP() << "openssl is missing (scripts/setup.sh --test)";
  test::TempDir dir;
  ASSERT_TRUE(makeCertificate(dir));
  // s_server writes to the connection what arrives on its standard input: the reply is given
  // only when the trusting client is about to ask.
  int input[2];
  ASSERT_EQ(::pipe2(input, O_CLOEXEC), 0);
  test::ServerProcess server({openssl, "s_server", "-accept", "127.0.0.1:0", "-cert",
                              dir.file("cert.pem"), "-key", dir.file("key.pem")},
                             dir.file("server.out"), input[0]);
  ::close(input[0]);
  struct Writer {
    int fd;
    ~Writer() { ::close(fd); }
  } writer{input[1]};
  const auto port = server.waitForNumber("ACCEPT 127.0.0.1:");
  ASSERT_TRUE(port) << server.output();
  const std::string base = "https://127.0.0.1:" + std::to_string(*port);
  const PolishError refused =
      PolishError::badResponse(http::Error(http::Error::Kind::secureConnectionFailed).what());

  PolishClient untrusting(http::sharedClient(), at(base, 5));
  EXPECT_EQ(errorOf([&] { untrusting.send(prompt(), "m", "untrusted-key-1"); }), refused);

  PolishClient::Options options = at(base, 10);
  options.caFile = dir.file("cert.pem");
  PolishClient trusting(http::sharedClient(), options);
  const std::string reply = std::string(okBody);
  const std::string canned =
      "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n"
      "Connection: close\r\nContent-Length: " +
      std::to_string(reply.size()) + "\r\n\r\n" + reply;
  ASSERT_EQ(::write(writer.fd, canned.data(), canned.size()), static_cast<ssize_t>(canned.size()));
  EXPECT_EQ(trusting.send(prompt(), "m", "trusted-key").text, "Hello world");

  EXPECT_EQ(errorOf([&] { untrusting.send(prompt(), "m", "untrusted-key-2"); }), refused);
  const std::string seen = server.output();
  EXPECT_NE(seen.find("x-api-key: trusted-key"), std::string::npos) << seen;
  EXPECT_EQ(seen.find("untrusted-key"), std::string::npos) << seen;
}

// The warm-up's HEAD opens the TLS connection, and the send that follows it goes out on that
// same connection: the stand-in counts the TCP connections it accepted.
TEST(PolishClient, WarmUpAndSendShareOneTlsConnection) {
  if (!test::haveProgram(openssl) || !test::haveProgram(python)) {
    GTEST_SKIP() << "openssl or python3 is missing (scripts/setup.sh --test)";
  }
  test::TempDir dir;
  ASSERT_TRUE(makeCertificate(dir));
  test::ServerProcess server(
      {python, std::string(KELVO_SOURCE_DIR) + "/tests/support/https-stand-in.py",
       dir.file("cert.pem"), dir.file("key.pem")},
      dir.file("server.out"));
  const auto port = server.waitForNumber("port ");
  ASSERT_TRUE(port) << server.output();
  auto watched = std::make_shared<WatchedClient>();
  PolishClient::Options options = at("https://127.0.0.1:" + std::to_string(*port));
  options.caFile = dir.file("cert.pem");
  PolishClient client(watched, options);

  client.warmUp();
  // The warm-up got its answer, so its connection was made and is now idle.
  EXPECT_EQ(watched->waitFor(1), std::vector<int>{200});
  EXPECT_EQ(server.lastNumber("accepted "), 1);
  EXPECT_EQ(client.send(prompt(), "m", "key").text, "Hello world");
  EXPECT_EQ(watched->waitFor(2), (std::vector<int>{200, 200}));
  EXPECT_EQ(server.lastNumber("accepted "), 1);
}

}  // namespace
}  // namespace kelvo
