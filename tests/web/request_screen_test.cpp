/*
 * Checks which header sets the request screen refuses, and how media types are normalised.
 * Requests are built from headers alone, and a refusal's status is compared with the expected one,
 * 0 standing for a request that goes on. The length cases sit on both sides of the limit: 16777216
 * bytes pass, one more gives 413.
 */
#include "web/request_screen.h"

#include <gtest/gtest.h>
#include <httplib.h>

namespace wren::quarry::web {
namespace {

httplib::Request withHeaders(httplib::Headers headers) {
  httplib::Request req;
  req.headers = std::move(headers);
  return req;
}

TEST(RequestScreen, RefusesBodyLengthsThatAreNoNumberOrTooLarge) {
  const RequestScreen screen(8080);
  struct Case {
    std::string length;
    int status;  // 0: goes on
  } cases[] = {
      {"0", 0},          {"16777216", 0},
      {" 12 ", 0},       {"00000000000000000000016", 0},
      {"16777217", 413}, {"99999999999999999999", 413},
      {"-1", 400},       {"", 400},
      {"+5", 400},       {"1e3", 400},
      {"12, 12", 400},
  };
  for (const Case& c : cases) {
    const auto refusal = screen.refusal(withHeaders({{"Host", "localhost:8080"}, {"Content-Length", c.length}}));
    EXPECT_EQ(refusal ? refusal->status : 0, c.status) << '"' << c.length << '"';
  }
  EXPECT_EQ(screen.refusal(withHeaders({{"Host", "localhost:8080"}, {"Content-Length", "-1"}}))->body,
            "Content-Length \"-1\" is not a number of bytes");
  // The page and host are judged first.
  EXPECT_EQ(screen.refusal(withHeaders({{"Host", "evil.example:8080"}, {"Content-Length", "-1"}}))->status, 403);
  EXPECT_FALSE(screen.refusal(withHeaders({{"Host", "127.0.0.1:8080"}})));
}

// Parameter values keep their case because a boundary has to match the body exactly. Quoted text
// is passed over whole: in "A;B=C" the semicolon starts no new parameter, so B stays upper case,
// while Charset after the closing quote is lowered.
TEST(RequestScreen, LowerCasesMediaTypesAndParameterNamesOnly) {
  struct Case {
    std::string given;
    std::string expected;
  } cases[] = {
      {"Multipart/Form-Data; Boundary=XyZ", "multipart/form-data; boundary=XyZ"},
      {"multipart/form-data; boundary=\"A;B=C\"; Charset=UTF-8",
       "multipart/form-data; boundary=\"A;B=C\"; charset=UTF-8"},
      {"Application/X-WWW-Form-Urlencoded", "application/x-www-form-urlencoded"},
      {"TEXT/PLAIN;CHARSET=\"a\\\"B\"", "text/plain;charset=\"a\\\"B\""},
      {"", ""},
      {"text/html; Flag; Q=0.9", "text/html; flag; q=0.9"},
  };
  for (const Case& c : cases) EXPECT_EQ(withLowerCaseNames(c.given), c.expected) << c.given;
  EXPECT_EQ(mediaType(" application/json ; charset=utf-8"), "application/json");
}

}  // namespace
}  // namespace wren::quarry::web
