/*
 * Checks the HTTP helper in two ways: query strings are compared as plain text, and requests run
 * against a fake exchange server that can be told to fail for a given method and path. A queued
 * failure is used up by the request that meets it, so the order of the calls decides which answer
 * comes back.
 */
#include "util/http_client.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "support/fake_exchange.h"

namespace wren::quarry::util {
namespace {

TEST(HttpClientTest, QueryParametersArePercentEncoded) {
  // Keys are encoded like values: the two UTF-8 bytes of ü become %C3%BC, a space becomes %20 and
  // not a plus sign, and ~ stays as it is.
  EXPECT_EQ(HttpClient::withQuery("http://h/p", {{"symbol", "BTC USDT&x=1"}, {"limit", "1400"}, {"ü", "a/b~c"}}),
            "http://h/p?symbol=BTC%20USDT%26x%3D1&limit=1400&%C3%BC=a%2Fb~c");
  EXPECT_EQ(HttpClient::withQuery("http://h/p", {}), "http://h/p");
}

TEST(HttpClientTest, StatusesAreAnswersRedirectsAreNotFollowedAndFailuresThrow) {
  test_support::FakeExchange exchange;
  HttpClient client;
  const std::string path = test_support::FakeExchange::archivePath("BTCUSDT", "1m", "2024-01-01");
  exchange.fail("HEAD", path, test_support::FakeFailure::kRedirect, 1);
  // The single queued redirect is returned as a plain 302; the second HEAD finds it used up and
  // gets 404.
  EXPECT_EQ(client.head(exchange.baseUrl() + path), 302);
  EXPECT_EQ(client.head(exchange.baseUrl() + path), 404);
  EXPECT_EQ(exchange.count("HEAD", "/elsewhere"), 0u);

  const std::string file = (std::filesystem::temp_directory_path() / "http-client-test.zip").string();
  try {
    client.download(exchange.baseUrl() + path, file);
    ADD_FAILURE() << "no failure";
  } catch (const std::runtime_error& e) {
    EXPECT_NE(std::string(e.what()).find("answered 404"), std::string::npos) << e.what();
  }
  exchange.fail("GET", "/fapi/v1/exchangeInfo", test_support::FakeFailure::kDropConnection, 1);
  EXPECT_THROW(client.get(exchange.baseUrl() + "/fapi/v1/exchangeInfo"), std::runtime_error);
  EXPECT_THROW(client.get("file:///etc/passwd"), std::runtime_error);
  std::filesystem::remove(file);
}

}  // namespace
}  // namespace wren::quarry::util
