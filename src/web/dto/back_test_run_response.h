// The answer of a back-test's run list: one page of run summaries and the
// number of all of them. Lives for one answer.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "web/db/back_test_run.h"
#include "web/json/codec.h"

namespace wren::quarry::web::dto {

class BackTestRunResponse {
 public:
  BackTestRunResponse() = default;
  BackTestRunResponse(std::vector<db::BackTestRun> backTestRuns, int32_t totalBackTestRun)
      : backTestRuns_(std::move(backTestRuns)), totalBackTestRun_(totalBackTestRun) {}

  const std::optional<std::vector<db::BackTestRun>>& getBackTestRuns() const { return backTestRuns_; }
  int32_t getTotalBackTestRun() const { return totalBackTestRun_; }
  void setBackTestRuns(std::optional<std::vector<db::BackTestRun>> v) { backTestRuns_ = std::move(v); }
  void setTotalBackTestRun(int32_t v) { totalBackTestRun_ = v; }

 private:
  friend const json::Codec<BackTestRunResponse>& jsonCodec(const BackTestRunResponse*);
  std::optional<std::vector<db::BackTestRun>> backTestRuns_;
  int32_t totalBackTestRun_ = 0;
};

const json::Codec<BackTestRunResponse>& jsonCodec(const BackTestRunResponse*);

}  // namespace wren::quarry::web::dto
