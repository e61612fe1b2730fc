// One submitted back-test: its request, its parameter grid and its progress.
// A live record is shared (std::shared_ptr) by its run threads, the saver, the
// listing and the shutdown hook: the finished-run counter is atomic, and the
// stored status and the note are read and written under the record's own
// mutex. Every other member is set before the record is shared. Copies (the
// listing returns records by value) take a consistent snapshot.
#pragma once

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "util/mutex.h"
#include "web/db/back_test_status.h"
#include "web/db/combination_list.h"
#include "web/dto/back_test_request.h"
#include "web/json/codec.h"

namespace wren::quarry::web::db {

class BackTest {
 public:
  // The record as read from a file: nothing set, status WAITING.
  BackTest() = default;
  // A new back-test: status WAITING, counter 0; `priority` is the creation
  // time in epoch milliseconds. `botPath` is what lists show as the bot.
  // `configs` must not be null; copies of the record share it.
  BackTest(std::string ident, dto::BackTestRequest request, std::optional<std::string> botPath,
           std::shared_ptr<const CombinationList> configs, int32_t numberParallelism, int64_t priority);
  // The same, for combinations held in a list.
  BackTest(std::string ident, dto::BackTestRequest request, std::optional<std::string> botPath,
           std::vector<json::TextMap> configs, int32_t numberParallelism, int64_t priority);

  BackTest(const BackTest& other);
  BackTest& operator=(const BackTest& other);

  const std::string& getIdent() const { return ident_; }
  // The ident again.
  const std::string& getId() const { return ident_; }
  const std::optional<dto::BackTestRequest>& getBackTestRequest() const { return backTestRequest_; }
  const std::optional<std::string>& getBotPath() const { return botPath_; }
  int64_t getPriority() const { return priority_; }
  int32_t getNumberParallelism() const { return numberParallelism_; }
  // The combinations, in the order they run; null on a record read from a file.
  const std::shared_ptr<const CombinationList>& getConfigs() const { return configs_; }

  // The derived status: ERROR and CANCEL stand; all runs done (0 of 0 too)
  // gives FINISHED; at least one done gives RUNNING; else the stored status.
  BackTestStatus getStatus() const;
  BackTestStatus getStoredStatus() const LOCKS_EXCLUDED(mutex_);
  void setStatus(BackTestStatus status) LOCKS_EXCLUDED(mutex_);
  std::optional<std::string> getNote() const LOCKS_EXCLUDED(mutex_);
  void setNote(std::optional<std::string> note) LOCKS_EXCLUDED(mutex_);
  // Sets both under one hold of the lock (a failed run).
  void setStatusAndNote(BackTestStatus status, std::optional<std::string> note) LOCKS_EXCLUDED(mutex_);
  // ERROR with the note, unless the record is ERROR already: the note of
  // its first failure stands. One hold of the lock.
  void setErrorUnlessFailed(std::string note) LOCKS_EXCLUDED(mutex_);
  // CANCEL when the derived status is RUNNING or WAITING, decided and set in
  // one hold of the lock, so that a run failing meanwhile keeps its ERROR.
  // True if it set it.
  bool cancelUnlessEnded() LOCKS_EXCLUDED(mutex_);

  // The number of combinations while the record holds them, else the stored number.
  int32_t getTotalBackTestRun() const;
  int32_t getTotalBackTestRunDone() const { return totalBackTestRunDone_.load(); }
  // Returns the new count.
  int32_t incrementTotalBackTestRunDone() { return totalBackTestRunDone_.fetch_add(1) + 1; }

  void setIdent(std::string v) { ident_ = std::move(v); }
  void setBackTestRequest(std::optional<dto::BackTestRequest> v) { backTestRequest_ = std::move(v); }
  void setBotPath(std::optional<std::string> v) { botPath_ = std::move(v); }
  void setPriority(int64_t v) { priority_ = v; }
  void setNumberParallelism(int32_t v) { numberParallelism_ = v; }
  void setTotalBackTestRun(int32_t v) { totalBackTestRun_ = v; }
  void setTotalBackTestRunDone(int32_t v) { totalBackTestRunDone_.store(v); }

 private:
  // getStatus() on a given stored status.
  BackTestStatus derivedFrom(BackTestStatus stored) const;

  std::string ident_;
  std::optional<dto::BackTestRequest> backTestRequest_;
  std::optional<std::string> botPath_;
  int64_t priority_ = 0;
  int32_t numberParallelism_ = 0;
  int32_t totalBackTestRun_ = 0;  // as stored; see getTotalBackTestRun
  std::atomic<int32_t> totalBackTestRunDone_{0};
  std::shared_ptr<const CombinationList> configs_;  // in memory only

  mutable util::Mutex mutex_;
  BackTestStatus status_ GUARDED_BY(mutex_) = BackTestStatus::WAITING;
  std::optional<std::string> note_ GUARDED_BY(mutex_);
};

// Keys id (written as the ident, ignored on reading), ident, backTestRequest,
// botPath, status (the derived one), priority, numberParallelism, note,
// totalBackTestRun, totalBackTestRunDone.
const json::Codec<BackTest>& jsonCodec(const BackTest*);

}  // namespace wren::quarry::web::db
