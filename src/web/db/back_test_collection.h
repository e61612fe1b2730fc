// The store of back-tests under the app folder:
//   backtest/<ident>.bt          the record (BackTest), replaced whole
//   backtestrun/<ident>.btr      run summaries (BackTestRun), one JSON line each, appended
//   backtestresult/<ident>.bts   result reports, one complete bzip2 stream each, appended
//   backtestresult/<ident>.cndl  the candles, one bzip2 stream, replaced whole
//   backtestresult/<ident>_<MD5>.plot  one plot each, named by the MD5 of its JSON
// Every operation goes to disk; nothing is cached. Three process-wide maps of
// locks, one lock per ident each (record; run summaries; results
// and the reading of a result with its candles and plots), shared by every
// instance, serialise the operations on one ident; no operation holds two.
// A result is serialised and compressed outside its lock, which covers only
// the append. Safe from any thread.
// Idents are checked (ident_check.h) before any file is touched.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "util/file_store.h"
#include "util/keyed_locks.h"
#include "web/db/back_test.h"
#include "web/db/back_test_run.h"
#include "web/dto/back_test_result.h"
#include "web/dto/back_test_run_response.h"
#include "web/dto/report_records.h"

namespace wren::quarry::web::db {

// The lock of every back-test record file, made on first use, never removed;
// save and saveIfAbsent hold it.
util::KeyedLocks& backTestLocks();

class BackTestCollection {
 public:
  // Whether a back-test is live (held by the worker); asked by the listing.
  using LiveTest = std::function<bool(const std::string& ident)>;
  // The worker's record of a back-test it has taken from its queue; null
  // when it holds none. The listing shows such a record's ERROR and note,
  // which the worker may have failed to store.
  using LiveRecord = std::function<std::shared_ptr<const BackTest>(const std::string& ident)>;

  // Where a result piece lies in the result file.
  struct ResultPiece {
    int64_t position = 0;
    int64_t length = 0;
  };

  // Makes one complete bzip2 stream of a result's text (util::bzip2Compress);
  // called from several threads at once.
  using Compress = std::function<std::string(std::string_view text)>;

  // `appFolder` is rooted at the app folder.
  BackTestCollection(util::FileStore appFolder, LiveTest isLive);
  BackTestCollection(util::FileStore appFolder, LiveTest isLive, LiveRecord liveRecord);
  // With the result pieces' compression passed in (tests hold it to see
  // which locks are taken around it).
  BackTestCollection(util::FileStore appFolder, LiveTest isLive, Compress compress);

  // Replaces the record file with the record's JSON (its derived status).
  void save(const BackTest& record) const;
  // Writes the record of a new back-test only when no record file of its
  // ident exists, checked and written under the record lock. False (nothing
  // written) otherwise. Refuses an ident too long for its plot files' names.
  bool saveIfAbsent(const BackTest& record) const;
  // Appends the run's JSON line to the run-summary file of its ident.
  void saveBackTestRun(const BackTestRun& run) const;
  // Replaces the candle file. Takes no lock: it is written once, before any
  // result of the back-test exists.
  void saveCandles(const std::string& ident, const std::vector<dto::CandleDto>& candles) const;
  // Moves the plots of `result` to plot files (each chart's plotList emptied,
  // plotListHash filled), empties its candles, and appends it as one bzip2
  // stream. Changes the caller's object. Saves of one ident compress at the
  // same time; their appends take turns.
  ResultPiece saveBackTestResult(const std::string& ident, dto::BackTestResult& result) const;

  // Every stored record, newest first (by priority), one page of it. A record
  // that reads RUNNING or WAITING but is not live is settled by its whole run
  // summaries on disk: FINISHED when all are there, else CANCEL with their
  // count; and stored so (a failed store is logged, the record still listed).
  // A live record that the worker holds as ERROR is shown with its note.
  // Unparsable records, and files not named by their record's ident (copies,
  // renamed files), are logged and left out; unreadable files fail it.
  std::vector<BackTest> getBackTests(int32_t page, int32_t pageSize) const;
  // One page of the runs sorted by `sortBy`: a member name followed by "-"
  // (descending) or any other character (ascending). `ident` is
  // percent-decoded once more here (query texts arrive decoded once).
  dto::BackTestRunResponse getBackTestRun(const std::string& ident, const std::string& sortBy, int32_t page,
                                          int32_t pageSize) const;
  // All runs in file order; empty when there is no run-summary file.
  std::vector<BackTestRun> exportBackTestRun(const std::string& ident) const;
  // The result piece at (position, length) with the back-test's candles and
  // its plots attached. `ident` is percent-decoded once more, as above.
  dto::BackTestResult getBackTestResult(const std::string& ident, int64_t position, int64_t length) const;

  // A stable sort by the member `name` (member names: isDone, Path, else the
  // keys); numbers in a total order (NaN above all, -0 below +0), false
  // before true, texts by character code. Fewer than two runs are left as
  // they are whatever the name.
  static void sortBackTestRuns(std::vector<BackTestRun>& runs, const std::string& name, bool ascending);

 private:
  // The listing's settling of a record nobody runs: under the record lock,
  // read the file again and store it FINISHED or CANCEL (see getBackTests)
  // only if it still reads RUNNING or WAITING and is not live.
  BackTest settleUnlessLive(const std::string& ident, const std::string& path) const;
  // save's write, with `recordLock`, the record's lock from backTestLocks(), held.
  void saveLocked(const BackTest& record, util::Mutex& recordLock) const EXCLUSIVE_LOCKS_REQUIRED(recordLock);
  // The run summaries of `ident` that are whole on disk (lines ended by a
  // line feed that read as a run summary); none when the file cannot be read.
  std::optional<int32_t> countWholeRuns(const std::string& ident) const;

  util::FileStore store_;
  LiveTest isLive_;
  LiveRecord liveRecord_;  // may be empty
  Compress compress_;
};

}  // namespace wren::quarry::web::db
