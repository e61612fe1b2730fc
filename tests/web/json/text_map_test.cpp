#include "web/json/text_map.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "web/dto/back_test_request.h"
#include "web/json/json.h"

namespace wren::quarry::web::json {
namespace {

TEST(TextMapTest, KeepsInsertionOrderAndFindsEveryKey) {
  TextMap map{{"z", "1"}, {"a", "2"}};
  map.put("m", "3");
  map.put("z", "4");  // a key already present keeps its place
  map["b"] = "5";
  map["a"] += "x";
  EXPECT_EQ(map.entries(), (std::vector<TextMap::Entry>{{"z", "4"}, {"a", "2x"}, {"m", "3"}, {"b", "5"}}));
  EXPECT_EQ(map.get("m"), "3");
  EXPECT_EQ(map.get("q"), std::nullopt);
  EXPECT_EQ(map.find("b")->second, "5");
  EXPECT_EQ(map.find("q"), map.end());
  EXPECT_EQ(map.count("a"), 1u);
  EXPECT_THROW(map.at("q"), std::out_of_range);
  EXPECT_EQ(map, (TextMap{{"z", "4"}, {"a", "2x"}, {"m", "3"}, {"b", "5"}}));
  EXPECT_NE(map, (TextMap{{"a", "2x"}, {"z", "4"}, {"m", "3"}, {"b", "5"}}));

  // Copies carry their own index.
  TextMap copy = map;
  copy.put("new", "6");
  EXPECT_FALSE(map.contains("new"));
  EXPECT_EQ(copy.find("new")->second, "6");
  TextMap moved = std::move(copy);
  EXPECT_EQ(moved.at("z"), "4");
}

// A request of 100,000 strategy parameters (1.3 MB, inside the body limit)
// reads with every key in its place. Found by hash, not by a walk of the
// keys so far: the walk took 15 s for this body.
TEST(TextMapTest, ARequestOfAHundredThousandParametersReadsInOrder) {
  constexpr int kKeys = 100'000;
  std::string body = R"({"indicatorParam":{)";
  for (int i = 0; i < kKeys; ++i) {
    body += (i ? ",\"p" : "\"p") + std::to_string(kKeys - i) + "\":\"" + std::to_string(i) + "\"";
  }
  body += R"(,"p1":"again"}})";
  const dto::BackTestRequest request = readRecord<dto::BackTestRequest>(body);
  const TextMap& params = *request.getIndicatorParam();
  ASSERT_EQ(params.size(), static_cast<size_t>(kKeys));
  EXPECT_EQ(params.entries().front(), (TextMap::Entry{"p100000", "0"}));
  EXPECT_EQ(params.entries().back(), (TextMap::Entry{"p1", "again"}));
  EXPECT_EQ(params.at("p50000"), "50000");
}

}  // namespace
}  // namespace wren::quarry::web::json
