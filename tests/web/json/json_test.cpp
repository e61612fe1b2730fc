#include "web/json/json.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace wren::quarry::web::json {
namespace {

// A record of every kind of member, read strictly or from texts.
struct Sample {
  double d = 1;
  int32_t i = 2;
  int64_t l = 3;
  bool b = true;
  std::optional<std::string> t = std::string("t");
  std::optional<TextMap> m;
};

Codec<Sample> sampleCodec(Numbers mode) {
  using F = Fields<Sample>;
  return Codec<Sample>("Sample", {F::of("d", &Sample::d, mode), F::of("i", &Sample::i, mode),
                                  F::of("l", &Sample::l, mode), F::of("b", &Sample::b), F::of("t", &Sample::t),
                                  F::of("m", &Sample::m)});
}

Sample read(const Codec<Sample>& codec, std::string_view text) {
  Sample s;
  parse(text, "Sample", [&](Value root) { codec.read(root, s); });
  return s;
}

TEST(JsonTest, WritesCompactlyWithNullsAndNamedNonFiniteNumbers) {
  const Codec<Sample> codec = sampleCodec(Numbers::kStrict);
  Sample s;
  s.d = -0.0;
  s.t.reset();
  EXPECT_EQ(toText(codec.write(s)), R"({"d":-0.0,"i":2,"l":3,"b":true,"t":null,"m":null})");
  s.d = std::numeric_limits<double>::quiet_NaN();
  EXPECT_EQ(toText(codec.write(s)).substr(0, 11), R"({"d":"NaN",)");
  s.d = -std::numeric_limits<double>::infinity();
  EXPECT_TRUE(std::isinf(read(codec, toText(codec.write(s))).d));
  EXPECT_TRUE(std::signbit(read(codec, R"({"d":-0.0})").d));
  // Bytes that are not UTF-8 do not fail the write.
  s.t = std::string("a\xff");
  EXPECT_NO_THROW(toText(codec.write(s)));
}

TEST(JsonTest, ReadsKeysInAnyOrderAndKeepsDefaultsForAbsentOnes) {
  const Codec<Sample> codec = sampleCodec(Numbers::kStrict);
  const Sample s = read(codec, R"({"m":{"z":"1","a":"2"},"unknown":[1,{"x":null}],"l":9007199254740993,"i":-5})");
  EXPECT_EQ(s.d, 1);
  EXPECT_EQ(s.i, -5);
  EXPECT_EQ(s.l, 9007199254740993);
  EXPECT_EQ(s.t, "t");
  ASSERT_TRUE(s.m);
  EXPECT_EQ(s.m->entries(), (std::vector<TextMap::Entry>{{"z", "1"}, {"a", "2"}}));
}

TEST(JsonTest, WrongKindsFailNamingTheKey) {
  struct Case {
    Numbers mode;
    std::string text, key;
  };
  const std::vector<Case> cases = {
      {Numbers::kStrict, R"({"d":"1.5"})", "Sample.d"},
      {Numbers::kStrict, R"({"i":"1"})", "Sample.i"},
      {Numbers::kStrict, R"({"i":2147483648})", "Sample.i"},
      {Numbers::kStrict, R"({"i":-2147483649})", "Sample.i"},
      {Numbers::kStrict, R"({"l":18446744073709551615})", "Sample.l"},
      {Numbers::kStrict, R"({"b":1})", "Sample.b"},
      {Numbers::kStrict, R"({"t":["x"]})", "Sample.t"},
      {Numbers::kStrict, R"({"m":{"a":1}})", "Sample.m"},
      {Numbers::kFromText, R"({"d":"1e"})", "Sample.d"},
      {Numbers::kFromText, R"({"i":"+1"})", "Sample.i"},
      {Numbers::kFromText, R"({"l":"0x1"})", "Sample.l"},
  };
  for (const Case& c : cases) {
    const Codec<Sample> codec = sampleCodec(c.mode);
    try {
      read(codec, c.text);
      ADD_FAILURE() << c.text;
    } catch (const util::ParseError& e) {
      EXPECT_TRUE(std::string(e.what()).starts_with(c.key + ":")) << e.what();
    }
  }
}

TEST(JsonTest, MessagesQuoteOnlyAShortPrefixOfTheInput) {
  const std::string huge(10'000'000, '7');
  for (const Numbers mode : {Numbers::kStrict, Numbers::kFromText}) {
    for (const char* key : {"d", "i", "l", "b"}) {
      const Codec<Sample> codec = sampleCodec(mode);
      try {
        read(codec, std::string("{\"") + key + "\":\"x" + huge + "\"}");
        ADD_FAILURE() << key;
      } catch (const util::ParseError& e) {
        EXPECT_TRUE(std::string(e.what()).starts_with(std::string("Sample.") + key + ":")) << e.what();
        EXPECT_NE(std::string(e.what()).find("\"x777"), std::string::npos) << e.what();
        EXPECT_LT(std::string(e.what()).size(), 300u) << key;
      }
    }
  }
  // A map value of the wrong kind names a long key by its prefix too.
  try {
    read(sampleCodec(Numbers::kStrict), "{\"m\":{\"" + huge + "\":1}}");
    ADD_FAILURE();
  } catch (const util::ParseError& e) {
    EXPECT_LT(std::string(e.what()).size(), 300u);
  }
}

TEST(JsonTest, NumberTextsAreReadOnlyWhereTheRecordTakesThem) {
  const Codec<Sample> codec = sampleCodec(Numbers::kFromText);
  const Sample s = read(codec, R"({"d":"0.25","i":"","l":null})");
  EXPECT_EQ(s.d, 0.25);
  EXPECT_EQ(s.i, 0);
  EXPECT_EQ(s.l, 0);
}

TEST(JsonTest, LinesAreReadOneRecordEach) {
  std::vector<int> lines;
  LineReader(R"({"a":1})"
             "\n"
             R"({"a":2})")
      .forEach("Line", [&](Value root, size_t line) {
        lines.push_back(static_cast<int>(readInt32(root["a"].value(), Numbers::kStrict)) * 10 +
                        static_cast<int>(line));
      });
  EXPECT_EQ(lines, (std::vector<int>{11, 22}));
  EXPECT_THROW(LineReader("{}\n\n{}\n").forEach("Line", [](Value, size_t) {}), util::ParseError);
  EXPECT_THROW(LineReader("{}{}\n").forEach("Line", [](Value, size_t) {}), util::ParseError);
}

}  // namespace
}  // namespace wren::quarry::web::json
