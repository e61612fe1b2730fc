// The plain numbers of one back-test run's trades, shared by its report
// (dto::BackTestResult) and its stored summary (db::BackTestRun). Their
// drawdowns, run-ups and longest streaks differ (records in the report,
// single numbers in the summary) and stay with each. A plain value,
// not synchronised.
#pragma once

#include <cstdint>
#include <vector>

#include "web/dto/run_statistic_list.h"
#include "web/json/codec.h"

namespace wren::quarry::web::dto {

class RunStatistics {
 public:
  // The statistics part of a record, to copy into another record.
  const RunStatistics& getStatistics() const { return *this; }
  void setStatistics(const RunStatistics& v) { *this = v; }

  // getName() and setName(v) for each statistic of run_statistic_list.h.
#define QUARRY_ACCESSORS(Name, key, type, source, column) \
  type get##Name() const { return key##_; }               \
  void set##Name(type v) { key##_ = v; }
  QUARRY_RUN_STATISTICS(QUARRY_ACCESSORS)
#undef QUARRY_ACCESSORS

 protected:
  // Reached by the records' own code (their JSON fields, the summary's sort).
#define QUARRY_MEMBER(Name, key, type, source, column) type key##_ = 0;
  QUARRY_RUN_STATISTICS(QUARRY_MEMBER)
#undef QUARRY_MEMBER

 private:
  template <class R>
  friend struct RunStatisticsFields;
};

// The statistics' JSON keys for a record R derived from RunStatistics, as
// JSON numbers. In three runs, so that each record keeps its own keys where
// its stored form has always had them.
template <class R>
struct RunStatisticsFields {
  using Field = typename json::Codec<R>::Field;
  using F = json::Fields<R>;
  using S = RunStatistics;
  static constexpr json::Numbers kStrict = json::Numbers::kStrict;

#define QUARRY_FIELD(Name, key, type, source, column) F::of(#key, &S::key##_, kStrict),
  // profit .. maximumLossTrade
  static std::vector<Field> trades() { return {QUARRY_RUN_TRADE_STATISTICS(QUARRY_FIELD)}; }
  // grossProfit .. avgWinStreak
  static std::vector<Field> profits() { return {QUARRY_RUN_PROFIT_STATISTICS(QUARRY_FIELD)}; }
  // avgHoldingHours .. expectancy
  static std::vector<Field> rates() { return {QUARRY_RUN_RATE_STATISTICS(QUARRY_FIELD)}; }
#undef QUARRY_FIELD
};

}  // namespace wren::quarry::web::dto
