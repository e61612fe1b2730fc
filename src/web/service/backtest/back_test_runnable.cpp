/*
 * Carries one parameter combination from bar loop to stored result. run() wraps runAndCount(),
 * which runs the test, saves the report, saves a summary that points at it, and raises the
 * back-test's count of finished runs; whatever that throws goes to fail(). The count is shared
 * with the other jobs, and the worker's saver compares it with the total to see when the back-test
 * is complete, so a failed run leaves it short.
 */
#include "web/service/backtest/back_test_runnable.h"

#include <chrono>

#include "core/backtest/back_test_service.h"
#include "util/failure_text.h"
#include "util/logging.h"
#include "util/number_text.h"

namespace wren::quarry::web::service::backtest {
namespace {

// Made at the first call, not at program load, so that logging can be configured before it.
const std::shared_ptr<spdlog::logger>& logger() {
  static const auto log = util::getLogger("wren.quarry.web.service.backtest.BackTestRunnable");
  return log;
}

}  // namespace

BackTestRunnable::BackTestRunnable(std::shared_ptr<db::BackTest> backTest, core::backtest::BackTestDataPtr backTestData,
                                   Combination config, std::shared_ptr<core::bot::BaseBot> baseBot,
                                   db::BackTestCollection& store)
    : backTest_(std::move(backTest)),
      backTestData_(std::move(backTestData)),
      config_(std::move(config)),
      baseBot_(std::move(baseBot)),
      store_(store) {}

void BackTestRunnable::run() {
  const std::string label = runLabel(config_);
  try {
    runAndCount(label);
  } catch (...) {
    fail(label, std::current_exception());
  }
}

void BackTestRunnable::runAndCount(const std::string& label) {
  const core::backtest::BackTestDataPtr& data = backTestData_;
  // Building the loop makes a fresh trader and fetches the combination's answer.
  core::backtest::BackTestService service(toParams(config_), data->getBarSeries(), data->getOtherBarSeries(),
                                          data->getBtcDomBarSeries(), data->getCoinInfo(), data->getBotConfig(),
                                          baseBot_);
  logger()->info("Run backtest with config: {}", combinationText(config_));
  // The clock starts after the service is built, so the logged time leaves out fetching the
  // combination's answer but includes saving the report and summary.
  const auto start = std::chrono::steady_clock::now();

  const core::result::ExitTradeData exitTradeData = service.runTest();
  dto::BackTestResult report = dto::BackTestResult::from(exitTradeData, *backTest_->getBackTestRequest());
  const double pnl = report.getPnl();
  // Report, then summary, then the count: a counted run always has both on disk.
  const db::BackTestCollection::ResultPiece piece = store_.saveBackTestResult(backTest_->getIdent(), report);
  // The summary needs the position and length that saving the report returned, so the two saves
  // cannot change places.
  store_.saveBackTestRun(summaryOf(backTest_->getIdent(), config_, report, piece.position, piece.length));
  // The log line below uses this returned value instead of reading the shared counter again, which
  // other jobs may have moved on: with 10 runs in total and 3 done it says 7 left.
  const int32_t done = backTest_->incrementTotalBackTestRunDone();

  const auto elapsed =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
  logger()->info("Backtest run with config :{} Done in {} ms ,{} backtest left to run , Profit : {}", label, elapsed,
                 backTest_->getTotalBackTestRun() - done, util::formatFixed(pnl, 2));
}

void BackTestRunnable::fail(const std::string& label, std::exception_ptr failure) {
  // Set in memory before the save, so the live back-test shows the error even when its file cannot
  // be written.
  backTest_->setStatusAndNote(db::BackTestStatus::ERROR, "Error:" + util::printableTrace(failure));
  // A failing save is caught here so that the run's own failure still gets logged below.
  try {
    store_.save(*backTest_);
  } catch (...) {
    util::logWithTrace(*logger(), spdlog::level::err, "Can't save backTest " + backTest_->getIdent(),
                       std::current_exception());
  }
  util::logWithTrace(*logger(), spdlog::level::err,
                     "Error in backtest config " + label + " error : " + util::shortDescription(failure), failure);
}

db::BackTestRun BackTestRunnable::summaryOf(const std::string& ident, const Combination& config,
                                            const dto::BackTestResult& r, int64_t position, int64_t length) {
  db::BackTestRun run;
  run.setIdent(ident);
  // The ident is the same for the whole back-test; the label of the combination tells its runs
  // apart.
  run.setId(ident + "_" + runLabel(config));
  run.setConfig(config);
  run.setDone(true);
  run.setPosition(position);
  run.setLen(length);
  run.setStatistics(r.getStatistics());
  // Each of these parts may be missing from the report and is then stored as 0, so a summary does
  // not tell a missing part from a true zero.
  run.setWinStreak(r.getWinStreak() ? r.getWinStreak()->getCount() : 0);
  run.setLossStreak(r.getLossStreak() ? r.getLossStreak()->getCount() : 0);
  run.setRunUpVal(r.getRunUpVal() ? r.getRunUpVal()->getValue() : 0);
  run.setRunUpPer(r.getRunUpPer() ? r.getRunUpPer()->getValue() : 0);
  run.setDrawDownVal(r.getDrawDownVal() ? r.getDrawDownVal()->getValue() : 0);
  run.setDrawDownPer(r.getDrawdownPer() ? r.getDrawdownPer()->getValue() : 0);
  return run;
}

}  // namespace wren::quarry::web::service::backtest
