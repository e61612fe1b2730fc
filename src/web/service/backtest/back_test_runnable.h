// One job of a back-test: runs the bar loop of one parameter combination with
// a fresh trader, appends the run's report and then its summary to the
// back-test's files, and only then counts the run. A failing job marks the
// back-test ERROR with the failure's trace as its note and stores it; run()
// lets no failure out. Runs on a pool thread; the back-test record, the
// prepared data and the store are shared with the back-test's other jobs.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "core/backtest/back_test_data_service.h"
#include "core/bot/base_bot.h"
#include "web/db/back_test.h"
#include "web/db/back_test_collection.h"
#include "web/dto/back_test_result.h"
#include "web/service/backtest/parameter_grid.h"

namespace wren::quarry::web::service::backtest {

class BackTestRunnable {
 public:
  // `store` must outlive the job.
  BackTestRunnable(std::shared_ptr<db::BackTest> backTest, core::backtest::BackTestDataPtr backTestData,
                   Combination config, std::shared_ptr<core::bot::BaseBot> baseBot, db::BackTestCollection& store);

  void run();

  // The run summary of a finished run: its combination, the report's
  // statistics and where the report lies in the result file.
  static db::BackTestRun summaryOf(const std::string& ident, const Combination& config,
                                   const dto::BackTestResult& report, int64_t position, int64_t length);

 private:
  void runAndCount(const std::string& label);
  void fail(const std::string& label, std::exception_ptr failure);

  std::shared_ptr<db::BackTest> backTest_;
  core::backtest::BackTestDataPtr backTestData_;
  Combination config_;
  std::shared_ptr<core::bot::BaseBot> baseBot_;
  db::BackTestCollection& store_;
};

}  // namespace wren::quarry::web::service::backtest
