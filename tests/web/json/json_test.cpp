/*
 * Checks the JSON layer through two record types, Sample with one member of each kind and Holder
 * with lists and nested records. A codec ties JSON keys to members and serves both directions:
 * reading fills a record that starts from its defaults, and writing yields a tree or text. Several
 * tests compare two ways to the same result, tree against direct text and whole reads against
 * reads one by one, so these pairs must change together.
 */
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
  // The defaults are neither zero nor empty where it matters, so a key that is absent (2 stays)
  // can be told from one read as zero.
  double d = 1;
  int32_t i = 2;
  int64_t l = 3;
  bool b = true;
  std::optional<std::string> t = std::string("t");
  std::optional<TextMap> m;
};

// The order of the fields is the order of the written keys. The mode matters to the three numbers
// only: it decides whether they may also come as quoted text.
Codec<Sample> sampleCodec(Numbers mode) {
  using F = Fields<Sample>;
  return Codec<Sample>("Sample",
                       {F::of("d", &Sample::d, mode), F::of("i", &Sample::i, mode), F::of("l", &Sample::l, mode),
                        F::of("b", &Sample::b), F::of("t", &Sample::t), F::of("m", &Sample::m)});
}

// The pointer only selects the overload by type and is never read, which is why a null pointer
// will do.
const Codec<Sample>& jsonCodec(const Sample*) {
  static const Codec<Sample> codec = sampleCodec(Numbers::kStrict);
  return codec;
}

// Lists of records and of numbers, and a nested record: what big records hold.
struct Holder {
  // Covers a plain list, an optional one, numbers without a codec of their own, and a single
  // optional record.
  std::vector<Sample> items;
  std::optional<std::vector<Sample>> maybeItems;
  std::optional<std::vector<double>> values;
  std::optional<Sample> one;
};

const Codec<Holder>& jsonCodec(const Holder*) {
  using F = Fields<Holder>;
  static const Codec<Holder> codec(
      "Holder", {F::of("items", &Holder::items, jsonCodec(static_cast<Sample*>(nullptr))),
                 F::of("maybeItems", &Holder::maybeItems, codecOf<Sample>()), F::of("values", &Holder::values),
                 F::of("one", &Holder::one, codecOf<Sample>())});
  return codec;
}

// Keys that are missing from the text leave the fresh record's defaults as they are.
Sample read(const Codec<Sample>& codec, std::string_view text) {
  Sample s;
  parse(text, "Sample", [&](Value root) { codec.read(root, s); });
  return s;
}

TEST(JsonTest, WritesCompactlyWithNullsAndNamedNonFiniteNumbers) {
  const Codec<Sample> codec = sampleCodec(Numbers::kStrict);
  Sample s;
  // Negative zero has to keep its sign both ways; signbit is needed below because -0.0 == 0.0.
  s.d = -0.0;
  s.t.reset();
  EXPECT_EQ(toText(codec.write(s)), R"({"d":-0.0,"i":2,"l":3,"b":true,"t":null,"m":null})");
  s.d = std::numeric_limits<double>::quiet_NaN();
  // The first 11 characters are the brace, the key with its colon, the quoted NaN and the comma.
  // The text starts with d because that field comes first.
  EXPECT_EQ(toText(codec.write(s)).substr(0, 11), R"({"d":"NaN",)");
  s.d = -std::numeric_limits<double>::infinity();
  // Strict mode refuses "1.5" as a number but still takes the quoted names of non-finite values,
  // so such a record survives the round trip.
  EXPECT_TRUE(std::isinf(read(codec, toText(codec.write(s))).d));
  EXPECT_TRUE(std::signbit(read(codec, R"({"d":-0.0})").d));
  // Bytes that are not UTF-8 do not fail the write.
  s.t = std::string("a\xff");
  // The byte 0xff occurs in no valid UTF-8 text.
  EXPECT_NO_THROW(toText(codec.write(s)));
}

TEST(JsonTest, ReadsKeysInAnyOrderAndKeepsDefaultsForAbsentOnes) {
  const Codec<Sample> codec = sampleCodec(Numbers::kStrict);
  // 9007199254740993 is 2^53 + 1, which a double cannot hold: read by way of a double it would
  // come out as ...992. The map lists z before a to show that its keys are not sorted, and the
  // unknown key has nested content that must be skipped whole.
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
  // The integer cases sit just outside their ranges: 2147483648 is one above the largest int32_t,
  // -2147483649 one below the smallest, and 18446744073709551615 fits only an unsigned 64-bit
  // integer. The last three show that text mode takes complete decimal numbers only, without a
  // plus sign or a hex prefix.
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
      // The colon after the key keeps a longer key with the same beginning from passing.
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
        // The leading x makes the text fail in both modes: in strict mode for being text, in text
        // mode for not being a number.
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
  // In text mode an empty text and null both read as zero, not as the defaults 2 and 3.
  const Sample s = read(codec, R"({"d":"0.25","i":"","l":null})");
  EXPECT_EQ(s.d, 0.25);
  EXPECT_EQ(s.i, 0);
  EXPECT_EQ(s.l, 0);
}

// Records become text without a tree: the same bytes as the tree's text,
// whole or in pieces of at most 4 MiB.
TEST(JsonTest, TextIsTheTreesTextWholeOrInPieces) {
  Holder big;
  big.values.emplace();
  // The different divisors mix the special cases. At i = 33 the text has quotes, control
  // characters and a byte that is not UTF-8; at i = 12 the text is set and then reset to null; at
  // i = 1 the default stays.
  for (int i = 0; i < 80'000; ++i) {
    Sample s;
    s.d = i % 5 == 0 ? std::numeric_limits<double>::quiet_NaN() : i / 7.0;
    s.i = -i;
    // The shift is at most 59, so the value stays within int64_t.
    s.l = int64_t{1} << (i % 60);
    s.b = i % 2 == 0;
    if (i % 3 == 0) s.t = "q\"u\\o\nte\x01" + std::to_string(i) + (i % 11 == 0 ? "\xff" : "");
    if (i % 4 == 0) s.t.reset();
    if (i % 9 == 0) s.m = TextMap{{"k", std::to_string(i)}};
    big.items.push_back(s);
    big.values->push_back(i % 13 == 0 ? -std::numeric_limits<double>::infinity() : i * 1e-9);
  }
  big.one = big.items[3];
  const std::string tree = toText(codecOf<Holder>().write(big));
  // More than 5 MiB of text cannot fit into one piece of 4 MiB, which is what makes the count of
  // pieces below meaningful.
  ASSERT_GT(tree.size(), size_t{5} << 20);
  EXPECT_TRUE(writeRecord(big) == tree);
  const std::vector<std::string> pieces = writeRecordPieces(big);
  EXPECT_GE(pieces.size(), 2u);
  std::string joined;
  for (const std::string& piece : pieces) {
    EXPECT_LE(piece.size(), size_t{4} << 20);
    joined += piece;
  }
  EXPECT_TRUE(joined == tree);

  Holder small;  // absent lists and records
  EXPECT_EQ(writeRecord(small), toText(codecOf<Holder>().write(small)));
  EXPECT_EQ(writeRecord(small), R"({"items":[],"maybeItems":null,"values":null,"one":null})");
  EXPECT_EQ(writeRecords(std::vector<Sample>(2)), toText(list(std::vector<Sample>(2), codecOf<Sample>())));
}

// Long lists are read one element after the other, to the same records and
// failing on the same texts as a whole read.
TEST(JsonTest, ListsReadOneByOneAsWhole) {
  // The third text hides brackets, braces and an escaped quote inside strings: a reader that looks
  // for the end of an element by counting brackets must skip strings.
  for (const std::string text :
       {R"([])", R"( [ ] )", R"([{"i":1},{"i":2,"t":"a,]}[{\"x"}, {"m":{"a":"}"},"x":[[{}]]}])",
        "\n[\t{\"d\":\"NaN\"}\r\n]\n"}) {
    const std::vector<Sample> whole = readRecords<Sample>(text);
    const std::vector<Sample> oneByOne = readRecordsOneByOne<Sample>(text);
    ASSERT_EQ(oneByOne.size(), whole.size()) << text;
    for (size_t i = 0; i < whole.size(); ++i) {
      // Compared as text because Sample has no operator==, and because NaN would not equal itself.
      EXPECT_EQ(toText(codecOf<Sample>().write(oneByOne[i])), toText(codecOf<Sample>().write(whole[i]))) << text;
    }
  }
  // Some of these are valid JSON but no list of records, such as null, {} and [1]; others break
  // off, lack a comma or go on after the closing bracket.
  for (const std::string bad : {"", "null", "{}", "[", "[{}", "[{},]", "[,]", "[{}}]", "[{}]x", "[{} {}]", "[{}][]",
                                R"([{"t":"]})", R"([{"i":1.5}])", R"([1])", "[{\"t\":\"\xff\"}]", R"([{"i":tru}])"}) {
    EXPECT_THROW(readRecords<Sample>(bad), util::ParseError) << bad;
    EXPECT_THROW(readRecordsOneByOne<Sample>(bad), util::ParseError) << bad;
  }
}

TEST(JsonTest, LinesAreReadOneRecordEach) {
  std::vector<int> lines;
  LineReader(R"({"a":1})"
             "\n"
             R"({"a":2})")
      .forEach("Line", [&](Value root, size_t line) {
        lines.push_back(static_cast<int>(readInt32(root["a"].value(), Numbers::kStrict)) * 10 + static_cast<int>(line));
      });
  EXPECT_EQ(lines, (std::vector<int>{11, 22}));
  // An empty line between records is an error, and so are two records on one line.
  EXPECT_THROW(LineReader("{}\n\n{}\n").forEach("Line", [](Value, size_t) {}), util::ParseError);
  EXPECT_THROW(LineReader("{}{}\n").forEach("Line", [](Value, size_t) {}), util::ParseError);
}

}  // namespace
}  // namespace wren::quarry::web::json
