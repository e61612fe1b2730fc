/*
 * Turns chart messages into the domain's chart records and checks that each field arrives, that
 * charts and plots keep their order and that an unknown plot style stops the conversion. What the
 * message holds wins over the record's own defaults, even where the message is empty. The helper
 * derives colour and precision from the plot's name, so plots that got mixed up would show.
 */
#include "grpc/service/chart_messages.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace wren::quarry::grpc::service {
namespace {

using domain::chart::PlotStyle;

// The precision is the length of the name plus 2, which gives 6 for "fast" and 9 for "slowest".
// The style is a plain number that is cast, so a test can also build a plot whose style has no
// member.
generated::Plot plotOf(const std::string& name, int style, std::vector<float> values) {
  generated::Plot p;
  p.set_name(name);
  p.set_color("#" + name);
  p.set_style(static_cast<generated::PlotStyle>(style));
  p.set_priceprecision(static_cast<int32_t>(name.size()) + 2);
  for (float v : values) p.add_valuelist(v);
  return p;
}

TEST(ChartMessagesTest, EveryFieldIsCopied) {
  generated::ChartList list;
  auto* chart = list.add_charts();
  chart->set_isoverlay(true);
  chart->set_name("ema");
  chart->set_backgroundcolor("#101010");
  chart->set_width(640);
  chart->set_height(480);
  *chart->add_plotlist() = plotOf("fast", 1, {0.1f, -2.0f});
  *chart->add_plotlist() = plotOf("slowest", 0, {});
  list.add_charts()->set_name("second");
  list.add_charts()->set_name("third");

  const auto charts = toCharts(list);
  ASSERT_EQ(charts.size(), 3u);
  const auto& c = charts[0];
  EXPECT_TRUE(c.isOverlay());
  EXPECT_EQ(c.getName(), "ema");
  EXPECT_EQ(c.getBackgroundColor(), "#101010");
  EXPECT_EQ(c.getWidth(), 640);
  EXPECT_EQ(c.getHeight(), 480);
  ASSERT_EQ(c.getPlotList().size(), 2u);
  const auto& fast = c.getPlotList()[0];
  EXPECT_EQ(fast.getName(), "fast");
  EXPECT_EQ(fast.getColor(), "#fast");
  EXPECT_EQ(fast.getStyle(), PlotStyle::COLUMN);
  EXPECT_EQ(fast.getPricePrecision(), 6);
  ASSERT_TRUE(fast.getIndicatorValues().has_value());
  EXPECT_EQ(*fast.getIndicatorValues(), (std::vector<float>{0.1f, -2.0f}));
  // Widening the float to double shows its exact stored value. A conversion through text or a
  // rounded double would give 0.1 here and fail.
  EXPECT_EQ(static_cast<double>((*fast.getIndicatorValues())[0]), 0.10000000149011612);
  const auto& slowest = c.getPlotList()[1];
  EXPECT_EQ(slowest.getName(), "slowest");
  EXPECT_EQ(slowest.getStyle(), PlotStyle::LINE);
  EXPECT_EQ(slowest.getPricePrecision(), 9);
  // A plot received without values has a list that is present but empty, unlike a newly built
  // record, which has none.
  ASSERT_TRUE(slowest.getIndicatorValues().has_value());
  EXPECT_TRUE(slowest.getIndicatorValues()->empty());
  EXPECT_EQ(charts[1].getName(), "second");
  EXPECT_EQ(charts[2].getName(), "third");
}

TEST(ChartMessagesTest, EmptyTextsReplaceTheRecordDefaults) {
  generated::Chart chart;
  chart.add_plotlist();
  const auto record = toChart(chart);
  EXPECT_FALSE(record.isOverlay());
  // A new chart record starts with the background #FFFFFF, so the empty text proves that the
  // message's unset field was copied over it.
  EXPECT_EQ(record.getBackgroundColor(), "");
  EXPECT_EQ(record.getWidth(), 0);
  ASSERT_EQ(record.getPlotList().size(), 1u);
  EXPECT_EQ(record.getPlotList()[0].getColor(), "");
  // An unset style reads as number 0, which is LINE.
  EXPECT_EQ(record.getPlotList()[0].getStyle(), PlotStyle::LINE);
  EXPECT_TRUE(toCharts(generated::ChartList()).empty());
}

TEST(ChartMessagesTest, UnknownPlotStyleFails) {
  generated::ChartList list;
  *list.add_charts()->add_plotlist() = plotOf("p", 2, {1.0f});
  try {
    // Proto3 enums are open, so the message can hold the number 2 and the failure comes from the
    // conversion. One bad plot fails the whole list; no partial result is returned.
    toCharts(list);
    FAIL() << "style 2 mapped";
  } catch (const std::invalid_argument& e) {
    EXPECT_STREQ(e.what(), "Can't get the number of an unknown enum value.");
  }
}

}  // namespace
}  // namespace wren::quarry::grpc::service
