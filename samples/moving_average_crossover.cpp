/*
 * Turns the candles of one back-test request into a signal and trade parameters per candle, plus a
 * chart of the two averages behind them. The configuration is parsed first, so a bad parameter
 * throws before any candle is read. Both averages are then computed over the whole series, and a
 * single pass compares them at neighbouring candles. Signals, metadata and averages are tied
 * together by the candle index alone, so each of them gets exactly one entry per candle, even
 * where nothing happens.
 */
#include "samples/moving_average_crossover.h"

#include <algorithm>
#include <stdexcept>
#include <string>
#include <vector>

#include "util/number_text.h"

namespace wren::quarry::samples {
namespace {

namespace pb = strategy_server::pb;

constexpr int kMaxBars = 100'000;

// Strips spaces and tabs only. The result is a view into the caller's text and must not outlive
// it. Once a first non-blank is found a last one exists too, so the length is at least 1.
std::string_view trimmed(std::string_view text) {
  const size_t first = text.find_first_not_of(" \t");
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

int barsOf(const std::string& name, const std::string& value) {
  try {
    const int bars = util::parseInt32(trimmed(value));
    // A number out of range falls through to the same message as text that does not parse, so the
    // caller sees one kind of error for both.
    if (bars >= 1 && bars <= kMaxBars) return bars;
  } catch (const std::invalid_argument&) {
  }
  throw std::invalid_argument("Strategy parameter " + name + "=\"" + value +
                              "\" is not a whole number of bars from 1 to " + std::to_string(kMaxBars));
}

double percentOf(const std::string& name, const std::string& value) {
  try {
    const double percent = util::parseDouble(trimmed(value));
    // Both ends are excluded: 0 would put the exit on the close itself, and a stop-loss of 100
    // would put a buy's stop at price 0. NaN fails both comparisons and is refused too.
    if (percent > 0 && percent < 100) return percent;
  } catch (const std::invalid_argument&) {
  }
  throw std::invalid_argument("Strategy parameter " + name + "=\"" + value +
                              "\" is not a percentage above 0 and below 100");
}

// The mean of the last `length` closes at every bar; before the window is
// full, the mean of the closes so far (shown in the chart, never traded on).
std::vector<double> movingAverage(const google::protobuf::RepeatedPtrField<pb::Candle>& candles, int length) {
  // A running sum keeps the cost at one addition and at most one subtraction per candle, whatever
  // the length. Closes 1, 2, 3, 4 with length 3 give the sums 1, 3, 6, 9 and the averages 1, 1.5,
  // 2, 3.
  std::vector<double> averages(candles.size());
  double sum = 0;
  for (int i = 0; i < candles.size(); ++i) {
    sum += candles[i].close();
    if (i >= length) sum -= candles[i - length].close();
    averages[i] = sum / (i < length ? i + 1 : length);
  }
  return averages;
}

// The chart owns the returned plot. Values are narrowed to float for display, while the crossing
// test works on the doubles.
pb::Plot* addPlot(pb::Chart& chart, const std::string& name, const char* color, const std::vector<double>& values) {
  pb::Plot* plot = chart.add_plotlist();
  plot->set_name(name);
  plot->set_color(color);
  plot->set_style(pb::LINE);
  plot->set_priceprecision(2);
  for (double value : values) plot->add_valuelist(static_cast<float>(value));
  return plot;
}

}  // namespace

CrossoverParameters CrossoverParameters::from(const strategy_server::Config& config) {
  CrossoverParameters parameters;
  for (const auto& [name, value] : config) {
    if (name == "fast") {
      parameters.fast = barsOf(name, value);
    } else if (name == "slow") {
      parameters.slow = barsOf(name, value);
    } else if (name == "sl") {
      parameters.sl = percentOf(name, value);
    } else if (name == "tp") {
      parameters.tp = percentOf(name, value);
    } else {
      throw std::invalid_argument("Unknown strategy parameter \"" + name +
                                  "\": the sample strategy takes fast, slow (bars), sl and tp (percent)");
    }
  }
  return parameters;
}

pb::GetTimeTravelResponse MovingAverageCrossover::answer(const pb::CreateBackTestRequest& backTest,
                                                         const strategy_server::Config& config) const {
  const CrossoverParameters parameters = CrossoverParameters::from(config);
  const auto& candles = backTest.candles().candles();
  const std::vector<double> fast = movingAverage(candles, parameters.fast);
  const std::vector<double> slow = movingAverage(candles, parameters.slow);
  // Both windows full on the bar before, so that a cross is seen, not made
  // up by a window still filling.
  const int firstSignal = std::max(parameters.fast, parameters.slow);
  const std::string label =
      "fast " + std::to_string(parameters.fast) + " crossed slow " + std::to_string(parameters.slow);

  pb::GetTimeTravelResponse answer;
  for (int i = 0; i < candles.size(); ++i) {
    // The index test comes first and also keeps i - 1 from going below 0. With windows of 10 and
    // 30 the first possible signal is at candle 30, as candle 29 is the first to average 30
    // closes. The earlier candle may be equal but this one must differ strictly, so fast minus
    // slow of -1, 0, 2 signals only at the 2.
    const bool up = i >= firstSignal && fast[i - 1] <= slow[i - 1] && fast[i] > slow[i];
    const bool down = i >= firstSignal && fast[i - 1] >= slow[i - 1] && fast[i] < slow[i];
    pb::Signal* signal = answer.add_signal();
    signal->set_time(candles[i].starttime());
    signal->set_isbuy(up);
    signal->set_isclosesell(up);
    signal->set_issell(down);
    signal->set_isclosebuy(down);

    const double close = candles[i].close();
    pb::TradeMetadata* metadata = answer.add_trademetadata();
    metadata->set_price(close);
    // The guard avoids dividing by a zero close. A balance of 10,000 and a close of 50,000 give
    // 0.02.
    metadata->set_amount(close > 0 ? kBalanceFraction * backTest.initbalance() / close : 0);
    // The sign mirrors both exits for a sell: at a close of 100 with sl 2 and tp 4, a buy gets 98
    // and 104, a sell 102 and 96.
    const double side = down ? -1 : 1;
    metadata->set_takestoplossprice(close * (1 - side * parameters.sl / 100));
    metadata->set_takeprofitprice(close * (1 + side * parameters.tp / 100));
    // A limit entry may wait one bar beyond the next.
    metadata->set_waitingminutes(candles[i].duration());
    if (up || down) metadata->set_tradelog(label + (up ? " upwards" : " downwards"));
  }

  pb::Chart* chart = answer.mutable_chartlist()->add_charts();
  chart->set_name("Moving averages");
  chart->set_isoverlay(true);
  chart->set_backgroundcolor("#FFFFFF");
  addPlot(*chart, "fast " + std::to_string(parameters.fast), "#2962FF", fast);
  addPlot(*chart, "slow " + std::to_string(parameters.slow), "#FF6D00", slow);
  return answer;
}

}  // namespace wren::quarry::samples
