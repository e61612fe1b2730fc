/*
 * Keeps one back-test's progress and works out the status that callers see. The stored status and
 * the note change under the record's mutex, while finished runs are counted in a separate atomic.
 * The visible status is therefore computed at each read from the stored status, the total and that
 * count, and finishing a run needs no status write.
 */
#include "web/db/back_test.h"

namespace wren::quarry::web::db {

BackTest::BackTest(std::string ident, dto::BackTestRequest request, std::optional<std::string> botPath,
                   std::shared_ptr<const CombinationList> configs, int32_t numberParallelism, int64_t priority)
    : ident_(std::move(ident)),
      backTestRequest_(std::move(request)),
      botPath_(std::move(botPath)),
      priority_(priority),
      numberParallelism_(numberParallelism),
      configs_(std::move(configs)) {}

BackTest::BackTest(std::string ident, dto::BackTestRequest request, std::optional<std::string> botPath,
                   std::vector<json::TextMap> configs, int32_t numberParallelism, int64_t priority)
    : BackTest(std::move(ident), std::move(request), std::move(botPath), listOf(std::move(configs)), numberParallelism,
               priority) {}

// Written by hand because neither the mutex nor the atomic counter can be copied. The new record
// gets its own mutex and locks only the source's.
BackTest::BackTest(const BackTest& other)
    : ident_(other.ident_),
      backTestRequest_(other.backTestRequest_),
      botPath_(other.botPath_),
      priority_(other.priority_),
      numberParallelism_(other.numberParallelism_),
      totalBackTestRun_(other.totalBackTestRun_),
      totalBackTestRunDone_(other.totalBackTestRunDone_.load()),
      configs_(other.configs_) {
  util::MutexLock guard(&other.mutex_);
  status_ = other.status_;
  note_ = other.note_;
}

BackTest& BackTest::operator=(const BackTest& other) {
  if (this == &other) return *this;
  ident_ = other.ident_;
  backTestRequest_ = other.backTestRequest_;
  botPath_ = other.botPath_;
  priority_ = other.priority_;
  numberParallelism_ = other.numberParallelism_;
  totalBackTestRun_ = other.totalBackTestRun_;
  totalBackTestRunDone_.store(other.totalBackTestRunDone_.load());
  configs_ = other.configs_;
  // Locals carry the pair across, so the two mutexes are never held together; otherwise a = b and
  // b = a on two threads could deadlock.
  BackTestStatus status;
  std::optional<std::string> note;
  {
    util::MutexLock guard(&other.mutex_);
    status = other.status_;
    note = other.note_;
  }
  util::MutexLock guard(&mutex_);
  status_ = status;
  note_ = std::move(note);
  return *this;
}

int32_t BackTest::getTotalBackTestRun() const {
  return configs_ ? static_cast<int32_t>(configs_->size()) : totalBackTestRun_;
}

BackTestStatus BackTest::getStoredStatus() const {
  util::MutexLock guard(&mutex_);
  return status_;
}

BackTestStatus BackTest::getStatus() const { return derivedFrom(getStoredStatus()); }

// Takes no lock itself, so cancelUnlessEnded can call it while holding the mutex. With a total of
// 8 and WAITING stored, 0 done gives WAITING, 3 RUNNING and 8 FINISHED.
BackTestStatus BackTest::derivedFrom(BackTestStatus stored) const {
  if (stored == BackTestStatus::ERROR || stored == BackTestStatus::CANCEL) return stored;
  const int32_t done = getTotalBackTestRunDone();
  if (getTotalBackTestRun() == done) return BackTestStatus::FINISHED;
  if (done > 0) return BackTestStatus::RUNNING;
  return stored;
}

void BackTest::setStatus(BackTestStatus status) {
  util::MutexLock guard(&mutex_);
  status_ = status;
}

std::optional<std::string> BackTest::getNote() const {
  util::MutexLock guard(&mutex_);
  return note_;
}

void BackTest::setNote(std::optional<std::string> note) {
  util::MutexLock guard(&mutex_);
  note_ = std::move(note);
}

void BackTest::setStatusAndNote(BackTestStatus status, std::optional<std::string> note) {
  util::MutexLock guard(&mutex_);
  status_ = status;
  note_ = std::move(note);
}

// A stored CANCEL is still replaced by ERROR; only an earlier ERROR stands.
void BackTest::setErrorUnlessFailed(std::string note) {
  util::MutexLock guard(&mutex_);
  if (status_ == BackTestStatus::ERROR) return;
  status_ = BackTestStatus::ERROR;
  note_ = std::move(note);
}

bool BackTest::cancelUnlessEnded() {
  util::MutexLock guard(&mutex_);
  // The stored status may still be WAITING after 8 of 8 runs; testing it alone would let CANCEL
  // hide a finished back-test.
  const BackTestStatus status = derivedFrom(status_);
  if (status != BackTestStatus::RUNNING && status != BackTestStatus::WAITING) return false;
  status_ = BackTestStatus::CANCEL;
  return true;
}

}  // namespace wren::quarry::web::db
