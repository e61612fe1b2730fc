/*
 * Starts a real HttpServer on loopback for each test, with four tiny in-memory files and a table
 * of canned routes, and talks to it through an httplib client or, once, a raw socket. The two
 * /api/backtest handlers count their calls in calls_, so a test can tell a request refused before
 * dispatch from one whose handler ran. The other routes throw one kind of error each or return
 * large bodies, which shows how the server turns a handler's outcome into status, headers and
 * bytes. The server must be started before the client is built, since the client needs the port
 * that the server got.
 */
#include "web/http_server.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>

#include "support/log_capture.h"
#include "util/errors.h"

namespace wren::quarry::web {
namespace {

const unsigned char kIndex[] = "<html>index</html>";
const unsigned char kRun[] = "<html>run</html>";
const unsigned char kCollection[] = "<html>collection</html>";
const unsigned char kScript[] = "export const x = 1;";

const StaticFiles& testFiles() {
  // sizeof counts the literal's closing zero byte, hence the - 1: with it every body would be one
  // byte longer than the texts the tests compare. The object is static because the server gets
  // only a pointer to it, and it must outlive each test's server.
  static const StaticFiles files({{"/index.html", kIndex, sizeof kIndex - 1},
                                  {"/backtest/run.html", kRun, sizeof kRun - 1},
                                  {"/backtest/collection.html", kCollection, sizeof kCollection - 1},
                                  {"/js/app.js", kScript, sizeof kScript - 1}});
  return files;
}

// A JSON text of about 3 MB that compresses well.
std::string bigJson() {
  std::string text = "[";
  // The prices cycle through 97 values, 42000.5 to 42096.5. The first element alone goes without a
  // leading comma, so the text stays valid JSON.
  for (int i = 0; i < 100'000; ++i)
    text += (i ? ",{\"open\":" : "{\"open\":") + std::to_string(42'000 + i % 97) + ".5}";
  return text + "]";
}

class HttpServerTest : public testing::Test {
 protected:
  void SetUp() override {
    // The routes capture this, so they are built anew for each fixture object and count into that
    // object's calls_.
    ServerParts parts;
    parts.files = &testFiles();
    parts.routes = {
        {"GET", "/api/backtest",
         [this](const httplib::Request& req) {
           // Handlers run on the server's threads while the test body reads the count, hence the
           // atomic.
           ++calls_;
           // Echoes the page parameter inside a JSON list, so page=2 gives ["2"] and proves that
           // the query reached the handler.
           return ApiAnswer{200, "application/json", "[\"" + req.get_param_value("page") + "\"]"};
         }},
        {"POST", "/api/backtest",
         [this](const httplib::Request& req) {
           ++calls_;
           // Answers the number of body bytes, which shows that the body arrived whole.
           return ApiAnswer{200, "application/json", std::to_string(req.body.size())};
         }},
        {"GET", "/api/bad",
         [](const httplib::Request&) -> ApiAnswer { throw util::ParseError("page \"x\" is not a number"); }},
        {"GET", "/api/taken", [](const httplib::Request&) -> ApiAnswer { throw util::ConflictError("ident taken"); }},
        {"GET", "/api/missing",
         [](const httplib::Request&) -> ApiAnswer { throw util::NotFoundError("BackTestRun not found"); }},
        {"GET", "/api/broken", [](const httplib::Request&) -> ApiAnswer { throw std::logic_error("index 3 of 2"); }},
        {"GET", "/api/big",
         [](const httplib::Request&) {
           return ApiAnswer{200, "application/json", bigJson()};
         }},
        {"GET", "/api/pieces",
         [](const httplib::Request&) {
           ApiAnswer answer{200, "application/json", "["};
           // The empty piece in the middle must neither end the body early nor change its length.
           answer.bodyPieces = {"1,", "", std::string(100'000, '2') + "]"};
           return answer;
         }},
    };
    // Port 0 lets the system choose a free port, so parallel runs do not collide; port() then
    // tells which one it was.
    server_ = startServer(0, std::move(parts));
    client_ = std::make_unique<httplib::Client>("127.0.0.1", server_->port());
  }

  httplib::Result get(const std::string& path, httplib::Headers headers = {}) { return client_->Get(path, headers); }
  // The origin a browser would send for a page of this server; the port differs from run to run,
  // so it is built on demand.
  std::string own(const char* host = "localhost") const {
    return "http://" + std::string(host) + ":" + std::to_string(server_->port());
  }

  // Members are destroyed in reverse order, so the client closes before the server it talks to.
  std::unique_ptr<HttpServer> server_;
  std::unique_ptr<httplib::Client> client_;
  std::atomic<int> calls_{0};
};

// The cases follow the order of lookup. A route wins, then a file by its exact, case-sensitive
// path, then a page for clients that take HTML. Pages match by prefix: /backtest/running/deep
// begins with /backtest/run and gets the run page, while / catches the rest. /api/nothing shows
// the last step: with text/html it gets the index page, with application/json a 404.
TEST_F(HttpServerTest, DispatchesRouteThenFileThenPageThen404) {
  const std::string browser = "text/html,application/xhtml+xml,*/*;q=0.8";
  struct Case {
    std::string path;
    std::string accept;  // "-" for no Accept header
    int status;
    std::string body;
  } cases[] = {
      {"/api/backtest?page=2", "application/json", 200, "[\"2\"]"},
      {"/backtest/collection.html", "application/json", 200, "<html>collection</html>"},
      {"/js/app.js", "-", 200, "export const x = 1;"},
      {"/backtest/run?ident=a_b&x=1", browser, 200, "<html>run</html>"},
      {"/backtest/running/deep", "", 200, "<html>run</html>"},
      {"/backtest/run", "application/json;q=0.9, Text/HTML", 200, "<html>run</html>"},  // media types in any case
      {"/backtest/create", browser, 200, "<html>index</html>"},  // its page is not built in: the next entry
      {"/", "-", 200, "<html>index</html>"},
      {"/api/nothing", "text/html", 200, "<html>index</html>"},
      {"/api/nothing", "application/json", 404, "Not found: GET /api/nothing"},
      {"/JS/APP.JS", "application/json", 404, "Not found: GET /JS/APP.JS"},
  };
  for (const Case& c : cases) {
    httplib::Headers headers;
    if (c.accept != "-") headers.emplace("Accept", c.accept);
    const auto res = get(c.path, headers);
    // An httplib Result is empty when no answer came, and reading through it would be undefined,
    // so this check has to stop the test.
    ASSERT_TRUE(res) << c.path;
    EXPECT_EQ(res->status, c.status) << c.path << " " << c.accept;
    EXPECT_EQ(res->body, c.body) << c.path << " " << c.accept;
  }
  EXPECT_EQ(get("/js/app.js")->get_header_value("Content-Type"), "text/javascript; charset=utf-8");
  EXPECT_EQ(get("/backtest/run")->get_header_value("Content-Type"), "text/html; charset=utf-8");
  // A POST that no route matches gets 404, not the index page that a GET for HTML would get.
  EXPECT_EQ(client_->Post("/nowhere", "x", "text/plain")->status, 404);
  const auto head = client_->Head("/backtest/collection.html");
  EXPECT_EQ(head->status, 200);
  EXPECT_EQ(head->body, "");
}

TEST_F(HttpServerTest, AnswersOnlyItsOwnPagesAndHostNames) {
  struct Case {
    std::string what;
    httplib::Headers headers;
    int status;
    std::string allowOrigin;
  } cases[] = {
      {"no Origin", {}, 200, ""},
      {"own origin by name", {{"Origin", own("localhost")}}, 200, own("localhost")},
      {"own origin by address", {{"Origin", own("127.0.0.1")}}, 200, own("127.0.0.1")},
      {"foreign origin", {{"Origin", "http://evil.example"}}, 403, ""},
      {"own name on another port", {{"Origin", "http://localhost:1"}}, 403, ""},
      {"null origin", {{"Origin", "null"}}, 403, ""},
      {"foreign Host", {{"Host", "evil.example:" + std::to_string(server_->port())}}, 403, ""},
      {"LAN address as Host", {{"Host", "192.168.1.20:" + std::to_string(server_->port())}}, 403, ""},
  };
  for (const Case& c : cases) {
    const int before = calls_;
    const auto res = get("/api/backtest?page=1", c.headers);
    ASSERT_TRUE(res) << c.what;
    EXPECT_EQ(res->status, c.status) << c.what;
    EXPECT_EQ(res->get_header_value("Access-Control-Allow-Origin"), c.allowOrigin) << c.what;
    EXPECT_EQ(calls_ - before, c.status == 200 ? 1 : 0) << c.what;
    // The answer differs by Origin, so Vary has to say so, or a cache could hand one origin's
    // answer to another.
    if (!c.allowOrigin.empty()) {
      EXPECT_EQ(res->get_header_value("Vary"), "Origin");
    }
  }
  // A foreign page's form post reaches no handler either.
  const auto post = client_->Post("/api/backtest", {{"Origin", "http://evil.example"}}, "backTestRequest=x",
                                  "application/x-www-form-urlencoded");
  EXPECT_EQ(post->status, 403);
  // The three cases answered with 200 made one call each; the refused ones and this post added
  // none.
  EXPECT_EQ(calls_, 3);
}

// The fixture has no /api/online route, so the preflight is answered from its headers alone. The
// allowed method and headers repeat those asked for.
TEST_F(HttpServerTest, AnswersPreflightsOfItsOwnPagesOnly) {
  httplib::Headers preflight{
      {"Origin", own()}, {"Access-Control-Request-Method", "POST"}, {"Access-Control-Request-Headers", "content-type"}};
  auto res = client_->Options("/api/online", preflight);
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 204);
  EXPECT_EQ(res->get_header_value("Access-Control-Allow-Origin"), own());
  EXPECT_EQ(res->get_header_value("Access-Control-Allow-Methods"), "POST");
  EXPECT_EQ(res->get_header_value("Access-Control-Allow-Headers"), "content-type");

  // httplib::Headers is a multimap: emplace without the erase would send two Origin headers.
  preflight.erase("Origin");
  preflight.emplace("Origin", "http://evil.example");
  res = client_->Options("/api/online", preflight);
  EXPECT_EQ(res->status, 403);
  EXPECT_EQ(res->get_header_value("Access-Control-Allow-Methods"), "");
}

// The httplib client adds a Host header by itself, so this request is written by hand on a socket.
// HTTP/1.0 allows a request without Host, yet the server still refuses it.
TEST_F(HttpServerTest, RefusesARequestWithoutHost) {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(server_->port()));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  const std::string request = "GET /api/backtest?page=1 HTTP/1.0\r\n\r\n";
  ASSERT_EQ(send(fd, request.data(), request.size(), 0), static_cast<ssize_t>(request.size()));
  std::string answer;
  char buf[512];
  // recv returns 0 once the server closes the connection, so the loop ends only because the server
  // closes after its answer.
  for (ssize_t n; (n = recv(fd, buf, sizeof buf, 0)) > 0;) answer.append(buf, static_cast<size_t>(n));
  close(fd);
  // rfind with position 0 can match only at the start, so this is a test for a prefix.
  EXPECT_EQ(answer.rfind("HTTP/1.1 400", 0), 0u) << answer;
  EXPECT_NE(answer.find("The request names no Host"), std::string::npos);
  EXPECT_EQ(calls_, 0);
}

// The limit is 16 * 1024 * 1024 = 16,777,216 bytes, and the large body has 17,825,792. The final
// count of 1 belongs to the small post: the large one never reaches the handler.
TEST_F(HttpServerTest, RefusesABodyAbove16MiB) {
  const auto small = client_->Post("/api/backtest", std::string(1024, 'x'), "text/plain");
  EXPECT_EQ(small->body, "1024");
  const auto large = client_->Post("/api/backtest", std::string(17 * 1024 * 1024, 'x'), "text/plain");
  ASSERT_TRUE(large);
  EXPECT_EQ(large->status, 413);
  EXPECT_EQ(large->body, "Request body larger than 16 MiB");
  EXPECT_EQ(calls_, 1);
}

TEST_F(HttpServerTest, TurnsFailuresIntoAnswersByKind) {
  // The capture has to exist before the first request, or the log line of a failure could be
  // missed.
  test_support::LogCapture logs;
  struct Case {
    const char* path;
    int status;
    const char* body;
  } cases[] = {
      {"/api/bad", 400, "page \"x\" is not a number"},
      {"/api/taken", 409, "ident taken"},
      {"/api/missing", 404, "BackTestRun not found"},
      {"/api/broken", 500, "Server error: logic_error: index 3 of 2"},
  };
  for (const Case& c : cases) {
    const auto res = get(c.path);
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, c.status) << c.path;
    EXPECT_EQ(res->body, c.body) << c.path;
    EXPECT_EQ(res->get_header_value("Content-Type"), "text/plain; charset=utf-8") << c.path;
  }
  // Only the server's own failure is logged, with its trace.
  const auto lines = logs.lines();
  std::vector<test_support::LogLine> failures;
  for (const auto& line : lines) {
    // Other log lines may be captured too, so only errors of the server's own logger count.
    if (line.logger == "wren.quarry.web.HttpServer" && line.level == spdlog::level::err) failures.push_back(line);
  }
  // The lines below read failures[0], so a wrong count must end the test here.
  ASSERT_EQ(failures.size(), 1u);
  EXPECT_EQ(failures[0].message, "Request failed: GET /api/broken");
  EXPECT_EQ(failures[0].trace, "logic_error: index 3 of 2");
}

// Every client is on this machine: answers go out as they are, whatever
// encodings a browser offers (the library would pick Brotli at its slowest).
TEST_F(HttpServerTest, AnswersUnencodedAndWholeWhateverTheClientAccepts) {
  // The route's body and pieces joined: "[", "1,", "" and the long tail, 100,004 bytes in all.
  const std::string pieces = "[1," + std::string(100'000, '2') + "]";
  struct Case {
    std::string path;
    std::string body;
  } cases[] = {
      {"/api/big", bigJson()},
      {"/api/pieces", pieces},
      {"/js/app.js", "export const x = 1;"},
      {"/api/missing", "BackTestRun not found"},
      {"/api/nothing", "Not found: GET /api/nothing"},
  };
  for (const Case& c : cases) {
    for (const char* accepted : {"gzip, deflate, br", "br", "gzip", "identity"}) {
      const auto res = get(c.path, {{"Accept-Encoding", accepted}, {"Accept", "application/json"}});
      ASSERT_TRUE(res) << c.path;
      EXPECT_EQ(res->get_header_value("Content-Encoding"), "") << c.path << " " << accepted;
      EXPECT_EQ(res->get_header_value("Content-Length"), std::to_string(c.body.size())) << c.path;
      // Compared with == inside EXPECT_TRUE so that a mismatch does not print megabytes of JSON.
      EXPECT_TRUE(res->body == c.body) << c.path << " " << accepted;
    }
  }
  // A HEAD answer carries the length that GET would have, though the body stays empty.
  const auto head = client_->Head("/api/pieces");
  ASSERT_TRUE(head);
  EXPECT_EQ(head->get_header_value("Content-Length"), std::to_string(pieces.size()));
  EXPECT_EQ(head->body, "");
}

TEST_F(HttpServerTest, RefusesATakenPortAndStopsForGood) {
  // The port is still held by server_, so the second server cannot bind it.
  EXPECT_THROW(startServer(server_->port(), ServerParts{}), std::runtime_error);
  server_->stop();
  // A second stop must be harmless; after it the client gets an empty Result, not an error status.
  server_->stop();
  EXPECT_FALSE(get("/"));
}

}  // namespace
}  // namespace wren::quarry::web
