#include "web/dto/report_records.h"

#include <algorithm>

#include "core/trader/trade.h"

namespace wren::quarry::web::dto {

StreakDto::StreakDto(const core::result::Streak& source)
    : type_(source.getType()), count_(source.getCount()), pnl_(source.getPnl()) {
  const auto& trades = source.getTrades();
  if (trades.empty()) return;
  // The streak's own list stays in booking order; only the extremes matter.
  auto [earliest, latest] = std::minmax_element(trades.begin(), trades.end(), [](const auto& a, const auto& b) {
    return a->getTradeTimeMillis() < b->getTradeTimeMillis();
  });
  startDate_ = (*earliest)->getTradeTimeMillis();
  endDate_ = (*latest)->getTradeTimeMillis();
}

}  // namespace wren::quarry::web::dto
