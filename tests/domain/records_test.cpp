/*
 * Checks the plain domain records and enums without any service or file: which values they hold
 * when first built, how setters chain and how lookups answer for numbers or names that have no
 * member. The lookups return an empty optional for a miss, and a plot stores that optional as it
 * comes, so a miss travels on without an exception. A stub bot then shows what the base class
 * answers when a bot overrides nothing more than it has to. Each test builds its own objects, so
 * they share no state and can run in any order.
 */
#include <gtest/gtest.h>

#include "core/bot/base_bot.h"
#include "domain/bot_config.h"
#include "domain/chart/chart.h"
#include "domain/chart/plot.h"
#include "domain/coin_info.h"
#include "domain/enums.h"
#include "domain/trade_metadata.h"

namespace wren::quarry::domain {
namespace {

TEST(EnumsTest, MembersInDeclarationOrderWithTheirNumbers) {
  EXPECT_EQ(kBotStatusValues[0], BotStatus::WAIT_ORDER);
  EXPECT_EQ(kBotStatusValues[3], BotStatus::EXIT);
  EXPECT_EQ(getValue(BotOrderType::MARKET), 0);
  EXPECT_EQ(getValue(BotOrderType::LIMIT_ORDER), 1);
  EXPECT_EQ(botOrderTypeFromName("LIMIT_ORDER"), BotOrderType::LIMIT_ORDER);
  // Names match exactly, including case. A caller must pass the upper-case spelling of the member
  // or handle the empty optional.
  EXPECT_EQ(botOrderTypeFromName("limit_order"), std::nullopt);
  EXPECT_EQ(chart::kPlotStyleValues[0], chart::PlotStyle::LINE);
  EXPECT_EQ(chart::kPlotStyleValues[1], chart::PlotStyle::COLUMN);
}

TEST(EnumsTest, PlotStyleFromValue) {
  EXPECT_EQ(chart::plotStyleFromValue(0), chart::PlotStyle::LINE);
  EXPECT_EQ(chart::plotStyleFromValue(1), chart::PlotStyle::COLUMN);
  EXPECT_EQ(chart::plotStyleFromValue(5), std::nullopt);
  EXPECT_EQ(chart::plotStyleFromValue(-1), std::nullopt);
}

TEST(RecordsTest, ChartAndPlotDefaultsAndChainedSetters) {
  chart::Chart c("rsi");
  EXPECT_FALSE(c.isOverlay());
  EXPECT_EQ(c.getBackgroundColor(), "#FFFFFF");
  EXPECT_TRUE(c.getPlotList().empty());
  chart::Plot p("line");
  EXPECT_EQ(p.getColor(), "#000000");
  EXPECT_EQ(p.getStyle(), chart::PlotStyle::LINE);
  // A new plot has no value list at all, which is a different state from having an empty one.
  EXPECT_FALSE(p.getIndicatorValues().has_value());
  EXPECT_EQ(p.getPricePrecision(), 0);
  // A style number without a member leaves the plot without a style.
  p.withStyle(chart::plotStyleFromValue(7)).withColor("").withPricePrecision(2);
  EXPECT_EQ(p.getStyle(), std::nullopt);
  // The plot is handed over after its own setters have run, so the chart's entry shows the empty
  // colour and not the default #000000.
  c.setOverlay(true).backgroundColor("#000000").width(300).height(200).withPlot(p);
  EXPECT_TRUE(c.isOverlay());
  EXPECT_EQ(c.getWidth(), 300);
  EXPECT_EQ(c.getHeight(), 200);
  ASSERT_EQ(c.getPlotList().size(), 1u);
  EXPECT_EQ(c.getPlotList()[0].getColor(), "");
}

TEST(RecordsTest, TradeMetadataFromSixValuesHasEmptyOrderIds) {
  const TradeMetadata m(100, 2, 110, 95, "log", 30);
  EXPECT_EQ(m.getOrderId(), "");
  EXPECT_EQ(m.getTakeProfitOrderId(), "");
  EXPECT_EQ(m.getTakeStopLossOrderId(), "");
  EXPECT_EQ(m.getWaitingMinutes(), 30);
  // A record built without arguments also has a readable, empty log text.
  EXPECT_EQ(TradeMetadata().getTradeLog(), "");
}

TEST(RecordsTest, CoinFromFourValuesHasNoDatesAndNoSubTypes) {
  const CoinInfo coin("BTCUSDT", -1, -1, 1);
  EXPECT_EQ(coin.getDeliveryDate(), 0);
  EXPECT_EQ(coin.getOnboardDate(), 0);
  // The sub types are absent here and not an empty list, so callers must test the optional before
  // they read it.
  EXPECT_FALSE(coin.getUnderlyingSubType().has_value());
  const CoinInfo full("ETHUSDT", 1, 2, 2, 3, 2, {"Layer-1"});
  ASSERT_TRUE(full.getUnderlyingSubType().has_value());
  EXPECT_EQ(full.getUnderlyingSubType()->front(), "Layer-1");
}

// Overrides the opening and trading questions and leaves the two closing questions to BaseBot,
// whose answers are what the test below looks at.
class SilentBot : public core::bot::BaseBot {
 public:
  void init(const core::bot::Params&) override {}
  bool isBuy(int32_t) override { return true; }
  bool isSell(int32_t) override { return true; }
  TradeMetadata buy(int32_t) override { return {}; }
  TradeMetadata sell(int32_t) override { return {}; }
};

TEST(RecordsTest, ABotThatDoesNotAnswerTheCloseQuestionsNeverCloses) {
  SilentBot bot;
  EXPECT_FALSE(bot.isCloseBuyPosition(3));
  EXPECT_FALSE(bot.isCloseSellPosition(3));
  EXPECT_TRUE(bot.getChartList().empty());
  EXPECT_TRUE(bot.getOtherBarSeries().empty());
  EXPECT_TRUE(bot.getBtcDomBarSeries().empty());
  EXPECT_EQ(bot.getBarSeries(), nullptr);
  EXPECT_EQ(bot.getCoinInfo(), nullptr);
}

}  // namespace
}  // namespace wren::quarry::domain
