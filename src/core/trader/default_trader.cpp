/*
 * Books trades per coin and keeps running account statistics, which are turned into a summary on
 * request. Every booked trade is appended to its coin's list; only a closing one goes on to change
 * the balance, then the peaks, troughs and records measured from it, then the win and loss
 * streaks. The balance must change first, because the records are computed from the new value. The
 * summary combines these running figures with a pass over the lists, from which holding times and
 * deviations are worked out afresh.
 */
#include "core/trader/default_trader.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <utility>

#include "util/logging.h"

namespace wren::quarry::core::trader {
namespace {

constexpr int64_t kMillisPerHour = 3'600'000;

using result::Streak;

// Trades with their times, read once: a run books tens of thousands of
// trades, and touching each again costs a trip to memory.
template <typename Pointer>
struct TimedTrades {
  // The two vectors run in parallel: times[k] belongs to trades[k], so they may only grow
  // together, through add.
  std::vector<Pointer> trades;
  std::vector<int64_t> times;

  void reserve(size_t n) {
    trades.reserve(n);
    times.reserve(n);
  }
  void add(Pointer trade, int64_t time) {
    trades.push_back(std::move(trade));
    times.push_back(time);
  }
  // Stable, so that trades of one bar keep their booking order. The run loop
  // books in time order, which is checked first.
  std::vector<Pointer> sortedByTime() && {
    // This call empties the holder in either branch, which is why it can only be made on an
    // rvalue.
    if (std::is_sorted(times.begin(), times.end())) return std::move(trades);
    std::vector<size_t> order(trades.size());
    for (size_t k = 0; k < order.size(); ++k) order[k] = k;
    // Indices are sorted instead of the trades, since the comparison needs times to stay in its
    // original order. Times 5, 3, 5 give the order 1, 0, 2: the two trades at 5 keep their
    // sequence.
    std::stable_sort(order.begin(), order.end(), [this](size_t a, size_t b) { return times[a] < times[b]; });
    std::vector<Pointer> sorted;
    sorted.reserve(trades.size());
    for (size_t k : order) sorted.push_back(std::move(trades[k]));
    return sorted;
  }
};

// Divides by n - 1, so fewer than two values give 0 instead of a division by zero. For 1 and 3 the
// mean is 2, the squares add up to 2 and the result is the root of 2 / 1, about 1.41.
double sampleStandardDeviation(const std::vector<double>& values) {
  if (values.size() < 2) return 0;
  double sum = 0;
  for (double v : values) sum += v;
  const double mean = sum / static_cast<double>(values.size());
  double squares = 0;
  for (double v : values) squares += (v - mean) * (v - mean);
  return std::sqrt(squares / static_cast<double>(values.size() - 1));
}

// The mean count of the finished streaks and of the running one, when it has trades.
double averageStreak(int64_t finished, int64_t finishedTrades, const Streak& running) {
  // Both totals are by-value copies, so counting the running streak here leaves the trader's own
  // counters alone and the summary can be made again. Two finished streaks with 5 trades and a
  // running one of 4 give 9 / 3 = 3.
  if (running.getCount() > 0) {
    ++finished;
    finishedTrades += running.getCount();
  }
  return finished > 0 ? static_cast<double>(finishedTrades) / static_cast<double>(finished) : 0;
}

}  // namespace

std::vector<TradePtr>& TraderMap::getOrCreate(const domain::CoinInfoPtr& coin) {
  if (std::vector<TradePtr>* trades = find(coin)) return *trades;
  // Appending to a deque does not move its elements, so lists handed out earlier stay where they
  // are; a vector of books could move them.
  books_.push_back(Book{coin, {}});
  return books_.back().trades;
}

DefaultTrader::DefaultTrader(double initBalance)
    : logger_(util::getLogger("wren.quarry.core.trader.DefaultTrader")),
      lossStreak_(std::make_shared<Streak>(Streak::LOOSE_STREAK)),
      lossStreakSoFar_(std::make_shared<Streak>(Streak::LOOSE_STREAK)),
      winStreak_(std::make_shared<Streak>(Streak::WIN_STREAK)),
      winStreakSoFar_(std::make_shared<Streak>(Streak::WIN_STREAK)),
      capacity_(initBalance),
      drawDownVal_(std::make_shared<result::Drawdown>(result::Drawdown::DrawdownVal)),
      maxCapacityArchived_(initBalance),
      runUpVal_(std::make_shared<result::RunUp>(result::RunUp::RunUpVal)),
      drawdownPer_(std::make_shared<result::Drawdown>(result::Drawdown::DrawdownPer)),
      maxCapacityArchivedPer_(initBalance),
      runUpPer_(std::make_shared<result::RunUp>(result::RunUp::RunUpPer)) {}

// All checks come before the booking, so a rejected trade leaves both the lists and the statistics
// untouched.
bool DefaultTrader::addTrade(const TradePtr& trade, const domain::CoinInfoPtr& coin) {
  if (!trade) throw std::logic_error("Cannot book a null trade");
  if (!coin) throw std::logic_error("Cannot book a trade for a null coin");
  if (!trade->hasTradeBar()) {
    throw std::logic_error("Cannot book a trade without a trade bar for " + coin->getSymbol());
  }
  traderMap_.getOrCreate(coin).push_back(trade);

  util::MutexLock guard(&lock_);
  if (!trade->isClosing()) return true;
  bookClosingTrade(trade);
  // The balance tested here already includes this trade's pnl and fee. Exactly 0 still lets the
  // run go on.
  if (capacity_.load() < 0) {
    logger_->info("Run out of Money");
    return false;
  }
  return true;
}

void DefaultTrader::bookClosingTrade(const TradePtr& trade) {
  const std::string time = std::to_string(trade->getTradeTimeMillis());
  // A separate load and store is enough because writers hold the lock; the atomic serves the
  // readers without it. A balance of 1000 with pnl 50 and fee 2 becomes 1048.
  capacity_.store(capacity_.load() + trade->getPnl() - trade->getFee());
  updateDrawdownsAndRunUps(time);
  pnl_ += trade->getPnl();
  fee_ += trade->getFee();
  updateStreaks(trade);
}

namespace {

// Keeps `candidate` as the new record when it beats the one so far.
void raiseRecord(double candidate, double& best, result::BalanceExtreme& record, const std::string& since,
                 const std::string& time) {
  // Strictly greater, so an equal later move leaves the earlier record and its dates in place.
  if (!(candidate > best)) return;
  best = candidate;
  record.setValue(candidate);
  record.setStartDate(since);
  record.setEndDate(time);
}

}  // namespace

void DefaultTrader::updateDrawdownsAndRunUps(const std::string& time) {
  const double capacity = capacity_.load();
  // Money: from the peak down, from the trough up.
  if (capacity < maxCapacityLost_) {
    // The new balance is measured against the old extremes, which move only afterwards; moved
    // first, the difference would be 0. Starting at 1000, the balances 1100, 900, 1200 give a
    // drawdown of 1100 - 900 = 200 and a run-up of 1200 - 900 = 300.
    raiseRecord(maxCapacityLost_ - capacity, maxLostVal_, *drawDownVal_, maxCapacityLostTime_, time);
  }
  if (capacity > maxCapacityArchived_) {
    raiseRecord(capacity - maxCapacityArchived_, maxProfitVal_, *runUpVal_, maxCapacityArchivedTime_, time);
  }
  // On equal balances the later time wins.
  if (capacity <= maxCapacityArchived_) {
    maxCapacityArchived_ = capacity;
    maxCapacityArchivedTime_ = time;
  }
  if (capacity >= maxCapacityLost_) {
    maxCapacityLost_ = capacity;
    maxCapacityLostTime_ = time;
  }

  // Fractions of the peak and the trough. A first closing trade below 0
  // divides by the peak of 0: +infinity.
  if (capacity < maxCapacityLossByPer_) {
    // Fractions need records of their own, since the largest loss in money need not be the largest
    // share: a fall from 1000 to 800 is 0.2, a later one from 10000 to 9000 is five times the
    // money but only 0.1.
    raiseRecord((maxCapacityLossByPer_ - capacity) / maxCapacityLossByPer_, maxLossPer_, *drawdownPer_,
                maxCapacityLossByPerTime_, time);
  }
  if (capacity > maxCapacityArchivedPer_) {
    raiseRecord((capacity - maxCapacityArchivedPer_) / maxCapacityArchivedPer_, maxProfitPer_, *runUpPer_,
                maxCapacityArchivedPerTime_, time);
  }
  if (capacity <= maxCapacityArchivedPer_) {
    maxCapacityArchivedPer_ = capacity;
    maxCapacityArchivedPerTime_ = time;
  }
  if (capacity >= maxCapacityLossByPer_) {
    maxCapacityLossByPer_ = capacity;
    maxCapacityLossByPerTime_ = time;
  }
}

void DefaultTrader::updateStreaks(const TradePtr& trade) {
  const double pnl = trade->getPnl();
  // Win and loss are decided on pnl alone; a pnl of exactly 0 is a loss.
  const bool win = pnl > 0;
  if (win) {
    ++numWin_;
    grossProfit_ += pnl;
    maximumWinTrade_ = std::max(maximumWinTrade_, pnl);
  } else {
    ++numLoss_;
    grossLoss_ += std::abs(pnl);
    // Losses keep their sign here, so the worst trade is the minimum, while grossLoss_ above adds
    // up absolute values.
    maximumLossTrade_ = std::min(maximumLossTrade_, pnl);
  }
  // The other kind's running streak ends here. Only a strictly longer one
  // replaces the longest, so of two equal streaks the earlier stays.
  std::shared_ptr<Streak>& endedSoFar = win ? lossStreakSoFar_ : winStreakSoFar_;
  std::shared_ptr<Streak>& endedLongest = win ? lossStreak_ : winStreak_;
  // A count of 0 means the previous trade was of the same kind or there was none, so no streak has
  // ended and the averages must not count one.
  if (endedSoFar->getCount() > 0) {
    ++(win ? finishedLossStreaks_ : finishedWinStreaks_);
    (win ? finishedLossStreakTrades_ : finishedWinStreakTrades_) += endedSoFar->getCount();
  }
  std::shared_ptr<Streak> spare;
  if (endedSoFar->getCount() > endedLongest->getCount()) {
    // The ended streak becomes the longest, and the record it displaces is handed back as the
    // candidate for reuse.
    spare = std::exchange(endedLongest, std::move(endedSoFar));
  } else {
    spare = std::move(endedSoFar);
  }
  // The running streak starts anew. A record nobody else holds (no summary
  // has it) is emptied and used again: a run ends thousands of streaks.
  if (spare.use_count() == 1) {
    // Clearing is allowed only for a sole owner. After exitTrade the longest and the running
    // streak can be one object, and clearing it would wipe the longest as well.
    spare->clear();
    endedSoFar = std::move(spare);
  } else {
    endedSoFar = std::make_shared<Streak>(win ? Streak::LOOSE_STREAK : Streak::WIN_STREAK);
  }
  (win ? winStreakSoFar_ : lossStreakSoFar_)->add(trade, trade->getPnl(), trade->getFee());
}

// The result refers into the coin's list, or to a shared null pointer when there is no trade.
// Booking another trade for the coin can reallocate that list, so copy the pointer to keep it
// longer.
const TradePtr& DefaultTrader::getLastTrade(const domain::CoinInfoPtr& coin) const {
  static const TradePtr kNone;
  const std::vector<TradePtr>* trades = traderMap_.find(coin);
  if (trades == nullptr || trades->empty()) return kNone;
  return trades->back();
}

std::vector<TradePtr>& DefaultTrader::getTrades(const domain::CoinInfoPtr& coin) {
  if (!coin) throw std::logic_error("Cannot list the trades of a null coin");
  // Asking for an unknown coin adds its book. If that is the first book, exitTrade takes its coin
  // and statistics from it, even while it is empty.
  return traderMap_.getOrCreate(coin);
}

result::ExitTradeData DefaultTrader::exitTrade() {
  util::MutexLock guard(&lock_);
  // The streaks still running at the end are compared like ended ones.
  if (winStreakSoFar_->getCount() > winStreak_->getCount()) winStreak_ = winStreakSoFar_;
  // Only the pointer is taken over, so from here the longest and the running streak may be the
  // same object; updateStreaks allows for that when the streak ends.
  if (lossStreakSoFar_->getCount() > lossStreak_->getCount()) lossStreak_ = lossStreakSoFar_;

  result::ExitTradeData data;
  const auto& books = traderMap_.books();
  data.setCoinInfo(books.empty() ? std::make_shared<const domain::CoinInfo>("EmptyTrade", 1, 1, 1)
                                 : books.front().coin);
  // Profit, fee and the other running figures cover closing trades of all coins, whereas the coin
  // named above is that of the first book.
  data.setProfit(pnl_);
  data.setFee(fee_);
  data.setNumWin(numWin_);
  data.setNumLoss(numLoss_);
  data.setMaximumWinTrade(maximumWinTrade_);
  data.setMaximumLossTrade(maximumLossTrade_);
  data.setGrossProfit(grossProfit_);
  data.setGrossLoss(grossLoss_);
  data.setDrawdownPer(drawdownPer_);
  data.setDrawDownVal(drawDownVal_);
  data.setRunUpPer(runUpPer_);
  data.setRunUpVal(runUpVal_);
  data.setLooseStreak(lossStreak_);
  data.setWinStreak(winStreak_);
  data.setAvgWinStreak(averageStreak(finishedWinStreaks_, finishedWinStreakTrades_, *winStreakSoFar_));
  data.setAvgLossStreak(averageStreak(finishedLossStreaks_, finishedLossStreakTrades_, *lossStreakSoFar_));

  // One pass over the books. Statistics take plain pointers: the books own
  // the trades while the summary is made.
  TimedTrades<const Trade*> statistics;
  TimedTrades<TradePtr> all;
  size_t total = 0;
  for (const TraderMap::Book& book : books) total += book.trades.size();
  all.reserve(total);
  if (!books.empty()) statistics.reserve(books.front().trades.size());
  for (const TraderMap::Book& book : books) {
    const bool first = &book == &books.front();
    for (const TradePtr& trade : book.trades) {
      const int64_t time = trade->getTradeTimeMillis();
      // Holding times and deviations use the first book only. Trades still waiting for a fill are
      // left out, as one of them would shift the entry and exit pairs that are formed by position;
      // the full list below keeps them.
      if (first && !trade->isWaitingFill()) statistics.add(trade.get(), time);
      all.add(trade, time);
    }
  }
  const std::vector<const Trade*> sortedStatistics = std::move(statistics).sortedByTime();
  const TradeHoldingStats holding = calculateHoldingStats(sortedStatistics);
  data.setAvgHoldingHours(holding.avgHoldingHours);
  data.setAvgHoldingWinningHours(holding.avgWinningHoldingHours);
  data.setAvgHoldingLosingHours(holding.avgLosingHoldingHours);
  const StdProfitAndLoss spread = calculateProfitAndLossStandardDeviations(sortedStatistics);
  data.setStdProfit(spread.stdProfit);
  data.setStdLoss(spread.stdLoss);
  data.setTrades(std::move(all).sortedByTime());
  return data;
}

DefaultTrader::TradeHoldingStats DefaultTrader::calculateHoldingStats(const std::vector<const Trade*>& trades) {
  TradeHoldingStats stats;
  // With two trades or more there is at least one pair, so the division by pairs below is never by
  // zero.
  if (trades.size() < 2) return stats;
  double total = 0, winning = 0, losing = 0;
  int64_t pairs = 0, winningPairs = 0, losingPairs = 0;
  // The bound drops a last entry without an exit: five trades give the pairs (0, 1) and (2, 3).
  for (size_t i = 0; i + 1 < trades.size(); i += 2) {
    const Trade* open = trades[i];
    const Trade* close = trades[i + 1];
    // Whole hours, cut toward zero.
    const double hours =
        static_cast<double>((close->getTradeTimeMillis() - open->getTradeTimeMillis()) / kMillisPerHour);
    // Each pair is cut before it is added, so two pairs of 1 h 30 min average 1 hour, not 1.5.
    total += hours;
    ++pairs;
    if (close->getPnl() > 0) {
      winning += hours;
      ++winningPairs;
    } else {
      losing += hours;
      ++losingPairs;
    }
  }
  stats.avgHoldingHours = total / static_cast<double>(pairs);
  stats.avgWinningHoldingHours = winningPairs > 0 ? winning / static_cast<double>(winningPairs) : 0;
  stats.avgLosingHoldingHours = losingPairs > 0 ? losing / static_cast<double>(losingPairs) : 0;
  return stats;
}

DefaultTrader::StdProfitAndLoss DefaultTrader::calculateProfitAndLossStandardDeviations(
    const std::vector<const Trade*>& trades) {
  std::vector<double> profits, losses;
  for (const Trade* trade : trades) {
    // A pnl of exactly 0 goes into neither list, unlike in the streaks and holding times, where it
    // counts as a loss.
    if (trade->getPnl() > 0) profits.push_back(trade->getPnl());
    if (trade->getPnl() < 0) losses.push_back(trade->getPnl());
  }
  return StdProfitAndLoss{sampleStandardDeviation(profits), sampleStandardDeviation(losses)};
}

}  // namespace wren::quarry::core::trader
