// A deterministic strategy for tests of the whole system: an entry every
// `every` bars of the main series (bars 0, every, 2·every, ...; the n-th
// entry a buy when n is even, a sell when odd), both close flags on the bar
// before each entry bar, and trade parameters on every bar from its close:
// the limit price, a fixed amount, and the stop-loss and take-profit at fixed
// price offsets on the side of a buy (close − stopLoss, close + takeProfit),
// mirrored on the bars where a sell is signalled. One chart, "Rule", with the
// closes as its plot. Immutable, so safe from any thread.
#pragma once

#include "strategy_server/back_test_desk.h"

namespace wren::quarry::test_support {

struct Rule {
  int every = 5;
  double stopLoss = 1.0;
  double takeProfit = 2.0;
  double amount = 1.0;
};

class RuleStrategy final : public strategy_server::TimeTravelStrategy {
 public:
  explicit RuleStrategy(Rule rule);

  // The strategy parameters "every", "sl" and "tp", when a combination holds
  // them, replace the rule's values for that combination; any other
  // parameter is ignored. A value that is not a positive whole number
  // ("every") or a number ("sl", "tp") throws std::invalid_argument.
  strategy_server::pb::GetTimeTravelResponse answer(const strategy_server::pb::CreateBackTestRequest& backTest,
                                                    const strategy_server::Config& config) const override;

 private:
  Rule rule_;
};

}  // namespace wren::quarry::test_support
