// The server's connections through real sockets: what a refusal does to the
// bytes that follow it, hostile headers, slow and idle clients, and the forms
// it takes.
#include <gtest/gtest.h>
#include <httplib.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <thread>
#include <vector>

#include "support/raw_connection.h"
#include "web/http_server.h"

namespace wren::quarry::web {
namespace {

using namespace std::chrono_literals;
using test_support::RawConnection;
using Clock = std::chrono::steady_clock;

// The form field the back-test route reads, as the controllers read it.
std::string formField(const httplib::Request& req, const char* name) {
  if (req.has_param(name)) return req.get_param_value(name);
  if (req.has_file(name)) return req.get_file_value(name).content;
  return "missing";
}

class HttpConnectionsTest : public testing::Test {
 protected:
  void SetUp() override { start(ServerParts{}); }

  void start(ServerParts parts) {
    parts.routes = {
        {"GET", "/api/backtest",
         [this](const httplib::Request&) {
           ++calls_;
           return ApiAnswer{200, "application/json", "[]"};
         }},
        {"POST", "/api/backtest",
         [this](const httplib::Request& req) {
           ++calls_;
           const std::string field = formField(req, "backTestRequest");
           return ApiAnswer{200, "text/plain",
                            "body " + std::to_string(req.body.size()) + " field " +
                                (field == "missing" ? field : std::to_string(field.size()))};
         }},
    };
    server_.reset();
    server_ = startServer(0, std::move(parts));
  }

  int port() const { return server_->port(); }
  std::string host() const { return "localhost:" + std::to_string(port()); }

  // A whole request the page would like to have served: sent as the body of
  // the outer request, it must only ever be read as that body.
  std::string inner() const {
    return "POST /api/backtest HTTP/1.1\r\nHost: " + host() +
           "\r\nContent-Type: application/x-www-form-urlencoded\r\nContent-Length: 17\r\n\r\nbackTestRequest=x";
  }

  std::unique_ptr<HttpServer> server_;
  std::atomic<int> calls_{0};
};

TEST_F(HttpConnectionsTest, ARefusalClosesItsConnectionSoItsBodyIsNeverServed) {
  const std::string length = std::to_string(inner().size());
  struct Case {
    std::string what;
    std::string headers;  // between the request line and the blank line
    std::string status;
    std::string text;
  } cases[] = {
      {"foreign Origin", "Host: " + host() + "\r\nOrigin: http://evil.example\r\nContent-Length: " + length, "403",
       "Refused: requests must come from this server's own pages"},
      {"rebinding Host", "Host: evil.example:" + std::to_string(port()) + "\r\nContent-Length: " + length, "403",
       "Refused: requests must come from this server's own pages"},
      {"foreign Origin asking to continue",
       "Host: " + host() + "\r\nOrigin: http://evil.example\r\nExpect: 100-continue\r\nContent-Length: " + length,
       "403", "Refused: requests must come from this server's own pages"},
      {"body above 16 MiB", "Host: " + host() + "\r\nContent-Length: 17825792", "413",
       "Request body larger than 16 MiB"},
      {"length beyond any number", "Host: " + host() + "\r\nContent-Length: 99999999999999999999", "413",
       "Request body larger than 16 MiB"},
      {"negative length", "Host: " + host() + "\r\nContent-Length: -1", "400",
       "Content-Length \"-1\" is not a number of bytes"},
      {"multipart without a boundary",
       "Host: " + host() + "\r\nContent-Type: multipart/form-data\r\nContent-Length: " + length, "400",
       "Request body cannot be read as multipart/form-data"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RawConnection client(port());
    ASSERT_TRUE(client.send("POST /api/backtest HTTP/1.1\r\n" + c.headers + "\r\nContent-Type: text/plain\r\n\r\n"));
    // Answered from the headers alone, before the body is sent.
    ASSERT_TRUE(client.readUntil(c.text, 2s)) << client.received();
    client.send(inner());  // may find the connection closed already
    EXPECT_TRUE(client.readUntilClosed(2s)) << client.received();
    const std::string& answer = client.received();
    EXPECT_EQ(answer.rfind("HTTP/1.1 " + c.status + " ", 0), 0u) << answer;
    EXPECT_EQ(client.answerCount(), 1) << answer;
    EXPECT_NE(answer.find("\r\nConnection: close\r\n"), std::string::npos) << answer;
    EXPECT_EQ(answer.find("Keep-Alive"), std::string::npos) << answer;
  }
  EXPECT_EQ(calls_, 0);
}

TEST_F(HttpConnectionsTest, TheLibrarysOwnEarlyAnswersCloseTheirConnectionToo) {
  struct Case {
    std::string what;
    std::string request;
    std::string status;
    std::string text;
  } cases[] = {
      {"malformed request line", "GARBAGE\r\nHost: " + host() + "\r\nContent-Length: 5\r\n\r\n", "400",
       "Request line or headers malformed"},
      {"request line above 8 KiB", "GET /" + std::string(9000, 'a') + " HTTP/1.1\r\nHost: " + host() + "\r\n\r\n",
       "414", "Request line longer than 8 KiB"},
      {"method not served",
       "TRACE /api/backtest HTTP/1.1\r\nHost: " + host() + "\r\nContent-Length: " + std::to_string(inner().size()) +
           "\r\n\r\n",
       "400", "Method TRACE is not served"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RawConnection client(port());
    ASSERT_TRUE(client.send(c.request));
    ASSERT_TRUE(client.readUntil(c.text, 2s)) << client.received();
    client.send(inner());
    EXPECT_TRUE(client.readUntilClosed(2s)) << client.received();
    EXPECT_EQ(client.received().rfind("HTTP/1.1 " + c.status + " ", 0), 0u) << client.received();
    EXPECT_EQ(client.answerCount(), 1) << client.received();
    EXPECT_NE(client.received().find("\r\nConnection: close\r\n"), std::string::npos) << client.received();
  }
  EXPECT_EQ(calls_, 0);
}

TEST_F(HttpConnectionsTest, AServedRequestKeepsItsConnectionForTheNext) {
  RawConnection client(port());
  const std::string body = inner();
  ASSERT_TRUE(client.send("POST /api/backtest HTTP/1.1\r\nHost: " + host() +
                          "\r\nContent-Type: text/plain\r\nContent-Length: " + std::to_string(body.size()) +
                          "\r\n\r\n"));
  std::this_thread::sleep_for(200ms);
  // The body in a later write is the body, and what follows it the next request.
  ASSERT_TRUE(client.send(body + "GET /api/backtest HTTP/1.1\r\nHost: " + host() + "\r\n\r\n"));
  ASSERT_TRUE(client.readUntil("[]", 2s)) << client.received();
  EXPECT_EQ(client.answerCount(), 2);
  EXPECT_NE(client.received().find("body " + std::to_string(body.size()) + " field missing"), std::string::npos)
      << client.received();
  EXPECT_NE(client.received().find("Keep-Alive: timeout=5, max=5"), std::string::npos) << client.received();
  EXPECT_FALSE(client.readUntilClosed(200ms));
  EXPECT_EQ(calls_, 2);

  // A request that gives no length has no body: answered at once, not when the client leaves.
  ASSERT_TRUE(client.send("POST /api/backtest HTTP/1.1\r\nHost: " + host() + "\r\n\r\n"));
  ASSERT_TRUE(client.readUntil("body 0 field missing", 1s)) << client.received();
  EXPECT_EQ(calls_, 3);
}

TEST_F(HttpConnectionsTest, TakesFormsUpTo16MiBWhateverTheCaseOfTheirMediaType) {
  httplib::Client http("127.0.0.1", port());
  const std::string value(100 * 1024, 'v');
  const std::string form = "backTestRequest=" + value;
  for (const char* type : {"application/x-www-form-urlencoded", "Application/X-WWW-Form-Urlencoded; Charset=UTF-8"}) {
    const auto answer = http.Post("/api/backtest", form, type);
    ASSERT_TRUE(answer) << type;
    EXPECT_EQ(answer->status, 200) << type << " " << answer->body;
    EXPECT_EQ(answer->body, "body " + std::to_string(form.size()) + " field " + std::to_string(value.size())) << type;
  }
  const std::string multipart =
      "--XyZ\r\nContent-Disposition: form-data; name=\"backTestRequest\"\r\n\r\n" + value + "\r\n--XyZ--\r\n";
  for (const char* type : {"multipart/form-data; boundary=XyZ", "Multipart/Form-Data; Boundary=XyZ",
                           "multipart/form-data; boundary=\"XyZ\""}) {
    const auto answer = http.Post("/api/backtest", multipart, type);
    ASSERT_TRUE(answer) << type;
    EXPECT_EQ(answer->status, 200) << type << " " << answer->body;
    EXPECT_EQ(answer->body, "body 0 field " + std::to_string(value.size())) << type;
  }
}

// Connections waiting for another request hold a thread each; the pool
// grows past them.
TEST_F(HttpConnectionsTest, AnswersAtOnceBesideTwentyIdleKeptConnections) {
  std::vector<std::unique_ptr<RawConnection>> idle;
  for (int i = 0; i < 20; ++i) {
    idle.push_back(std::make_unique<RawConnection>(port()));
    ASSERT_TRUE(idle.back()->send("GET /api/backtest HTTP/1.1\r\nHost: " + host() + "\r\n\r\n"));
  }
  // Twenty tabs, all answered at once, and each connection kept.
  const auto started = Clock::now();
  for (auto& client : idle) ASSERT_TRUE(client->readUntil("[]", 1s)) << client->received();
  httplib::Client http("127.0.0.1", port());
  const auto answer = http.Get("/api/backtest");
  const auto took = Clock::now() - started;
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->status, 200);
  EXPECT_LT(took, 1s);
  for (auto& client : idle) EXPECT_FALSE(client->readUntilClosed(0ms));
}

// More slow clients than the pool has threads: each is dropped when its
// headers have taken 5 s, and then the fresh request has a thread.
TEST_F(HttpConnectionsTest, DropsSlowClientsSoAFreshRequestIsAnswered) {
  std::vector<std::unique_ptr<RawConnection>> slow;
  for (int i = 0; i < 300; ++i) {
    slow.push_back(std::make_unique<RawConnection>(port()));
    slow.back()->send("GET /api/backtest HTTP/1.1\r\nHost: " + host() + "\r\nX-Slow: ");
  }
  const auto started = Clock::now();
  auto fresh = std::async(std::launch::async, [this] {
    httplib::Client http("127.0.0.1", port());
    http.set_read_timeout(20s);
    const auto answer = http.Get("/api/backtest");
    return answer ? answer->status : -1;
  });
  // A header byte every half second: never idle long enough for a read to
  // time out. The first client falls silent after 2 s, so that nothing it
  // sends meets the closed connection and it can read its answer at the end.
  while (fresh.wait_for(500ms) != std::future_status::ready && Clock::now() - started < 20s) {
    for (size_t i = Clock::now() - started < 2s ? 0 : 1; i < slow.size(); ++i) slow[i]->send("x");
  }
  ASSERT_EQ(fresh.wait_for(0s), std::future_status::ready);
  EXPECT_EQ(fresh.get(), 200);
  EXPECT_LT(Clock::now() - started, 8s);
  ASSERT_TRUE(slow.front()->readUntilClosed(2s));
  EXPECT_EQ(slow.front()->received().rfind("HTTP/1.1 408 ", 0), 0u) << slow.front()->received();
  EXPECT_NE(slow.front()->received().find("Request headers not complete within 5 s"), std::string::npos);
  EXPECT_EQ(calls_, 1);
}

}  // namespace
}  // namespace wren::quarry::web
