/*
 * Sends requests through the curl client to local servers and checks both what the caller gets
 * back and what the server saw. A send yields either a Response or an Error, and two small helpers
 * unpack that result for the tests. Plain HTTP cases use an in-process loopback server;
 * certificate checks use a separate openssl process. An HTTP status such as 503 counts as a
 * response, while errors are kept for requests that are refused or fail on the way.
 */
#include "Platform/Http.h"

#include <gtest/gtest.h>

#include <cmath>

#include "support/LoopbackHttpServer.h"
#include "support/ServerProcess.h"
#include "support/Subprocess.h"
#include "support/TempDir.h"

namespace kelvo::http {
namespace {

using test::HttpExchange;
using test::HttpReply;
using test::LoopbackHttpServer;

Response responseOf(const Result& result) {
  if (const auto* error = std::get_if<Error>(&result)) {
    // A failure is recorded without stopping the test, and the empty response returned lets the
    // remaining checks run.
    ADD_FAILURE() << "unexpected error: " << error->what();
    return {};
  }
  return std::get<Response>(result);
}

std::optional<Error::Kind> errorOf(const Result& result) {
  if (const auto* error = std::get_if<Error>(&result)) return error->kind();
  // No value means the request succeeded, so comparing with an expected kind fails in that case
  // too.
  return std::nullopt;
}

TEST(Http, PostsHeadersAndBodyAndReadsStatusHeadersAndBody) {
  LoopbackHttpServer server([](const HttpExchange& exchange) {
    int status = exchange.target == "/created" ? 201 : exchange.target == "/busy" ? 503 : 200;
    return HttpReply{status, "echo:" + exchange.body, {{"X-Reply", " yes "}}, false};
  });
  CurlClient client;
  struct Case {
    const char* path;
    int status;
  } cases[] = {{"/v1/messages", 200}, {"/created", 201}, {"/busy", 503}};
  for (const auto& c : cases) {
    // The method is left unset, and the server is later expected to have seen POST, so that is the
    // default.
    Request request;
    request.url = server.baseURL() + c.path;
    request.headers = {
        {"content-type", "application/json"}, {"x-api-key", "k-123"}, {"x-empty", ""}};
    // The explicit length of 7 keeps the NUL inside the body; without it the string would end
    // after the colon.
    request.body = std::string("{\"a\":\0}", 7);
    request.timeout = 30;
    Response response = responseOf(client.send(request));
    EXPECT_EQ(response.status, c.status) << c.path;
    EXPECT_EQ(response.body, "echo:" + request.body);
    // The server sent " yes " under "X-Reply": header lookup ignores case and the value comes back
    // trimmed.
    EXPECT_EQ(response.header("X-REPLY"), "yes");
    EXPECT_EQ(response.header("x-missing"), std::nullopt);
  }
  auto received = server.received();
  ASSERT_EQ(received.size(), 3u);
  const HttpExchange& first = received[0];
  EXPECT_EQ(first.method, "POST");
  EXPECT_EQ(first.target, "/v1/messages");
  EXPECT_EQ(first.header("content-type"), "application/json");
  EXPECT_EQ(first.header("x-api-key"), "k-123");
  // By libcurl's rules a header line with nothing after the colon removes that header, so an empty
  // value needs its own form to reach the server.
  EXPECT_EQ(first.header("x-empty"), "");
  // libcurl can add "Expect: 100-continue" to a POST on its own; the server must not see one.
  EXPECT_EQ(first.header("expect"), std::nullopt);
  EXPECT_EQ(first.body, std::string("{\"a\":\0}", 7));
}

TEST(Http, GetAndHead) {
  LoopbackHttpServer server([](const HttpExchange&) { return HttpReply{200, "body", {}, false}; });
  CurlClient client;
  Request get{Method::get, server.baseURL() + "/x?y=1", {}, "", 30};
  EXPECT_EQ(responseOf(client.send(get)).body, "body");
  Request head{Method::head, server.baseURL() + "/x", {}, "", 30};
  Response response = responseOf(client.send(head));
  EXPECT_EQ(response.status, 200);
  // A HEAD reply has no body, even though the handler supplies one.
  EXPECT_EQ(response.body, "");
  auto received = server.received();
  ASSERT_EQ(received.size(), 2u);
  EXPECT_EQ(received[0].method, "GET");
  EXPECT_EQ(received[0].target, "/x?y=1");
  EXPECT_EQ(received[1].method, "HEAD");
}

TEST(Http, FailuresAreFixedSentencesWithoutRequestDetails) {
  const std::string secret = "sk-secret-value-42";
  int closedPort = 0;
  {
    // The temporary server is gone when this statement ends, which leaves a port number that was
    // just in use but has no listener.
    closedPort = LoopbackHttpServer([](const HttpExchange&) { return HttpReply{}; }).port();
  }
  LoopbackHttpServer hanging([](const HttpExchange&) { return HttpReply{200, "", {}, true}; });
  LoopbackHttpServer big([](const HttpExchange&) {
    return HttpReply{200, std::string(1000, 'x'), {}, false};
  });

  // The last field of the "too large" request caps the body at 100 bytes, against a reply of 1000.
  // A zero timeout must be refused because libcurl reads 0 as no limit, and NaN because it
  // compares false with everything, so a plain "not positive" test would miss it.
  struct Case {
    const char* name;
    Request request;
    Error::Kind expected;
  } cases[] = {
      {"refused",
       {Method::post, "http://127.0.0.1:" + std::to_string(closedPort) + "/", {}, "", 30},
       Error::Kind::cannotConnect},
      {"timeout", {Method::post, hanging.baseURL() + "/", {}, "", 0.3}, Error::Kind::timedOut},
      {"too large",
       {Method::get, big.baseURL() + "/", {}, "", 30, 100},
       Error::Kind::responseTooLarge},
      // TLS spoken to a plain HTTP server never gets through the handshake.
      {"not tls",
       {Method::get, "https://127.0.0.1:" + std::to_string(big.port()) + "/", {}, "", 30},
       Error::Kind::secureConnectionFailed},
      {"scheme", {Method::get, "ftp://127.0.0.1/", {}, "", 30}, Error::Kind::invalidRequest},
      {"file", {Method::get, "file:///etc/passwd", {}, "", 30}, Error::Kind::invalidRequest},
      {"header break",
       {Method::post, big.baseURL() + "/", {{"x-api-key", secret + "\r\nX-Other: 1"}}, "", 30},
       Error::Kind::invalidRequest},
      {"header name",
       {Method::post, big.baseURL() + "/", {{"bad name", "v"}}, "", 30},
       Error::Kind::invalidRequest},
      {"zero timeout", {Method::post, big.baseURL() + "/", {}, "", 0}, Error::Kind::invalidRequest},
      {"nan timeout",
       {Method::post, big.baseURL() + "/", {}, "", std::nan("")},
       Error::Kind::invalidRequest},
      {"empty url", {Method::post, "", {}, "", 30}, Error::Kind::invalidRequest},
  };
  CurlClient client;
  for (auto& c : cases) {
    // Each request carries the secret, so each error text below can be searched for it, whatever
    // the cause of the failure.
    c.request.headers.push_back({"x-api-key", secret});
    Result result = client.send(c.request);
    EXPECT_EQ(errorOf(result), c.expected) << c.name;
    if (const auto* error = std::get_if<Error>(&result)) {
      std::string text = error->what();
      EXPECT_EQ(text.find(secret), std::string::npos) << c.name;
      EXPECT_EQ(text.find("127.0.0.1"), std::string::npos) << c.name;
      EXPECT_EQ(text.back(), '.') << c.name;
    }
  }
  // The over-long header never reached the server as a second header.
  for (const auto& exchange : big.received()) EXPECT_EQ(exchange.header("x-other"), std::nullopt);
}

// A TLS server with a self-signed certificate for 127.0.0.1 answers 200 to anyone who
// accepts its certificate; the client must not, unless it was given that certificate.
TEST(Http, RefusesACertificateItCannotVerify) {
  const std::string openssl = "/usr/bin/openssl";
  if (!test::haveProgram(openssl)) GTEST_SKIP() << "openssl is missing (scripts/setup.sh --test)";
  test::TempDir dir;
  // The address is also given as an IP subject alternative name, the field a client matches when
  // the URL holds an address. With that in place, trust in the issuer is what remains to decide
  // the result.
  auto made = test::run({openssl, "req", "-x509", "-newkey", "ec", "-pkeyopt",
                         "ec_paramgen_curve:prime256v1", "-nodes", "-keyout", dir.file("key.pem"),
                         "-out", dir.file("cert.pem"), "-days", "1", "-subj", "/CN=127.0.0.1",
                         "-addext", "subjectAltName=IP:127.0.0.1"});
  ASSERT_EQ(made.status, 0) << made.err;
  // Port 0 lets the system pick a free port, which is then read back from the line openssl prints
  // once it is listening.
  test::ServerProcess server({openssl, "s_server", "-accept", "127.0.0.1:0", "-cert",
                              dir.file("cert.pem"), "-key", dir.file("key.pem"), "-www"},
                             dir.file("server.out"));
  const auto port = server.waitForNumber("ACCEPT 127.0.0.1:");
  ASSERT_TRUE(port) << server.output();
  CurlClient client;
  Request request{Method::get, "https://127.0.0.1:" + std::to_string(*port) + "/", {}, "", 10};
  EXPECT_EQ(errorOf(client.send(request)), Error::Kind::secureConnectionFailed);
  request.caFile = dir.file("cert.pem");
  EXPECT_EQ(responseOf(client.send(request)).status, 200);
  // A certificate file that cannot be read must fail the request, not fall back to an unverified
  // connection. The same client succeeded just before, so this also shows that the earlier
  // acceptance is not carried over.
  request.caFile = dir.file("missing.pem");
  EXPECT_EQ(errorOf(client.send(request)), Error::Kind::secureConnectionFailed);
}

}  // namespace
}  // namespace kelvo::http
