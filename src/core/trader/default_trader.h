// The ledger of one run: each coin's trades in booking order and, as closing
// trades ("exit", "tg1") arrive, the account statistics: balance, drawdowns
// and run-ups in money and as fractions, wins and losses, gross profit and
// loss, best and worst trade and the win and loss streaks.
//
// Threads: a trader is driven by one thread at a time. `lock_` guards every
// statistic: the booking of a trade holds it, and so does their reader,
// exitTrade. The balance is written under it too, but read without it
// (getCapacity, which the run loop asks at every bar). The coin books and
// their lists are not synchronised, and their readers (getTrades,
// getLastTrade) take no lock.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include <spdlog/logger.h>

#include "core/result/drawdown.h"
#include "core/result/exit_trade_data.h"
#include "core/result/streak.h"
#include "core/trader/trader.h"
#include "util/mutex.h"

namespace wren::quarry::core::trader {

// Each coin's trades in booking order, coins in the order first booked.
class TraderMap {
 public:
  struct Book {
    domain::CoinInfoPtr coin;
    std::vector<TradePtr> trades;
  };

  // Null when the coin has no book.
  std::vector<TradePtr>* find(const domain::CoinInfoPtr& coin) {
    // A run books a single coin: its book is the first.
    if (!books_.empty() && books_.front().coin == coin) return &books_.front().trades;
    for (Book& book : books_) {
      if (book.coin == coin) return &book.trades;
    }
    return nullptr;
  }
  const std::vector<TradePtr>* find(const domain::CoinInfoPtr& coin) const {
    return const_cast<TraderMap*>(this)->find(coin);
  }
  // The coin's list, made empty when it has none. References stay valid.
  std::vector<TradePtr>& getOrCreate(const domain::CoinInfoPtr& coin);
  const std::deque<Book>& books() const { return books_; }

 private:
  // A run books one coin, so a linear search by pointer is the fastest map.
  std::deque<Book> books_;
};

class DefaultTrader : public Trader {
 public:
  struct TradeHoldingStats {
    double avgHoldingHours = 0;
    double avgWinningHoldingHours = 0;
    double avgLosingHoldingHours = 0;
    double getAvgHoldingHours() const { return avgHoldingHours; }
    double getAvgWinningHoldingHours() const { return avgWinningHoldingHours; }
    double getAvgLosingHoldingHours() const { return avgLosingHoldingHours; }
  };
  struct StdProfitAndLoss {
    double stdProfit = 0;
    double stdLoss = 0;
    double getStdProfit() const { return stdProfit; }
    double getStdLoss() const { return stdLoss; }
  };

  explicit DefaultTrader(double initBalance);

  // Appends the trade to the coin's list and, for a closing trade, updates
  // the statistics. False when the balance is below 0 afterwards (the trade
  // stays booked). A null trade or coin, or a trade without a trade bar,
  // throws std::invalid_argument and books nothing.
  bool addTrade(const TradePtr& trade, const domain::CoinInfoPtr& coin) override LOCKS_EXCLUDED(lock_);
  const TradePtr& getLastTrade(const domain::CoinInfoPtr& coin) const override;
  // Makes an empty list for a coin that has none and keeps it.
  std::vector<TradePtr>& getTrades(const domain::CoinInfoPtr& coin) override;
  // May be called more than once.
  result::ExitTradeData exitTrade() override LOCKS_EXCLUDED(lock_);
  double getCapacity() const override { return capacity_.load(); }

  // Over a list alternating entry and exit: the whole hours of each pair
  // (0, 1), (2, 3), ..., winning when the pair's second trade has pnl > 0.
  static TradeHoldingStats calculateHoldingStats(const std::vector<const Trade*>& trades);
  // Sample standard deviations of the positive and of the negative pnl values.
  static StdProfitAndLoss calculateProfitAndLossStandardDeviations(const std::vector<const Trade*>& trades);

 protected:
  // Books the trade's pnl into the statistics.
  void bookClosingTrade(const TradePtr& trade) EXCLUSIVE_LOCKS_REQUIRED(lock_);
  void updateDrawdownsAndRunUps(const std::string& time) EXCLUSIVE_LOCKS_REQUIRED(lock_);
  void updateStreaks(const TradePtr& trade) EXCLUSIVE_LOCKS_REQUIRED(lock_);

  std::shared_ptr<spdlog::logger> logger_;

  mutable util::Mutex lock_;
  std::shared_ptr<result::Streak> lossStreak_ GUARDED_BY(lock_);
  std::shared_ptr<result::Streak> lossStreakSoFar_ GUARDED_BY(lock_);
  std::shared_ptr<result::Streak> winStreak_ GUARDED_BY(lock_);
  std::shared_ptr<result::Streak> winStreakSoFar_ GUARDED_BY(lock_);
  // Lengths of the finished streaks, for their averages.
  int64_t finishedWinStreaks_ GUARDED_BY(lock_) = 0;
  int64_t finishedWinStreakTrades_ GUARDED_BY(lock_) = 0;
  int64_t finishedLossStreaks_ GUARDED_BY(lock_) = 0;
  int64_t finishedLossStreakTrades_ GUARDED_BY(lock_) = 0;
  int32_t numWin_ GUARDED_BY(lock_) = 0;
  int32_t numLoss_ GUARDED_BY(lock_) = 0;
  double pnl_ GUARDED_BY(lock_) = 0;
  double fee_ GUARDED_BY(lock_) = 0;
  double grossProfit_ GUARDED_BY(lock_) = 0;
  double grossLoss_ GUARDED_BY(lock_) = 0;
  TraderMap traderMap_;
  std::atomic<double> capacity_;  // written under lock_ only
  // Peak (drawdown) and trough (run-up) balances with the times they were
  // set; the peaks start at 0, the troughs at the initial balance.
  double maxCapacityLost_ GUARDED_BY(lock_) = 0;
  double maxLostVal_ GUARDED_BY(lock_) = 0;
  std::string maxCapacityLostTime_ GUARDED_BY(lock_);
  std::shared_ptr<result::Drawdown> drawDownVal_ GUARDED_BY(lock_);
  double maxCapacityArchived_ GUARDED_BY(lock_);
  double maxProfitVal_ GUARDED_BY(lock_) = 0;
  std::string maxCapacityArchivedTime_ GUARDED_BY(lock_);
  std::shared_ptr<result::RunUp> runUpVal_ GUARDED_BY(lock_);
  double maxCapacityLossByPer_ GUARDED_BY(lock_) = 0;
  double maxLossPer_ GUARDED_BY(lock_) = 0;
  std::string maxCapacityLossByPerTime_ GUARDED_BY(lock_);
  std::shared_ptr<result::Drawdown> drawdownPer_ GUARDED_BY(lock_);
  double maxCapacityArchivedPer_ GUARDED_BY(lock_);
  double maxProfitPer_ GUARDED_BY(lock_) = 0;
  std::string maxCapacityArchivedPerTime_ GUARDED_BY(lock_);
  std::shared_ptr<result::RunUp> runUpPer_ GUARDED_BY(lock_);
  double maximumWinTrade_ GUARDED_BY(lock_) = 0;
  double maximumLossTrade_ GUARDED_BY(lock_) = 0;
};

}  // namespace wren::quarry::core::trader
