/*
 * Answers a back-test by a fixed rule, adding one signal, one trade metadata entry and one chart
 * value per candle, so the same index means the same bar in all three. Entries come at a regular
 * bar interval and alternate between buy and sell. Config parameters override the rule's own
 * values and are parsed before any of the answer is built, so a bad one throws first.
 */
#include "support/rule_strategy.h"

#include <stdexcept>
#include <string>

#include "util/number_text.h"

namespace wren::quarry::test_support {
namespace {

namespace pb = strategy_server::pb;

// Null means the parameter is absent. Otherwise the pointer refers into config and is good only
// while that entry exists.
const std::string* valueOf(const strategy_server::Config& config, const std::string& name) {
  const auto it = config.find(name);
  return it == config.end() ? nullptr : &it->second;
}

std::invalid_argument badParameter(const std::string& name, const std::string& value, const char* wanted) {
  return std::invalid_argument("Strategy parameter " + name + "=\"" + value + "\" is not " + wanted);
}

int wholeParameter(const strategy_server::Config& config, const std::string& name, int fallback) {
  const std::string* value = valueOf(config, name);
  if (value == nullptr) return fallback;
  try {
    const int parsed = util::parseInt32(*value);
    // A number below 1 falls through to the same error as text that does not parse; 0 would later
    // be a divisor in answer.
    if (parsed >= 1) return parsed;
  } catch (const std::invalid_argument&) {
  }
  throw badParameter(name, *value, "a whole number of 1 or more");
}

double numberParameter(const strategy_server::Config& config, const std::string& name, double fallback) {
  const std::string* value = valueOf(config, name);
  if (value == nullptr) return fallback;
  try {
    return util::parseDouble(*value);
  } catch (const std::invalid_argument&) {
    throw badParameter(name, *value, "a number");
  }
}

}  // namespace

RuleStrategy::RuleStrategy(Rule rule) : rule_(rule) {
  if (rule_.every < 1) throw std::invalid_argument("An entry every " + std::to_string(rule_.every) + " bars");
}

pb::GetTimeTravelResponse RuleStrategy::answer(const pb::CreateBackTestRequest& backTest,
                                               const strategy_server::Config& config) const {
  const int every = wholeParameter(config, "every", rule_.every);
  const double stopLoss = numberParameter(config, "sl", rule_.stopLoss);
  const double takeProfit = numberParameter(config, "tp", rule_.takeProfit);

  pb::GetTimeTravelResponse answer;
  pb::Plot* closes = answer.mutable_chartlist()->add_charts()->add_plotlist();
  answer.mutable_chartlist()->mutable_charts(0)->set_name("Rule");
  answer.mutable_chartlist()->mutable_charts(0)->set_isoverlay(true);
  closes->set_name("close");
  closes->set_color("#2962FF");

  const auto& candles = backTest.candles().candles();
  for (int i = 0; i < candles.size(); ++i) {
    const pb::Candle& candle = candles[i];
    const bool entryBar = i % every == 0;
    // With every = 3, bars 0 and 6 buy (0 / 3 = 0 and 6 / 3 = 2 are even) and bar 3 sells (3 / 3 =
    // 1 is odd).
    const bool sell = entryBar && (i / every) % 2 == 1;
    pb::Signal* signal = answer.add_signal();
    signal->set_time(candle.starttime());
    signal->set_isbuy(entryBar && !sell);
    signal->set_issell(sell);
    // The bar just before the next entry sets both close flags: bars 2 and 5 with every = 3. With
    // every = 1 that bar would itself be an entry, so no close is signalled.
    const bool beforeEntry = every > 1 && i % every == every - 1;
    signal->set_isclosebuy(beforeEntry);
    signal->set_isclosesell(beforeEntry);

    pb::TradeMetadata* metadata = answer.add_trademetadata();
    const double close = candle.close();
    metadata->set_price(close);
    metadata->set_amount(rule_.amount);
    // A sell loses when the price rises, so its stop lies above the close: close 100 and stopLoss
    // 2 give 102 for a sell, 98 for a buy.
    metadata->set_takestoplossprice(sell ? close + stopLoss : close - stopLoss);
    metadata->set_takeprofitprice(sell ? close - takeProfit : close + takeProfit);
    metadata->set_tradelog("rule bar " + std::to_string(i));
    closes->add_valuelist(static_cast<float>(close));
  }
  return answer;
}

}  // namespace wren::quarry::test_support
