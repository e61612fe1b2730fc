/*
 * Turns one finished back-test run into a report that stands on its own. The entry point first
 * refuses a run without bars or coin, then copies the statistics and converts streaks, extremes,
 * trades and charts into records. Money figures of a trade are rounded through the price text on
 * the way. The daily balance comes last because it adds up those rounded trade points and not the
 * raw trades.
 */
#include "web/dto/back_test_result.h"

#include <map>
#include <stdexcept>

#include "core/data/price_precision_detector.h"
#include "util/errors.h"
#include "util/number_text.h"

namespace wren::quarry::web::dto {
namespace {

constexpr int64_t kDayMillis = 86'400'000;

// The start of the UTC day holding `millis` (also before 1970).
int64_t utcDayStart(int64_t millis) {
  int64_t day = millis / kDayMillis;
  // Division truncates toward zero, so -1 gives day 0 with remainder -1 and must step back to day
  // -1, which starts at -86400000. An exact -86400000 has remainder 0 and stays.
  if (millis % kDayMillis < 0) --day;
  return day * kDayMillis;
}

std::string styleText(const std::optional<domain::chart::PlotStyle>& style) {
  if (!style) return std::string(PlotDto::kNoStyle);
  switch (*style) {
    case domain::chart::PlotStyle::LINE:
      return "line";
    case domain::chart::PlotStyle::COLUMN:
      return "column";
  }
  // Reached only by a value outside the enumerators, which is shown like an absent style.
  return std::string(PlotDto::kNoStyle);
}

PlotDto plotOf(const domain::chart::Plot& plot) {
  PlotDto dto;
  dto.setName(plot.getName());
  dto.setColor(plot.getColor());
  dto.setPricePrecision(plot.getPricePrecision());
  dto.setStyle(styleText(plot.getStyle()));
  if (const auto& values = plot.getIndicatorValues()) {
    // Copied element by element into the report's own vector, so the plot may go away afterwards.
    // A plot without values leaves the record's values as constructed.
    dto.setValues(std::vector<double>(values->begin(), values->end()));
  }
  return dto;
}

ChartDto chartOf(const domain::chart::Chart& chart) {
  ChartDto dto;
  dto.setName(chart.getName());
  dto.setWidth(chart.getWidth());
  dto.setHeight(chart.getHeight());
  dto.setBackgroundColor(chart.getBackgroundColor());
  dto.setOverlay(chart.isOverlay());
  std::vector<PlotDto> plots;
  plots.reserve(chart.getPlotList().size());
  for (const auto& plot : chart.getPlotList()) plots.push_back(plotOf(plot));
  dto.setPlotList(std::move(plots));
  return dto;
}

std::string logText(const core::trader::MiscMap& misc) {
  std::string out;
  for (const auto& [key, value] : misc.entries()) {
    // Each entry adds at least its '=', so an empty text means the first entry. Entries a=1 and
    // b=2 give "a=1,b=2", and an empty map gives "".
    if (!out.empty()) out += ',';
    out += key;
    out += '=';
    out += value;
  }
  return out;
}

}  // namespace

std::string BackTestResult::formatPrice(const domain::CoinInfo& coin, double value) {
  const int32_t decimals = core::data::PricePrecisionDetector::getPricePrecision(coin, value);
  return util::formatFixed(value, decimals);
}

// Going through the text makes the number equal to what the text shows. At 2 decimals a pnl of
// 0.004 becomes "0.00" and then 0, which buildBalanceOvertime skips.
double BackTestResult::parseFormattedValue(const domain::CoinInfo& coin, double value) {
  return util::parseDoubleAllowingSpecial(formatPrice(coin, value));
}

TradePointDto BackTestResult::fromTrade(const domain::CoinInfo& coin, const core::trader::Trade& trade) {
  // Pnl, fee and amount are neighbouring doubles, so swapping them would still compile. The trade
  // must carry a misc map, as it is dereferenced here.
  return TradePointDto(trade.getTradeTimeMillis(), formatPrice(coin, trade.getPrice()), trade.getStatus(),
                       trade.getType(), parseFormattedValue(coin, trade.getPnl()),
                       parseFormattedValue(coin, trade.getFee()), parseFormattedValue(coin, trade.getAmount()),
                       logText(*trade.getMisc()));
}

std::vector<BalanceDto> BackTestResult::buildBalanceOvertime(const core::series::BarSeries& mainSeries,
                                                             const std::vector<TradePointDto>& points,
                                                             double initBalance) {
  // pnl - fee per UTC day, in point order; points whose rounded pnl is 0
  // (entries, waiting orders, exits that round away) take no part.
  std::map<int64_t, double> dayAmounts;
  for (const TradePointDto& point : points) {
    if (point.getPnl() == 0) continue;
    // A day's first point starts from 0. Day keys come from utcDayStart here and in the loop
    // below, so the exact lookup there matches.
    dayAmounts[utcDayStart(point.getTradeTime())] += point.getPnl() - point.getFee();
  }
  const int64_t lastBegin = util::toEpochMillis(mainSeries.getLastBar().getBeginTime());
  std::vector<BalanceDto> balances;
  double balance = initBalance;
  // Days without results repeat the balance. From 1000, a first day with pnl 50 and fee 2 gives
  // 1048, and an idle second day gives 1048 again.
  for (int64_t day = utcDayStart(util::toEpochMillis(mainSeries.getFirstBar().getBeginTime())); day < lastBegin;
       day += kDayMillis) {
    auto found = dayAmounts.find(day);
    balance += found == dayAmounts.end() ? 0.0 : found->second;
    BalanceDto point;
    point.setTime(day);
    point.setValue(balance);
    balances.push_back(point);
  }
  return balances;
}

BackTestResult BackTestResult::from(const core::result::ExitTradeData& s, const BackTestRequest& request) {
  const core::series::SeriesPtr& mainSeries = s.getMainBarSeries();
  // Checked before anything else because buildBalanceOvertime asks for the first and last bar
  // without testing for an empty series.
  if (!mainSeries || mainSeries->isEmpty()) {
    throw util::InvalidRequestError("BackTestResult.from: the run's main bar series is empty");
  }
  if (!s.getCoinInfo()) throw std::logic_error("BackTestResult.from: the run has no coin");

  BackTestResult r;
  // The trader's figures by the same names; the longest streaks' counts
  // come with their records below.
#define QUARRY_COPY_trader(Name, key) r.key##_ = s.get##Name();
// Expands to nothing, so streak rows of the list produce no assignment in this pass.
#define QUARRY_COPY_streak(Name, key)
// The row's source word picks the macro: a trader row with Name Foo and key foo becomes r.foo_ =
// s.getFoo(). A row with a new source word needs a macro of its own here.
#define QUARRY_COPY(Name, key, type, source, column) QUARRY_COPY_##source(Name, key)
  QUARRY_RUN_STATISTICS(QUARRY_COPY)
#undef QUARRY_COPY
#undef QUARRY_COPY_streak
#undef QUARRY_COPY_trader

  if (s.getLooseStreak()) {
    // The record and its count are set together from one streak, so they agree; without a streak
    // the record stays absent and the count keeps its initial value.
    r.lossStreak_ = StreakDto(*s.getLooseStreak());
    r.maxLossStreak_ = s.getLooseStreak()->getCount();
  }
  if (s.getWinStreak()) {
    r.winStreak_ = StreakDto(*s.getWinStreak());
    r.maxWinStreak_ = s.getWinStreak()->getCount();
  }

  if (s.getDrawDownVal()) r.drawDownVal_ = DrawdownDto(*s.getDrawDownVal());
  if (s.getDrawdownPer()) r.drawdownPer_ = DrawdownDto(*s.getDrawdownPer());
  if (s.getRunUpVal()) r.runUpVal_ = RunUpDto(*s.getRunUpVal());
  if (s.getRunUpPer()) r.runUpPer_ = RunUpDto(*s.getRunUpPer());

  const domain::CoinInfo& coin = *s.getCoinInfo();
  r.tradePointDtos_.reserve(s.getTrades().size());
  for (const auto& trade : s.getTrades()) r.tradePointDtos_.push_back(fromTrade(coin, *trade));

  if (const auto& charts = s.getCharts()) {
    r.chartDtos_.reserve(charts->size());
    for (const auto& chart : *charts) r.chartDtos_.push_back(chartOf(chart));
  }

  r.balanceDtos_ = buildBalanceOvertime(*mainSeries, r.tradePointDtos_, request.getInitBalance());
  return r;
}

}  // namespace wren::quarry::web::dto
