// The strategy protocol's wire form, byte for byte: what strategy services in
// the field read and write. Maps are compared by content, never by bytes.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "core/series/bar_series.h"
#include "grpc/service/candle_messages.h"
#include "grpc/service/coin_service.pb.h"
#include "grpc/service/online_messages.h"
#include "grpc/service/order_messages.h"
#include "support/hex_bytes.h"

namespace wren::quarry::grpc::service {
namespace {

namespace pb = generated;
using test_support::bytesFromHex;
using test_support::hexOf;

// One message to serialize and the bytes it must give. The message is built inside a function
// rather than stored, so messages of different types fit one table.
struct EncodeCase {
  std::string name;
  std::function<std::string()> encode;
  // Hex pairs in upper case with one space between them, because the test compares this text with
  // what hexOf returns. Each record starts with a tag of field number times 8 plus wire type: 19
  // is 25 in decimal, so field 3 with wire type 1, eight fixed bytes.
  std::string hex;
};

template <class M>
std::string encode(const M& message) {
  return message.SerializeAsString();
}

const std::vector<EncodeCase>& encodeCases() {
  static const std::vector<EncodeCase> cases = {
      {"default candle is empty", [] { return encode(pb::Candle()); }, ""},
      {"empty candle list is empty", [] { return encode(pb::Candles()); }, ""},
      {"negative zero open is written",
       [] {
         // Whether a double is written depends on its bits, not on a comparison with zero. The
         // sign bit of -0.0 is the 80 in the last byte, because doubles travel low byte first.
         pb::Candle c;
         c.set_open(-0.0);
         return encode(c);
       },
       "19 00 00 00 00 00 00 00 80"},
      {"positive zero price is not written",
       [] {
         pb::Candle c;
         c.set_close(0.0);
         return encode(c);
       },
       ""},
      {"negative startTime takes ten bytes, fields in number order",
       [] {
         // The symbol is set first yet written last, as 52 is field 10 and 08 is field 1. A
         // negative integer is written as 64 bits, and at 7 bits a byte that takes ten bytes.
         pb::Candle c;
         c.set_symbol("A");
         c.set_starttime(-1);
         return encode(c);
       },
       "08 FF FF FF FF FF FF FF FF FF 01 52 01 41"},
      {"signal flags add two bytes each",
       [] {
         pb::Signal s;
         s.set_issell(true);
         s.set_isclosesell(true);
         return encode(s);
       },
       "18 01 28 01"},
      {"plot value list is packed",
       [] {
         // 2A is field 5 as one length-delimited record: 04 bytes, then 1.0f low byte first.
         // Without packing, each value would carry its own tag 2D.
         pb::Plot p;
         p.add_valuelist(1.0f);
         return encode(p);
       },
       "2A 04 00 00 80 3F"},
      {"plot values 1.5 and -2.0",
       [] {
         pb::Plot p;
         p.add_valuelist(1.5f);
         p.add_valuelist(-2.0f);
         return encode(p);
       },
       "2A 08 00 00 C0 3F 00 00 00 C0"},
      {"plot style LINE is not written, an unknown style is",
       [] {
         // The enum is open, so a number without a member is kept and written as it stands. LINE
         // is the zero value, and a zero leaves no record.
         pb::Plot p;
         p.set_style(static_cast<pb::PlotStyle>(2));
         return encode(p);
       },
       "18 02"},
      {"price precision -1 is a ten-byte varint",
       [] {
         pb::CreateBackTestRequest r;
         r.set_priceprecision(-1);
         return encode(r);
       },
       "28 FF FF FF FF FF FF FF FF FF 01"},
      {"empty main candles present",
       [] {
         pb::CreateBackTestRequest r;
         // Calling mutable_candles is enough to mark the field present, even with nothing put in
         // it. It then leaves a tag and a zero length, which a reader can tell from the absent
         // field in the next case.
         r.mutable_candles();
         return encode(r);
       },
       "0A 00"},
      {"main candles absent", [] { return encode(pb::CreateBackTestRequest()); }, ""},
      {"config entry with empty value keeps the value",
       [] {
         // A map entry is a small message with the key as field 1 and the value as field 2. Both
         // are written even when empty: 0A 01 61 is the key and 12 00 the value, 5 bytes in all.
         pb::GetTimeTravelRequest r;
         (*r.mutable_config())["a"] = "";
         return encode(r);
       },
       "12 05 0A 01 61 12 00"},
      {"empty time-travel request", [] { return encode(pb::GetTimeTravelRequest()); }, ""},
      {"order status request writes field 1 first", [] { return encode(toGetOrderStatusRequest("y", "x")); },
       "0A 01 78 12 01 79"},
      {"order status answer in number order",
       [] {
         pb::GetOrderStatusResponse r;
         r.set_issuccess(true);
         r.set_payload("ok");
         r.set_status(pb::FILLED);
         return encode(r);
       },
       "08 02 12 02 6F 6B 18 01"},
      {"signal request",
       [] {
         pb::GetSignalRequest r;
         r.set_idx(5);
         r.set_onlineid("abc");
         return encode(r);
       },
       "0A 03 61 62 63 10 05"},
      {"signal request index 0", [] { return encode(toGetSignalRequest("abc", 0)); }, "0A 03 61 62 63"},
      {"signal request index -1",
       [] {
         pb::GetSignalRequest r;
         r.set_idx(-1);
         return encode(r);
       },
       "10 FF FF FF FF FF FF FF FF FF 01"},
      {"signal answer with default signal",
       [] {
         pb::GetSignalResponse r;
         r.mutable_signal();
         return encode(r);
       },
       "0A 00"},
      {"signal answer with buy",
       [] {
         pb::GetSignalResponse r;
         r.mutable_signal()->set_isbuy(true);
         return encode(r);
       },
       "0A 02 10 01"},
      {"trade-metadata request for a sell on bar 250",
       [] {
         pb::GetTradeMetadataRequest r;
         r.set_onlineid("run-1");
         r.set_tradetype(2);
         // 250 needs two varint bytes: its low 7 bits are 122, sent as FA with the continuation
         // bit set, and the rest is 1, giving 122 + 128.
         r.set_idx(250);
         return encode(r);
       },
       "0A 05 72 75 6E 2D 31 10 02 18 FA 01"},
      {"trade-metadata request on bar 0",
       [] {
         pb::GetTradeMetadataRequest r;
         r.set_onlineid("run-1");
         r.set_tradetype(1);
         return encode(r);
       },
       "0A 05 72 75 6E 2D 31 10 01"},
      {"trade-metadata answer with price 2.5",
       [] {
         pb::GetTradeMetadataResponse r;
         r.mutable_trademetadata()->set_price(2.5);
         return encode(r);
       },
       "12 09 09 00 00 00 00 00 00 04 40"},
      {"trade-metadata answer with default parameters",
       [] {
         pb::GetTradeMetadataResponse r;
         r.mutable_trademetadata();
         return encode(r);
       },
       "12 00"},
      {"trade metadata -0.0 price and -1 minutes",
       [] {
         pb::TradeMetadata m;
         m.set_waitingminutes(-1);
         m.set_price(-0.0);
         return encode(m);
       },
       "09 00 00 00 00 00 00 00 80 30 FF FF FF FF FF FF FF FF FF 01"},
      {"stream request", [] { return encode(toStreamCandleRequest("abc")); }, "0A 03 61 62 63"},
      {"stream request without id", [] { return encode(pb::StreamCandleRequest()); }, ""},
      {"stream answer writes the candle before the id",
       [] {
         pb::StreamCandleResponse r;
         r.set_onlineid("r");
         r.mutable_candle();
         return encode(r);
       },
       "0A 00 22 01 72"},
      {"online-run request example",
       [] {
         pb::CreateOnlineRunRequest r;
         // The packed list 1A 03 holds 60 as 3C and 240 as F0 01, three bytes for two values. The
         // map is field 14 and the last list field 15, the highest number that still fits a
         // one-byte tag.
         r.set_maininterval(15);
         r.add_otherintervals(60);
         r.add_otherintervals(240);
         (*r.mutable_config())["len"] = "14";
         r.add_btcdomintervals(5);
         return encode(r);
       },
       "10 0F 1A 03 3C F0 01 72 09 0A 03 6C 65 6E 12 02 31 34 7A 01 05"},
      {"online-run request limit order, close mode, -0.0 fee, empty parameter",
       [] {
         pb::CreateOnlineRunRequest r;
         r.set_botordertype(1);
         r.set_isenableclosemode(true);
         r.set_takerfee(-0.0);
         (*r.mutable_config())[""] = "";
         return encode(r);
       },
       "40 01 48 01 69 00 00 00 00 00 00 00 80 72 04 0A 00 12 00"},
      {"online-run answer with one empty history",
       [] {
         pb::CreateOnlineResponse r;
         // The bare index with 15 on the next line has an effect: operator[] inserts an empty
         // history under that key, which gives 08 0F for the key and 12 00 for the value.
         r.set_onlineid("r1");
         (*r.mutable_candlemap())[15];
         return encode(r);
       },
       "0A 02 72 31 1A 04 08 0F 12 00"},
      {"market buy order without id", [] { return encode(toCreateOrderRequest("", "S", 0, 0, "1", "2")); },
       "12 01 53 2A 01 31 32 01 32"},
      {"stop-loss order of a buy trade", [] { return encode(toCreateOrderRequest("i", "S", 1, 2, "1", "2")); },
       "0A 01 69 12 01 53 18 01 20 02 2A 01 31 32 01 32"},
      {"cancel request", [] { return encode(toCancelOrderRequest("BTCUSDT", "abc")); },
       "0A 03 61 62 63 12 07 42 54 43 55 53 44 54"},
      {"cancel request without order id", [] { return encode(toCancelOrderRequest("BTCUSDT", "")); },
       "12 07 42 54 43 55 53 44 54"},
      {"cancel answer",
       [] {
         pb::CancelOrderResponse r;
         r.set_orderid("abc");
         r.set_issuccess(true);
         r.set_payload("ok");
         return encode(r);
       },
       "0A 03 61 62 63 18 01 22 02 6F 6B"},
  };
  return cases;
}

TEST(WireFormatTest, EncodesAsTheProtocolSays) {
  for (const auto& c : encodeCases()) {
    EXPECT_EQ(hexOf(c.encode()), c.hex) << c.name;
  }
}

// Returns the message even when parsing fails, because gtest's ASSERT macros need a function that
// returns void. Bad input is recorded as a failure, and the caller's checks go on with whatever
// was read.
template <class M>
M decode(const std::string& hex) {
  M message;
  EXPECT_TRUE(message.ParseFromString(bytesFromHex(hex))) << hex;
  return message;
}

// Decoding and writing again keeps every byte, undeclared fields included.
struct ReencodeCase {
  std::string name;
  std::function<std::string(const std::string&)> reencode;
  std::string input;
  std::string output;
};

// A failed parse gives a text instead of message bytes. The caller runs it through hexOf like any
// result, and it equals none of the expected outputs, so the case fails.
template <class M>
std::string reencode(const std::string& bytes) {
  M message;
  if (!message.ParseFromString(bytes)) return "<fails to decode>";
  return message.SerializeAsString();
}

TEST(WireFormatTest, DecodesAndWritesBack) {
  // Records that the message cannot place are kept and written after the declared fields. So 58
  // 01, field 11, moves behind field 10. A known number with the wrong wire type counts as
  // undeclared too and is no error: 09 with its eight bytes moves behind 10 05, because the start
  // time is declared as a varint.
  const std::vector<ReencodeCase> cases = {
      {"unnamed order status 4", reencode<pb::GetOrderStatusResponse>, "08 04", "08 04"},
      {"order status -1", reencode<pb::GetOrderStatusResponse>, "08 FF FF FF FF FF FF FF FF FF 01",
       "08 FF FF FF FF FF FF FF FF FF 01"},
      {"undeclared candle field 11 goes after field 10", reencode<pb::Candle>, "58 01 52 01 41", "52 01 41 58 01"},
      {"startTime as a 64-bit record stays undeclared", reencode<pb::Candle>, "09 01 00 00 00 00 00 00 00 10 05",
       "10 05 09 01 00 00 00 00 00 00 00"},
      {"unpacked values are written packed", reencode<pb::Plot>, "2D 00 00 C0 3F 2D 00 00 00 C0",
       "2A 08 00 00 C0 3F 00 00 00 C0"},
      {"unpacked intervals are written packed", reencode<pb::CreateOnlineRunRequest>, "18 3C 18 F0 01",
       "1A 03 3C F0 01"},
      {"status request fields back in number order", reencode<pb::GetOrderStatusRequest>,
       "12 07 42 54 43 55 53 44 54 0A 03 61 62 63", "0A 03 61 62 63 12 07 42 54 43 55 53 44 54"},
      {"present empty history", reencode<pb::CreateOnlineResponse>, "12 00", "12 00"},
      {"undeclared field 5 of the online-run answer", reencode<pb::CreateOnlineResponse>, "28 07 0A 01 41",
       "0A 01 41 28 07"},
      {"cancel answer field 2 is undeclared", reencode<pb::CancelOrderResponse>, "12 02 6F 6B", "12 02 6F 6B"},
      {"any non-zero flag reads true", reencode<pb::CancelOrderResponse>, "18 02", "18 01"},
      {"stream answer fields 2 and 3 stay undeclared", reencode<pb::StreamCandleResponse>, "22 01 72 10 01",
       "22 01 72 10 01"},
      {"signal answer field 1 as a varint stays undeclared", reencode<pb::GetSignalResponse>, "08 01", "08 01"},
      {"main interval as length-delimited stays undeclared", reencode<pb::CreateOnlineRunRequest>, "12 01 41 0A 01 42",
       "0A 01 42 12 01 41"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(hexOf(c.reencode(bytesFromHex(c.input))), c.output) << c.name;
  }
}

TEST(WireFormatTest, ReadsWhatItDecodes) {
  const auto status4 = decode<pb::GetOrderStatusResponse>("08 04");
  // A number without a member survives decoding. It is not folded into NEW, the zero value, which
  // is what an answer without a status reads as.
  EXPECT_EQ(static_cast<int>(status4.status()), 4);
  for (auto named : {pb::NEW, pb::PARTIALLY_FILLED, pb::FILLED, pb::CANCELED, pb::REJECTED, pb::EXPIRED}) {
    EXPECT_NE(status4.status(), named);
  }
  EXPECT_EQ(orderStatusName(status4.status()), "UNRECOGNIZED");
  EXPECT_EQ(decode<pb::GetOrderStatusResponse>("08 05").status(), pb::REJECTED);
  const auto empty = decode<pb::GetOrderStatusResponse>("");
  EXPECT_EQ(empty.status(), pb::NEW);
  EXPECT_FALSE(empty.issuccess());

  const auto undeclaredStart = decode<pb::Candle>("09 01 00 00 00 00 00 00 00");
  EXPECT_EQ(undeclaredStart.starttime(), 0);

  // Packed and single-value records mix, in arrival order.
  const auto mixed = decode<pb::Plot>("2A 04 00 00 80 3F 2D 00 00 C0 3F 2D 00 00 00 C0");
  EXPECT_EQ(std::vector<float>(mixed.valuelist().begin(), mixed.valuelist().end()),
            (std::vector<float>{1.0f, 1.5f, -2.0f}));
  EXPECT_EQ(static_cast<double>(decode<pb::Plot>("2D CD CC CC 3D").valuelist(0)), 0.10000000149011612);

  // A singular message field met twice merges; a carried 0 overwrites.
  const auto both = decode<pb::GetSignalResponse>("0A 02 10 01 0A 02 18 01").signal();
  EXPECT_TRUE(both.isbuy());
  EXPECT_TRUE(both.issell());
  EXPECT_FALSE(decode<pb::GetSignalResponse>("0A 02 10 01 0A 02 10 00").signal().isbuy());
  const auto merged =
      decode<pb::GetTradeMetadataResponse>("12 09 09 00 00 00 00 00 00 04 40 12 09 11 00 00 00 00 00 00 F0 3F");
  EXPECT_EQ(merged.trademetadata().price(), 2.5);
  EXPECT_EQ(merged.trademetadata().amount(), 1.0);

  // Presence of message fields.
  EXPECT_FALSE(decode<pb::CreateOnlineResponse>("").has_candles());
  EXPECT_TRUE(decode<pb::CreateOnlineResponse>("12 00").has_candles());
  EXPECT_TRUE(decode<pb::GetSignalResponse>("0A 00").has_signal());
  EXPECT_FALSE(decode<pb::GetSignalResponse>("").has_signal());

  // Map entries: a missing part takes its default, a repeated key its last value.
  const auto keyless = decode<pb::CreateOnlineResponse>("1A 00 22 02 12 00");
  // 1A 00 is an entry of length 0, so both key and value are missing, and it lands under key 0
  // with an empty history. 22 02 12 00 lacks only the key.
  ASSERT_EQ(keyless.candlemap().count(0), 1u);
  EXPECT_EQ(keyless.candlemap().at(0).candles_size(), 0);
  EXPECT_EQ(keyless.btcdomcandlemap().count(0), 1u);
  const auto twice = decode<pb::GetTimeTravelRequest>("12 06 0A 01 61 12 01 31 12 06 0A 01 61 12 01 32");
  ASSERT_EQ(twice.config().size(), 1u);
  EXPECT_EQ(twice.config().at("a"), "2");
  const auto keyTwice = decode<pb::CreateOnlineResponse>("1A 06 08 0F 12 02 0A 00 1A 08 08 0F 12 04 0A 00 0A 00");
  ASSERT_EQ(keyTwice.candlemap().size(), 1u);
  // The second value replaces the first rather than merging with it. The first entry holds one
  // candle and the second two, so merging would leave three.
  EXPECT_EQ(keyTwice.candlemap().at(15).candles_size(), 2);
}

TEST(WireFormatTest, MapEntriesCarryBothPartsWhateverTheirOrder) {
  pb::GetTimeTravelRequest request;
  (*request.mutable_config())["a"] = "1";
  (*request.mutable_config())["bb"] = "";
  // Each entry body is 6 bytes: key 0A 01 61 with value 12 01 31, and key 0A 02 62 62 with value
  // 12 00. Tag and length add 2 to each, 16 in all. The order of map entries is not fixed, so no
  // exact bytes are expected.
  const std::string bytes = request.SerializeAsString();
  // Two 0x12 records, each with key and value; compared by content.
  EXPECT_EQ(bytes.size(), 2u + 6u + 2u + 6u);
  const auto back = decode<pb::GetTimeTravelRequest>(hexOf(bytes));
  EXPECT_EQ(back.config().size(), 2u);
  EXPECT_EQ(back.config().at("a"), "1");
  EXPECT_EQ(back.config().at("bb"), "");
}

TEST(WireFormatTest, RefusesMalformedInput) {
  struct FailCase {
    std::string name;
    std::function<bool(const std::string&)> parses;
    std::string input;
  };
  // Wraps a message of some type in a function that tries to parse into it. The inner lambda is
  // mutable because parsing changes the captured copy; ParseFromString clears it first, so nothing
  // is left over between calls.
  auto parses = [](auto message) {
    return [message](const std::string& bytes) mutable { return message.ParseFromString(bytes); };
  };
  // Text must be valid UTF-8, where the byte FF never occurs. A packed length of 6 is no multiple
  // of a float's 4 bytes. 0F is field 1 with wire type 7, which does not exist. In the last case
  // the bad text sits in a nested message, and that fails the outer one as well.
  const std::vector<FailCase> cases = {
      {"text with the byte FF", parses(pb::Candle()), "52 01 FF"},
      {"order payload with the byte FF", parses(pb::GetOrderStatusResponse()), "12 01 FF"},
      {"map key with the byte FF", parses(pb::GetTimeTravelRequest()), "12 05 0A 01 FF 12 00"},
      {"length past the end", parses(pb::Candle()), "52 05 41"},
      {"data ending inside a double", parses(pb::Candle()), "19 00 00 00"},
      {"packed values of length 6", parses(pb::Plot()), "2A 06 00 00 80 3F 00 00"},
      {"field number 0", parses(pb::Signal()), "00 01"},
      {"wire type 7", parses(pb::Signal()), "0F 01"},
      {"candle inside a stream answer with the byte FF", parses(pb::StreamCandleResponse()), "0A 03 52 01 FF"},
  };
  for (const auto& c : cases) {
    EXPECT_FALSE(c.parses(bytesFromHex(c.input))) << c.name;
  }
}

TEST(WireFormatTest, OneMinuteBackTestCandleTakes54Bytes) {
  // 2024-01-01T00:00Z to 00:01Z.
  const auto begin = util::fromEpochMillis(1'704'067'200'000);
  core::series::BarSeries series({core::series::Bar::fromDoubles(util::minutes(1), begin + util::minutes(1), 42000.5,
                                                                 42010.25, 41990.75, 42001.125, 3.5)});
  const auto candles = toCandles(series);
  // The list adds a tag and a length, 2 bytes. Start and end take 7 each, a tag and a six-byte
  // varint; the four prices take 9 each and the duration 2, so 2 + 14 + 36 + 2 = 54. A written
  // volume would add 9 more.
  EXPECT_EQ(candles.ByteSizeLong(), 54u);
  const auto& candle = candles.candles(0);
  EXPECT_EQ(candle.starttime(), 1'704'067'200'000);
  EXPECT_EQ(candle.endtime(), 1'704'067'260'000);
  EXPECT_EQ(candle.duration(), 1);
  // Volume, close flag and symbol never travel in a back-test.
  const std::string bytes = candle.SerializeAsString();
  // 40 01 is field 8 holding the duration 1. As the last record it shows that no declared field
  // with a higher number, such as the symbol in field 10, was written.
  EXPECT_EQ(hexOf(bytes.substr(bytes.size() - 2)), "40 01");
}

}  // namespace
}  // namespace wren::quarry::grpc::service
