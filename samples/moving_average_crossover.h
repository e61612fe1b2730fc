// The sample strategy: a moving-average crossover on the closes of the main
// series. A buy (and a close of a short) on the bar where the fast average
// rises above the slow one, a sell (and a close of a long) where it falls
// below; trade parameters on every bar: the close as limit price, a tenth of
// the initial balance as the amount, stop-loss and take-profit `sl` and `tp`
// percent away from the close on the side of the bar's signal (a buy's on
// bars without one). One overlay chart with both averages. A sample, not a
// strategy to trade with. Immutable, so safe from any thread.
#pragma once

#include "strategy_server/back_test_desk.h"

namespace wren::quarry::samples {

struct CrossoverParameters {
  int fast = 10;    // bars
  int slow = 30;    // bars
  double sl = 2.0;  // percent
  double tp = 4.0;  // percent

  // The combination's "fast", "slow", "sl" and "tp" (blanks around a value
  // ignored), the defaults above for those it lacks. Throws
  // std::invalid_argument naming the parameter for any other name, an
  // average that is not a whole number of bars from 1 to 100000, or a
  // percentage that is not above 0 and below 100.
  static CrossoverParameters from(const strategy_server::Config& config);
};

class MovingAverageCrossover final : public strategy_server::TimeTravelStrategy {
 public:
  // Of the initial balance, per entry.
  static constexpr double kBalanceFraction = 0.1;

  strategy_server::pb::GetTimeTravelResponse answer(const strategy_server::pb::CreateBackTestRequest& backTest,
                                                    const strategy_server::Config& config) const override;
};

}  // namespace wren::quarry::samples
