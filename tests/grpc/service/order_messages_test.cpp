/*
 * Checks that order sides, types and statuses turn from plain numbers into enum members and from
 * members into text. A number without a member gives no result in the lookups and UNRECOGNIZED in
 * text. The request builders take the same plain numbers for side and type and must refuse such a
 * number before a message exists. The built requests are read back field by field, which catches
 * swapped arguments.
 */
#include "grpc/service/order_messages.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <vector>

namespace wren::quarry::grpc::service {
namespace {

namespace pb = generated;

TEST(OrderMessagesTest, LookupByNumberNamesOnlyDeclaredMembers) {
  EXPECT_EQ(orderSideForNumber(0), pb::BUY);
  EXPECT_EQ(orderSideForNumber(1), pb::SELL);
  for (int n : {2, -1}) EXPECT_FALSE(orderSideForNumber(n)) << n;
  EXPECT_EQ(orderTypeForNumber(3), pb::TP_MARKET);
  for (int n : {4, -1}) EXPECT_FALSE(orderTypeForNumber(n)) << n;
  EXPECT_EQ(orderStatusForNumber(5), pb::REJECTED);
  EXPECT_EQ(orderStatusForNumber(6), pb::EXPIRED);
  // Status numbers have a gap: 4 lies between CANCELED at 3 and REJECTED at 5 and names nothing,
  // so a check of the range 0 to 6 alone would let it through.
  for (int n : {4, 7, -1}) EXPECT_FALSE(orderStatusForNumber(n)) << n;
}

TEST(OrderMessagesTest, NamesInText) {
  struct Case {
    int number;
    const char* name;
  };
  for (const auto& c : std::vector<Case>{{0, "NEW"},
                                         {1, "PARTIALLY_FILLED"},
                                         {2, "FILLED"},
                                         {3, "CANCELED"},
                                         {4, "UNRECOGNIZED"},
                                         {5, "REJECTED"},
                                         {6, "EXPIRED"},
                                         {-1, "UNRECOGNIZED"}}) {
    EXPECT_EQ(orderStatusName(static_cast<pb::OrderStatus>(c.number)), c.name) << c.number;
  }
  EXPECT_EQ(orderSideName(pb::SELL), "SELL");
  EXPECT_EQ(orderSideName(static_cast<pb::OrderSide>(9)), "UNRECOGNIZED");
  EXPECT_EQ(orderTypeName(pb::SL_MARKET), "SL_MARKET");
  EXPECT_EQ(orderTypeName(static_cast<pb::OrderType>(4)), "UNRECOGNIZED");
}

TEST(OrderMessagesTest, OnlyFilledIsFilled) {
  EXPECT_TRUE(isFilled(pb::FILLED));
  for (int n : {0, 1, 3, 4, 5, 6, 7}) EXPECT_FALSE(isFilled(static_cast<pb::OrderStatus>(n))) << n;
}

TEST(OrderMessagesTest, OrderRequestCarriesEveryValue) {
  pb::CreateOrderRequest r;
  // The request goes through bytes and back before it is read, so a value lost in serialization
  // shows here too.
  ASSERT_TRUE(
      r.ParseFromString(toCreateOrderRequest("id-32", "BTCUSDT", 1, 3, "42000.10", "0.005").SerializeAsString()));
  EXPECT_EQ(r.orderid(), "id-32");
  EXPECT_EQ(r.symbol(), "BTCUSDT");
  EXPECT_EQ(r.side(), pb::SELL);
  EXPECT_EQ(r.type(), pb::TP_MARKET);
  EXPECT_EQ(r.price(), "42000.10");
  EXPECT_EQ(r.quantity(), "0.005");
}

TEST(OrderMessagesTest, UnnamedSideOrTypeIsRefusedBeforeBuilding) {
  // Side 2 is one past SELL and type 4 one past TP_MARKET. Each line keeps the other number valid,
  // so that the throw points at the one under test.
  EXPECT_THROW(toCreateOrderRequest("", "S", 2, 0, "1", "1"), std::logic_error);
  EXPECT_THROW(toCreateOrderRequest("", "S", 0, 4, "1", "1"), std::logic_error);
  try {
    toCreateOrderRequest("", "S", 0, -1, "1", "1");
    FAIL() << "type -1 accepted";
  } catch (const std::logic_error& e) {
    EXPECT_STREQ(e.what(), "No order type has the number -1");
  }
}

TEST(OrderMessagesTest, StatusAndCancelRequestsTakeSymbolFirst) {
  const auto status = toGetOrderStatusRequest("ETHUSDT", "o-1");
  EXPECT_EQ(status.symbol(), "ETHUSDT");
  EXPECT_EQ(status.orderid(), "o-1");
  const auto cancel = toCancelOrderRequest("ETHUSDT", "o-2");
  EXPECT_EQ(cancel.symbol(), "ETHUSDT");
  EXPECT_EQ(cancel.orderid(), "o-2");
}

}  // namespace
}  // namespace wren::quarry::grpc::service
