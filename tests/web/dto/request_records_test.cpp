/*
 * Pins how the two request bodies are read from JSON and written back: defaults, numbers given as
 * texts, nulls, unknown keys, key order and errors that name the key. A BackTestRequest can be
 * written even from an empty body, its dates coming from an instant in the local time zone. An
 * OnlineRequest remembers whether four of its numbers were given and refuses to be written without
 * them. ScopedTimeZone changes the environment of the whole process, so no other thread may use
 * local time while one exists.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "util/errors.h"
#include "web/dto/back_test_request.h"
#include "web/dto/online_request.h"
#include "web/json/json.h"

namespace wren::quarry::web::dto {
namespace {

using domain::BotOrderType;
using json::readRecord;
using json::writeRecord;

// Sets TZ for one test and puts the old value back.
class ScopedTimeZone {
 public:
  // Copies the old value before setenv, which may invalidate the pointer that getenv returned.
  // tzset makes the C library take up the new zone, so a record that depends on it must be built
  // after this object.
  explicit ScopedTimeZone(const char* tz) {
    if (const char* old = std::getenv("TZ")) old_ = old;
    setenv("TZ", tz, 1);
    tzset();
  }
  // Removes TZ if it was unset before, since an empty TZ is not the same as none, and calls tzset
  // so that later tests see the restored zone.
  ~ScopedTimeZone() {
    if (old_) {
      setenv("TZ", old_->c_str(), 1);
    } else {
      unsetenv("TZ");
    }
    tzset();
  }

 private:
  std::optional<std::string> old_;
};

TEST(BackTestRequestTest, EmptyBodyGivesTheDefaults) {
  const util::Instant now = util::SystemClock::instance().now();
  const BackTestRequest r = readRecord<BackTestRequest>("{}");
  EXPECT_EQ(r.getBotOrderType(), BotOrderType::MARKET);
  EXPECT_TRUE(r.isEnableCloseMode());
  EXPECT_EQ(r.getPreFetchBar(), 0);
  EXPECT_EQ(r.getInitBalance(), 0);
  EXPECT_EQ(r.getMakerFee(), 0.0002);
  EXPECT_EQ(r.getTakerFee(), 0.0004);
  ASSERT_TRUE(r.getIndicatorParam());
  EXPECT_TRUE(r.getIndicatorParam()->empty());
  EXPECT_EQ(r.getStarDateStr(), localYearStartText(now));
  EXPECT_EQ(r.getEndDateStr(), localDateText(now));
  EXPECT_EQ(r.getNumberWorker(), 1);
  EXPECT_EQ(r.getOtherIntervals(), std::vector<std::string>{});
  EXPECT_EQ(r.getBtcDomIntervals(), std::vector<std::string>{});
  EXPECT_FALSE(r.getBotName());
  EXPECT_FALSE(r.getCoin());
}

TEST(BackTestRequestTest, DefaultDatesFollowTheLocalCalendar) {
  // 2025-12-31 20:00 UTC: already 1 January 2026 at UTC+14, still
  // 31 December at UTC-11.
  const util::Instant instant = util::fromEpochMillis(1'767'211'200'000);
  {
    // POSIX zone texts count hours west of UTC, so "UTC-14" is 14 hours ahead: 20:00 becomes 10:00
    // on 1 January 2026. The year start and the current day are then the same date.
    ScopedTimeZone tz("UTC-14");
    const BackTestRequest r(instant);
    EXPECT_EQ(r.getStarDateStr(), "2026-01-01");
    EXPECT_EQ(r.getEndDateStr(), "2026-01-01");
  }
  {
    // Eleven hours behind UTC it is 09:00 on 31 December 2025, so the year start falls back to
    // 2025-01-01.
    ScopedTimeZone tz("UTC+11");
    const BackTestRequest r(instant);
    EXPECT_EQ(r.getStarDateStr(), "2025-01-01");
    EXPECT_EQ(r.getEndDateStr(), "2025-12-31");
  }
}

TEST(BackTestRequestTest, NumbersMayComeAsTextsAndEmptyOrNullReadsZero) {
  // Both fees and the worker count differ from their defaults 0.0002, 0.0004 and 1, so a pass
  // shows that the body was read, whether the value came as a text or as a number.
  const BackTestRequest r = readRecord<BackTestRequest>(
      R"({"makerFee":"0.001","preFetchBar":"","initBalance":null,"takerFee":0.0005,"numberWorker":"4"})");
  EXPECT_EQ(r.getMakerFee(), 0.001);
  EXPECT_EQ(r.getPreFetchBar(), 0);
  EXPECT_EQ(r.getInitBalance(), 0);
  EXPECT_EQ(r.getTakerFee(), 0.0005);
  EXPECT_EQ(r.getNumberWorker(), 4);
}

TEST(BackTestRequestTest, UnknownKeysAreIgnoredAndOnlyStarDateStrNamesTheStart) {
  const BackTestRequest defaults(util::SystemClock::instance().now());
  // "startDateStr" is an unknown key here, so the default start date survives. The nested value of
  // "surprise" is skipped whole without upsetting the coin key after it.
  const BackTestRequest r =
      readRecord<BackTestRequest>(R"({"startDateStr":"2020-01-01","surprise":{"a":[1]},"coin":"ETHUSDT"})");
  EXPECT_EQ(r.getStarDateStr(), defaults.getStarDateStr());
  EXPECT_EQ(r.getCoin(), "ETHUSDT");
  EXPECT_EQ(readRecord<BackTestRequest>(R"({"starDateStr":"2020-01-01"})").getStarDateStr(), "2020-01-01");
}

TEST(BackTestRequestTest, NullUnsetsTextsListsMapsAndTheOrderType) {
  // Null is not the same as a missing key: with these keys absent the order type would be MARKET,
  // the list and the map empty, and the date filled in.
  const BackTestRequest r = readRecord<BackTestRequest>(
      R"({"botOrderType":null,"indicatorParam":null,"otherIntervals":null,"starDateStr":null})");
  EXPECT_FALSE(r.getBotOrderType());
  EXPECT_FALSE(r.getIndicatorParam());
  EXPECT_FALSE(r.getOtherIntervals());
  EXPECT_FALSE(r.getStarDateStr());
  EXPECT_EQ(writeRecord(r).find(R"("botOrderType":null)") != std::string::npos, true);
}

TEST(BackTestRequestTest, IndicatorParamKeepsItsOrderThroughAWriteAndARead) {
  // The keys are out of alphabetical order, so a map that sorts them would give alpha, mid, zeta
  // and fail.
  const BackTestRequest r =
      readRecord<BackTestRequest>(R"({"indicatorParam":{"zeta":"1,2","alpha":"3","mid":"4,5,6"}})");
  std::vector<std::string> keys;
  for (const auto& [k, v] : *r.getIndicatorParam()) keys.push_back(k);
  EXPECT_EQ(keys, (std::vector<std::string>{"zeta", "alpha", "mid"}));
  const std::string text = writeRecord(r);
  EXPECT_NE(text.find(R"("indicatorParam":{"zeta":"1,2","alpha":"3","mid":"4,5,6"})"), std::string::npos);
  keys.clear();
  const BackTestRequest back = readRecord<BackTestRequest>(text);
  for (const auto& [k, v] : *back.getIndicatorParam()) keys.push_back(k);
  EXPECT_EQ(keys, (std::vector<std::string>{"zeta", "alpha", "mid"}));
}

TEST(BackTestRequestTest, WritesEveryKeyAndReadsItBack) {
  BackTestRequest r(util::fromEpochMillis(0));
  r.setBotName("bot");
  r.setBotPath("localhost:5000");
  r.setBotOrderType(BotOrderType::LIMIT_ORDER);
  r.setEnableCloseMode(false);
  r.setPreFetchBar(7);
  r.setInitBalance(1000.5);
  r.setMakerFee(0.1);
  r.setTakerFee(0.2);
  r.setIndicatorParam(json::TextMap{{"len", "1,2"}});
  r.setStarDateStr("2024-01-01");
  r.setEndDateStr("2024-02-01");
  r.setCoin("BTCUSDT");
  r.setMainInterval("5m");
  r.setExchange("binance_future");
  r.setOtherIntervals(std::vector<std::string>{"1h"});
  r.setBtcDomIntervals(std::vector<std::string>{"1d", "4h"});
  r.setNumberWorker(3);
  const std::string text = writeRecord(r);
  EXPECT_EQ(text,
            R"({"botName":"bot","botPath":"localhost:5000","botOrderType":"LIMIT_ORDER","enableCloseMode":false,)"
            R"("preFetchBar":7,"initBalance":1000.5,"makerFee":0.1,"takerFee":0.2,"indicatorParam":{"len":"1,2"},)"
            R"("starDateStr":"2024-01-01","endDateStr":"2024-02-01","coin":"BTCUSDT","mainInterval":"5m",)"
            R"("exchange":"binance_future","otherIntervals":["1h"],"btcDomIntervals":["1d","4h"],"numberWorker":3})");
  EXPECT_EQ(writeRecord(readRecord<BackTestRequest>(text)), text);
}

// Finds the fixture through the source directory, so the working directory does not matter; binary
// mode keeps the bytes as stored. A file that cannot be opened gives an empty text, not an error,
// so the caller has to check the content.
std::string fixture(const char* name) {
  std::ifstream in(std::string(QUARRY_SOURCE_DIR) + "/tests/web/dto/fixtures/" + name, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

TEST(BackTestRequestTest, IntegersBeyondSixtyFourBitsAreValidJson) {
  // Unknown keys holding them are ignored, however long; a double key reads
  // its value; text inside strings is left alone.
  const std::string body = fixture("backtest-request-integers-beyond-64-bits.json");
  ASSERT_NE(body.find("123456789012345678901234567890"), std::string::npos);
  for (const bool online : {false, true}) {
    SCOPED_TRACE(online ? "online" : "backtest");
    if (online) {
      const OnlineRequest r = readRecord<OnlineRequest>(body);
      EXPECT_EQ(r.getInitBalance(), 1e29);
      EXPECT_EQ(r.getCoin(), "BTCUSDT");
    } else {
      const BackTestRequest r = readRecord<BackTestRequest>(body);
      EXPECT_EQ(r.getInitBalance(), 1e29);
      EXPECT_EQ(r.getPreFetchBar(), 12);
      EXPECT_EQ(r.getBotName(), "rsi");
    }
  }
  // A known integer key beyond its range is refused as out of range, naming it.
  struct Case {
    std::string body, begins, ends;
  };
  // A 30-digit integer still fits a double, so the message can show it as 1.2345678901234568e+29.
  // 400 nines exceed the largest double, about 1.8e308, so the message describes the number
  // without a value. 2147483648 is one above the largest 32-bit integer. A number under coin fails
  // on its type, not its range.
  const Case cases[] = {
      {R"({"preFetchBar":123456789012345678901234567890})",
       "BackTestRequest.preFetchBar: the number 1.2345678901234568e+29", "is out of range for a 32-bit integer"},
      {R"({"numberWorker":-123456789012345678901234567890})", "BackTestRequest.numberWorker: the number",
       "is out of range for a 32-bit integer"},
      {"{\"preFetchBar\":" + std::string(400, '9') + "}",
       "BackTestRequest.preFetchBar: an integer beyond the range of a double", "is out of range for a 32-bit integer"},
      {"{\"initBalance\":-" + std::string(400, '9') + "}",
       "BackTestRequest.initBalance: an integer beyond the range of a double", "is out of range for a double"},
      {"{\"coin\":" + std::string(400, '9') + "}", "BackTestRequest.coin: expected a text, got an integer beyond",
       "the range of a double"},
      {R"({"preFetchBar":2147483648})", "BackTestRequest.preFetchBar: the number 2147483648",
       "is out of range for a 32-bit integer"},
      {R"({"coin":123456789012345678901234567890})", "BackTestRequest.coin: expected a text, got the number", "e+29"},
  };
  for (const Case& c : cases) {
    try {
      readRecord<BackTestRequest>(c.body);
      ADD_FAILURE() << c.body << " was read";
    } catch (const util::ParseError& e) {
      EXPECT_TRUE(std::string(e.what()).starts_with(c.begins)) << e.what();
      EXPECT_TRUE(std::string(e.what()).ends_with(c.ends)) << e.what();
    }
  }
  // The largest double itself is a double like any other.
  EXPECT_EQ(readRecord<BackTestRequest>(R"({"initBalance":1.7976931348623157e308,"x":123456789012345678901234567890})")
                .getInitBalance(),
            std::numeric_limits<double>::max());
  // What is not JSON stays refused.
  EXPECT_THROW(readRecord<BackTestRequest>("{\"a\":123456789012345678901234567890"), util::ParseError);
  // JSON allows no leading zero, and the handling of long integers must not let one through.
  EXPECT_THROW(readRecord<BackTestRequest>("{\"a\":0123456789012345678901234567890}"), util::ParseError);
}

struct BadBody {
  std::string body;
  std::string namedInMessage;
};

class BadRequestBodyTest : public testing::TestWithParam<BadBody> {};

TEST_P(BadRequestBodyTest, FailsWithAParseErrorNamingTheKey) {
  // Each body runs through both records, so a case added below needs a key that both know with the
  // same type; an unknown key would be ignored and the body read.
  for (const bool online : {false, true}) {
    try {
      if (online) {
        readRecord<OnlineRequest>(GetParam().body);
      } else {
        readRecord<BackTestRequest>(GetParam().body);
      }
      ADD_FAILURE() << GetParam().body << " was read";
    } catch (const util::ParseError& e) {
      EXPECT_NE(std::string(e.what()).find(GetParam().namedInMessage), std::string::npos) << e.what();
    }
  }
}

// Number texts allow no leading space and no hexadecimal, and an integer key takes no fraction and
// nothing above 2147483647. The order type must be spelled LIMIT_ORDER, and a lone "1h" is not
// wrapped into a list. The last three bodies fail as a whole, so their message gives the reason
// instead of a key.
INSTANTIATE_TEST_SUITE_P(
    Bodies, BadRequestBodyTest,
    testing::Values(
        BadBody{R"({"preFetchBar":"abc"})", "preFetchBar"}, BadBody{R"({"preFetchBar":" 5"})", "preFetchBar"},
        BadBody{R"({"makerFee":"0x10"})", "makerFee"}, BadBody{R"({"preFetchBar":"2147483648"})", "preFetchBar"},
        BadBody{R"({"preFetchBar":2147483648})", "preFetchBar"}, BadBody{R"({"preFetchBar":1.5})", "preFetchBar"},
        BadBody{R"({"botOrderType":"LIMIT"})", "botOrderType"}, BadBody{R"({"botOrderType":1})", "botOrderType"},
        BadBody{R"({"coin":5})", "coin"}, BadBody{R"({"otherIntervals":"1h"})", "otherIntervals"},
        BadBody{R"({"enableCloseMode":"yes"})", "enableCloseMode"}, BadBody{"[]", "expected a JSON object"},
        BadBody{"\"text\"", "expected a JSON object"}, BadBody{"{\"coin\":", "not valid JSON"}));

TEST(OnlineRequestTest, EmptyBodyHasNoWarmUpBalanceOrFeesAndCannotBeWritten) {
  // Close mode is off by default here but on in BackTestRequest. The has-methods tell a number
  // that was never given from one given as 0, which matters because the getter and the write throw
  // for the former.
  const OnlineRequest r = readRecord<OnlineRequest>("{}");
  EXPECT_EQ(r.getBotOrderType(), BotOrderType::MARKET);
  EXPECT_FALSE(r.isEnableCloseMode());
  EXPECT_FALSE(r.hasPreFetchBar());
  EXPECT_FALSE(r.hasInitBalance());
  EXPECT_FALSE(r.hasMakerFee());
  EXPECT_FALSE(r.hasTakerFee());
  EXPECT_EQ(r.getPricePrecision(), 0);
  EXPECT_EQ(r.getQuantityPrecision(), 0);
  EXPECT_EQ(r.getTickSize(), 0);
  EXPECT_THROW(r.getMakerFee(), util::InvalidRequestError);
  EXPECT_THROW(writeRecord(r), util::InvalidRequestError);
}

TEST(OnlineRequestTest, EachMissingRequiredNumberRefusesTheWrite) {
  const std::vector<std::string> keys = {"preFetchBar", "initBalance", "makerFee", "takerFee"};
  for (const std::string& missing : keys) {
    // Builds a body with three of the four keys: with initBalance missing it is
    // {"preFetchBar":"1","makerFee":"1","takerFee":"1"}. A size above 1 means that a key already
    // follows the brace, so a comma is due.
    std::string body = "{";
    for (const std::string& key : keys) {
      if (key == missing) continue;
      if (body.size() > 1) body += ",";
      body += "\"" + key + "\":\"1\"";
    }
    body += "}";
    // Reading an incomplete body succeeds; the gap is reported by the write, as an
    // InvalidRequestError that names the key.
    const OnlineRequest r = readRecord<OnlineRequest>(body);
    try {
      writeRecord(r);
      ADD_FAILURE() << "written without " << missing;
    } catch (const util::InvalidRequestError& e) {
      EXPECT_NE(std::string(e.what()).find(missing), std::string::npos) << e.what();
    }
  }
}

TEST(OnlineRequestTest, NullWarmUpCountsAsPresentAndTheRecordRoundTrips) {
  const OnlineRequest r = readRecord<OnlineRequest>(
      R"({"preFetchBar":null,"initBalance":"100","makerFee":"","takerFee":0.0004,"pricePrecision":2,)"
      R"("quantityPrecision":3,"tickSize":1,"indicatorParam":{"b":"1","a":"2"},"botOrderType":"LIMIT_ORDER"})");
  // Null and the empty text each count as a given 0, so the write below is allowed.
  EXPECT_EQ(r.getPreFetchBar(), 0);
  EXPECT_EQ(r.getInitBalance(), 100);
  EXPECT_EQ(r.getMakerFee(), 0);
  const std::string text = writeRecord(r);
  // Doubles keep a fraction even when whole, as in 100.0 and 0.0, while integers do not. Texts
  // that were not given become null, but interval lists that were not given are written as [].
  EXPECT_EQ(text,
            R"({"botName":null,"botPath":null,"botOrderType":"LIMIT_ORDER","enableCloseMode":false,"preFetchBar":0,)"
            R"("initBalance":100.0,"makerFee":0.0,"takerFee":0.0004,"indicatorParam":{"b":"1","a":"2"},"coin":null,)"
            R"("mainInterval":null,"exchange":null,"otherIntervals":[],"btcDomIntervals":[],"pricePrecision":2,)"
            R"("quantityPrecision":3,"tickSize":1})");
  EXPECT_EQ(writeRecord(readRecord<OnlineRequest>(text)), text);
}

}  // namespace
}  // namespace wren::quarry::web::dto
