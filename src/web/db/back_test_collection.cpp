#include "web/db/back_test_collection.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <limits>
#include <memory>
#include <numeric>
#include <optional>
#include <stdexcept>
#include <string_view>
#include <variant>

#include "util/bzip2.h"
#include "util/errors.h"
#include "util/failure_text.h"
#include "util/keyed_locks.h"
#include "util/logging.h"
#include "util/md5.h"
#include "util/quoted_text.h"
#include "web/db/ident_check.h"
#include "web/dto/run_statistic_list.h"
#include "web/json/json.h"

namespace wren::quarry::web::db {

util::KeyedLocks& backTestLocks() {
  static util::KeyedLocks locks;
  return locks;
}

namespace {

// The other two process-wide lock maps, shared by every collection.
util::KeyedLocks& backTestRunLocks() {
  static util::KeyedLocks locks;
  return locks;
}
util::KeyedLocks& backTestResponseLocks() {
  static util::KeyedLocks locks;
  return locks;
}

std::shared_ptr<spdlog::logger> logger() {
  static const auto log = util::getLogger("wren.quarry.web.db.BackTestCollection");
  return log;
}

constexpr std::string_view kRecordFolder = "backtest";
constexpr std::string_view kRecordSuffix = ".bt";

std::string recordPath(const std::string& ident) { return "backtest/" + ident + ".bt"; }
std::string runPath(const std::string& ident) { return "backtestrun/" + ident + ".btr"; }
std::string resultPath(const std::string& ident) { return "backtestresult/" + ident + ".bts"; }
std::string candlePath(const std::string& ident) { return "backtestresult/" + ident + ".cndl"; }
std::string plotPath(const std::string& ident, const std::string& digest) {
  return "backtestresult/" + ident + "_" + digest + ".plot";
}
// The longest name a back-test gives its ident: a plot file's.
constexpr size_t kLongestSuffixBytes = 1 + 32 + 5;  // "_" MD5 ".plot"

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Query texts reach these operations decoded once; they decode them once
// more ("+" is a blank, "%XY" a byte), as the browser may encode twice.
std::string percentDecode(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '+') {
      out += ' ';
    } else if (c == '%') {
      if (i + 2 >= text.size()) {
        throw util::InvalidRequestError("Invalid ident " + util::quoted(text) + ": incomplete escape");
      }
      const int high = hexValue(text[i + 1]);
      const int low = hexValue(text[i + 2]);
      if (high < 0 || low < 0) throw util::InvalidRequestError("Invalid ident " + util::quoted(text) + ": bad escape");
      out += static_cast<char>(high * 16 + low);
      i += 2;
    } else {
      out += c;
    }
  }
  return out;
}

bool isDigestName(const std::string& digest) {
  if (digest.size() != 32) return false;
  return std::all_of(digest.begin(), digest.end(),
                     [](char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'); });
}

// Items [(page - 1) x size, min(that + size, n)).
std::pair<size_t, size_t> pageBounds(size_t items, int32_t page, int32_t pageSize) {
  const int64_t n = static_cast<int64_t>(items);
  const int64_t start = (static_cast<int64_t>(page) - 1) * pageSize;
  if (pageSize < 0 || start < 0 || start > n) {
    throw util::InvalidRequestError("Page " + std::to_string(page) + " of size " + std::to_string(pageSize) +
                                    " is out of range for " + std::to_string(n) + " items");
  }
  return {static_cast<size_t>(start), static_cast<size_t>(std::min(start + pageSize, n))};
}

template <class T>
std::vector<T> pageOf(std::vector<T> items, int32_t page, int32_t pageSize) {
  const auto [start, end] = pageBounds(items.size(), page, pageSize);
  if (start == 0 && end == items.size()) return items;
  return std::vector<T>(std::make_move_iterator(items.begin() + static_cast<ptrdiff_t>(start)),
                        std::make_move_iterator(items.begin() + static_cast<ptrdiff_t>(end)));
}

std::vector<BackTestRun> readRuns(const util::FileStore& store, const std::string& ident) {
  const std::string path = runPath(ident);
  if (!store.exists(path)) return {};
  std::string bytes = store.read(path);
  try {
    return json::readRecordLines<BackTestRun>(std::move(bytes));
  } catch (const std::exception&) {
    std::throw_with_nested(std::runtime_error("Cannot read the run summaries " + store.pathOf(path).string()));
  }
}

bool mayBeCancelled(BackTestStatus status) {
  return status == BackTestStatus::RUNNING || status == BackTestStatus::WAITING;
}

// A live back-test that failed, or whose record could not be stored, is ERROR
// in the worker's hands and maybe not yet in its file: show the worker's.
void showLiveFailure(BackTest& listed, const BackTest* live) {
  if (live == nullptr) return;
  if (live->getStoredStatus() != BackTestStatus::ERROR) return;
  listed.setStatusAndNote(BackTestStatus::ERROR, live->getNote());
}

}  // namespace

BackTestCollection::BackTestCollection(util::FileStore appFolder, LiveTest isLive)
    : BackTestCollection(std::move(appFolder), std::move(isLive), util::bzip2Compress) {}

BackTestCollection::BackTestCollection(util::FileStore appFolder, LiveTest isLive, LiveRecord liveRecord)
    : store_(std::move(appFolder)),
      isLive_(std::move(isLive)),
      liveRecord_(std::move(liveRecord)),
      compress_(util::bzip2Compress) {}

BackTestCollection::BackTestCollection(util::FileStore appFolder, LiveTest isLive, Compress compress)
    : store_(std::move(appFolder)), isLive_(std::move(isLive)), compress_(std::move(compress)) {}

void BackTestCollection::save(const BackTest& record) const {
  checkIdent(record.getIdent());
  auto lock = backTestLocks().lockFor(record.getIdent());
  util::MutexLock guard(lock.get());
  saveLocked(record, *lock);
}

void BackTestCollection::saveLocked(const BackTest& record, util::Mutex&) const {
  // Written under the lock, so that of two saves of one live record the
  // later one stores the later state.
  store_.writeAtomically(recordPath(record.getIdent()), json::writeRecord(record));
}

bool BackTestCollection::saveIfAbsent(const BackTest& record) const {
  checkNewIdent(record.getIdent(), kLongestSuffixBytes);
  auto lock = backTestLocks().lockFor(record.getIdent());
  util::MutexLock guard(lock.get());
  if (store_.exists(recordPath(record.getIdent()))) return false;
  store_.writeAtomically(recordPath(record.getIdent()), json::writeRecord(record));
  return true;
}

void BackTestCollection::saveBackTestRun(const BackTestRun& run) const {
  const std::string ident = run.getIdent().value_or("");
  checkIdent(ident);
  const std::string line = json::writeRecord(run) + "\n";
  auto lock = backTestRunLocks().lockFor(ident);
  util::MutexLock guard(lock.get());
  store_.append(runPath(ident), line);
}

void BackTestCollection::saveCandles(const std::string& ident, const std::vector<dto::CandleDto>& candles) const {
  checkIdent(ident);
  store_.writeAtomically(candlePath(ident), util::bzip2Compress(json::writeRecords(candles)));
}

BackTestCollection::ResultPiece BackTestCollection::saveBackTestResult(const std::string& ident,
                                                                       dto::BackTestResult& result) const {
  checkIdent(ident);
  // Everything but the append happens before the result lock is taken, so
  // the runs of one back-test compress side by side. Plot files need no
  // lock: each is named by the digest of its bytes and replaced atomically,
  // so a reader sees either no file or the whole of these bytes. They are on
  // disk before the piece that names them.
  std::vector<std::string> written;
  for (dto::ChartDto& chart : result.mutableChartDtos()) {
    std::vector<std::string> digests;
    digests.reserve(chart.getPlotList().size());
    for (const dto::PlotDto& plot : chart.getPlotList()) {
      const std::string text = json::writeRecord(plot);
      std::string digest = util::md5UpperHex(text);
      // A file of that name already holds exactly these bytes.
      if (std::find(written.begin(), written.end(), digest) == written.end()) {
        const std::string path = plotPath(ident, digest);
        if (store_.size(path) != text.size()) store_.writeAtomically(path, text);
        written.push_back(digest);
      }
      digests.push_back(std::move(digest));
    }
    chart.setPlotList({});
    chart.setPlotListHash(std::move(digests));
  }
  result.setCandleDtos(std::vector<dto::CandleDto>{});
  const std::string piece = compress_(json::writeRecord(result) + "\n");

  // Only the append is ordered: the piece's position is the file's length
  // just before its one write.
  auto lock = backTestResponseLocks().lockFor(ident);
  util::MutexLock guard(lock.get());
  const uint64_t position = store_.append(resultPath(ident), piece);
  return {static_cast<int64_t>(position), static_cast<int64_t>(piece.size())};
}

std::vector<BackTest> BackTestCollection::getBackTests(int32_t page, int32_t pageSize) const {
  if (!store_.exists(kRecordFolder)) {
    store_.makeFolders("");
    return {};
  }
  std::vector<BackTest> records;
  for (const std::string& name : store_.list(kRecordFolder)) {
    if (name.size() <= kRecordSuffix.size() || !name.ends_with(kRecordSuffix)) continue;
    const std::string path = std::string(kRecordFolder) + "/" + name;
    const std::string bytes = store_.read(path);  // unreadable bytes fail the listing
    try {
      BackTest record = json::readRecord<BackTest>(bytes);
      // A copy or a renamed file would have the listing store the record
      // under its ident, over the real one or beside it.
      if (name != record.getIdent() + std::string(kRecordSuffix)) {
        throw util::ParseError("The record file names the back-test " +
                               util::quoted(name.substr(0, name.size() - kRecordSuffix.size())) +
                               " but holds the back-test " + util::quoted(record.getIdent()));
      }
      if (mayBeCancelled(record.getStatus()) && !isLive_(record.getIdent())) {
        record = settleUnlessLive(record.getIdent(), path);
      } else if (liveRecord_) {
        showLiveFailure(record, liveRecord_(record.getIdent()).get());
      }
      records.push_back(std::move(record));
    } catch (const std::exception&) {
      logger()->error("Error when read backtest : {}\n{}", store_.pathOf(path).string(),
                      util::printableTrace(std::current_exception()));
    }
  }
  std::stable_sort(records.begin(), records.end(),
                   [](const BackTest& a, const BackTest& b) { return a.getPriority() > b.getPriority(); });
  return pageOf(std::move(records), page, pageSize);
}

BackTest BackTestCollection::settleUnlessLive(const std::string& ident, const std::string& path) const {
  checkIdent(ident);
  // Counted before the record lock is taken: no operation holds two locks.
  // Nobody appends to a back-test that is not live.
  const std::optional<int32_t> runsOnDisk = countWholeRuns(ident);
  auto lock = backTestLocks().lockFor(ident);
  util::MutexLock guard(lock.get());
  // The saver may have stored the last state and dropped the back-test from
  // the live map since the first read: decide again on what stands now.
  BackTest record = json::readRecord<BackTest>(store_.read(path));
  if (!mayBeCancelled(record.getStatus()) || isLive_(record.getIdent())) return record;
  // The record lags the saver: the runs on disk say how far it came.
  const int32_t total = record.getTotalBackTestRun();
  const int32_t done = runsOnDisk.value_or(record.getTotalBackTestRunDone());
  if (done >= total) {
    record.setTotalBackTestRunDone(total);  // reads FINISHED
  } else {
    record.setTotalBackTestRunDone(done);
    record.setStatus(BackTestStatus::CANCEL);
  }
  try {
    // The record lock is held already.
    checkIdent(record.getIdent());
    saveLocked(record, *lock);
  } catch (const std::exception&) {
    // Listed all the same; a later listing stores it once it can.
    logger()->error("Error when read backtest : {}\n{}", store_.pathOf(path).string(),
                    util::printableTrace(std::current_exception()));
  }
  return record;
}

std::optional<int32_t> BackTestCollection::countWholeRuns(const std::string& ident) const {
  const std::string path = runPath(ident);
  std::string bytes;
  {
    auto lock = backTestRunLocks().lockFor(ident);
    util::MutexLock guard(lock.get());
    if (!store_.exists(path)) return 0;
    try {
      bytes = store_.read(path);
    } catch (const std::exception&) {
      logger()->error("Cannot count the run summaries in {}\n{}", store_.pathOf(path).string(),
                      util::printableTrace(std::current_exception()));
      return std::nullopt;
    }
  }
  int32_t count = 0;
  size_t start = 0;
  // Only lines ended by a line feed: a torn last line is no summary.
  for (size_t end = bytes.find('\n'); end != std::string::npos; start = end + 1, end = bytes.find('\n', start)) {
    try {
      json::readRecord<BackTestRun>(std::string_view(bytes).substr(start, end - start));
      ++count;
    } catch (const std::exception&) {
      // A damaged line (from a torn write of an older version) is not counted.
    }
  }
  return count;
}

std::vector<BackTestRun> BackTestCollection::exportBackTestRun(const std::string& ident) const {
  checkIdent(ident);
  auto lock = backTestRunLocks().lockFor(ident);
  util::MutexLock guard(lock.get());
  return readRuns(store_, ident);
}

dto::BackTestResult BackTestCollection::getBackTestResult(const std::string& rawIdent, int64_t position,
                                                          int64_t length) const {
  const std::string ident = percentDecode(rawIdent);
  checkIdent(ident);
  const std::string path = resultPath(ident);
  // Checked before anything is allocated: `length` comes from the query.
  if (position < 0 || length < 0 || length > std::numeric_limits<int32_t>::max()) {
    throw util::InvalidRequestError("Invalid result piece " + std::to_string(position) + "+" + std::to_string(length) +
                                    " of " + ident);
  }
  const std::optional<uint64_t> size = store_.size(path);
  if (!size) throw util::NotFoundError("No results stored for " + ident);
  if (static_cast<uint64_t>(position) > *size || static_cast<uint64_t>(length) > *size - position) {
    throw util::InvalidRequestError("Result piece " + std::to_string(position) + "+" + std::to_string(length) +
                                    " lies past the end of " + ident + "'s results (" + std::to_string(*size) +
                                    " bytes)");
  }
  auto lock = backTestResponseLocks().lockFor(ident);
  util::MutexLock guard(lock.get());
  try {
    const std::string piece = store_.readRange(path, static_cast<uint64_t>(position), static_cast<uint64_t>(length));
    dto::BackTestResult result = json::readRecord<dto::BackTestResult>(util::bzip2DecompressOne(piece));
    // A year of one-minute candles is half a million records.
    result.setCandleDtos(
        json::readRecordsOneByOne<dto::CandleDto>(util::bzip2DecompressOne(store_.read(candlePath(ident)))));
    for (dto::ChartDto& chart : result.mutableChartDtos()) {
      std::vector<dto::PlotDto> plots;
      plots.reserve(chart.getPlotListHash().size());
      for (const std::string& digest : chart.getPlotListHash()) {
        if (!isDigestName(digest)) throw util::ParseError("Invalid plot name " + util::quoted(digest));
        plots.push_back(json::readRecord<dto::PlotDto>(store_.read(plotPath(ident, digest))));
      }
      chart.setPlotList(std::move(plots));
    }
    return result;
  } catch (const std::exception&) {
    std::throw_with_nested(std::runtime_error("Cannot read the result of " + ident + " at " + std::to_string(position) +
                                              "+" + std::to_string(length)));
  }
}

// ---- Sorting ----

using SortKey = std::variant<double, int64_t, bool, std::string>;

class BackTestRunSort {
 public:
  using Extract = SortKey (*)(const BackTestRun&);
  // nullptr for a member that cannot be compared (config); throws for a name
  // that is no member.
  static Extract extractorFor(const std::string& name);
};

namespace {

[[noreturn]] void notComparable(const std::string& name) {
  throw util::InvalidRequestError("Field is not comparable: " + name);
}

// Double.compare's order: NaN above all, -0 below +0.
int compareDoubles(double a, double b) {
  if (a < b) return -1;
  if (a > b) return 1;
  const bool aNaN = std::isnan(a);
  const bool bNaN = std::isnan(b);
  if (aNaN || bNaN) return aNaN == bNaN ? 0 : (aNaN ? 1 : -1);
  const bool aNegative = std::signbit(a);
  const bool bNegative = std::signbit(b);
  return aNegative == bNegative ? 0 : (aNegative ? -1 : 1);
}

// A statistic as a sort key: whole numbers compare as whole numbers.
SortKey sortKeyOf(double v) { return v; }
SortKey sortKeyOf(int32_t v) { return static_cast<int64_t>(v); }

int compareKeys(const SortKey& a, const SortKey& b) {
  if (const double* x = std::get_if<double>(&a)) return compareDoubles(*x, std::get<double>(b));
  if (const int64_t* x = std::get_if<int64_t>(&a)) {
    const int64_t y = std::get<int64_t>(b);
    return *x < y ? -1 : (*x > y ? 1 : 0);
  }
  if (const bool* x = std::get_if<bool>(&a)) return static_cast<int>(*x) - static_cast<int>(std::get<bool>(b));
  return std::get<std::string>(a).compare(std::get<std::string>(b)) < 0
             ? -1
             : (std::get<std::string>(a) == std::get<std::string>(b) ? 0 : 1);
}

}  // namespace

BackTestRunSort::Extract BackTestRunSort::extractorFor(const std::string& name) {
  struct Member {
    std::string_view name;
    Extract extract;
  };
  static const std::vector<Member> members = {
      {"id", [](const BackTestRun& r) -> SortKey { return r.getId(); }},
      {"ident", nullptr},
      {"config", nullptr},
      {"isDone", [](const BackTestRun& r) -> SortKey { return r.isDone_; }},
      {"Path", nullptr},
      {"position", [](const BackTestRun& r) -> SortKey { return r.position_; }},
      {"len", [](const BackTestRun& r) -> SortKey { return r.len_; }},
#define QUARRY_SORT_MEMBER(Name, key, type, source, column) \
  {#key, [](const BackTestRun& r) -> SortKey { return sortKeyOf(r.key##_); }},
      QUARRY_RUN_TRADE_STATISTICS(QUARRY_SORT_MEMBER){
          "winStreak", [](const BackTestRun& r) -> SortKey { return static_cast<int64_t>(r.winStreak_); }},
      {"lossStreak", [](const BackTestRun& r) -> SortKey { return static_cast<int64_t>(r.lossStreak_); }},
      {"drawDownVal", [](const BackTestRun& r) -> SortKey { return static_cast<double>(r.drawDownVal_); }},
      {"drawDownPer", [](const BackTestRun& r) -> SortKey { return static_cast<double>(r.drawDownPer_); }},
      {"runUpVal", [](const BackTestRun& r) -> SortKey { return static_cast<double>(r.runUpVal_); }},
      {"runUpPer", [](const BackTestRun& r) -> SortKey { return static_cast<double>(r.runUpPer_); }},
      QUARRY_RUN_PROFIT_STATISTICS(QUARRY_SORT_MEMBER) QUARRY_RUN_RATE_STATISTICS(QUARRY_SORT_MEMBER)
#undef QUARRY_SORT_MEMBER
  };
  for (const Member& m : members) {
    if (m.name == name) return m.extract;
  }
  throw util::InvalidRequestError("Error accessing field: " + name);
}

namespace {

// The key of `run` by the member `name` (`extract` from extractorFor);
// nullopt when that member cannot be compared in it.
std::optional<SortKey> keyOf(const BackTestRun& run, const std::string& name, BackTestRunSort::Extract extract) {
  if (extract) return extract(run);
  const std::optional<std::string>* text = name == "ident"  ? &run.getIdent()
                                           : name == "Path" ? &run.getPath()
                                                            : nullptr;
  if (text == nullptr || !*text) return std::nullopt;
  return SortKey(**text);
}

// Positions of `keys` in sorted order; equal keys keep their order.
std::vector<size_t> stableOrder(const std::vector<SortKey>& keys, bool ascending) {
  std::vector<size_t> order(keys.size());
  std::iota(order.begin(), order.end(), size_t{0});
  std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
    const int c = compareKeys(keys[a], keys[b]);
    return ascending ? c < 0 : c > 0;
  });
  return order;
}

// The keys of a line that a sort by `member` reads ("id" is derived from
// the ident and the config when a line has none).
std::vector<std::string_view> keysOfMember(const std::string& member) {
  if (member == "id") return {"id", "ident", "config"};
  if (member == "isDone") return {"done"};
  if (member == "Path") return {"path"};
  return {member};
}

// The lines of a run-summary file with the key of the sort's member beside
// each. Every line is parsed (one that is not JSON fails as it always has),
// but only the member's own keys are read into a run; a line where that
// fails is read whole, so that it fails as it always has too.
struct SortedLines {
  std::unique_ptr<json::LineReader> reader;  // holds the text the lines view
  std::vector<std::string_view> texts;
  std::vector<std::optional<SortKey>> keys;  // empty when the member is no member
};

class SortKeyReader {
 public:
  SortKeyReader(const std::string& name, const json::LineReader& reader) : name_(name), reader_(reader) {
    known_ = !name.empty();
    if (known_) {
      try {
        extract_ = BackTestRunSort::extractorFor(name);
      } catch (const util::InvalidRequestError&) {
        known_ = false;  // told once two runs are to be compared
      }
    }
    if (known_) keys_ = keysOfMember(name);
  }

  bool known() const { return known_; }

  // The key of one line; the line's own failure when it is no run summary.
  std::optional<SortKey> keyOfLine(std::string_view text, size_t line) {
    // A line that is not JSON fails here as it always has.
    const json::Value root = reader_.parse(parser_, codec_.record(), text, line);
    BackTestRun run;
    if (!readKeysOnly(root, run)) {
      run = BackTestRun();
      try {
        codec_.read(root, run);
      } catch (const util::ParseError& e) {
        throw util::ParseError("line " + std::to_string(line) + ": " + e.what());
      }
    }
    return known_ ? keyOf(run, name_, extract_) : std::nullopt;
  }

 private:
  // Reads the member's keys of a line; false when the line is no object or
  // a key of the member does not read (the whole read then tells why).
  bool readKeysOnly(json::Value root, BackTestRun& run) {
    simdjson::dom::object object;
    if (root.get_object().get(object) != simdjson::SUCCESS) return false;
    for (const simdjson::dom::key_value_pair field : object) {
      if (std::find(keys_.begin(), keys_.end(), field.key) == keys_.end()) continue;
      try {
        codec_.readKey(field.key, field.value, run);
      } catch (const util::ParseError&) {
        return false;
      }
    }
    return true;
  }

  const std::string& name_;
  const json::LineReader& reader_;
  const json::Codec<BackTestRun>& codec_ = json::codecOf<BackTestRun>();
  bool known_ = false;
  BackTestRunSort::Extract extract_ = nullptr;
  std::vector<std::string_view> keys_;
  simdjson::dom::parser parser_;
};

SortedLines readSortKeys(std::string bytes, const std::string& name) {
  SortedLines lines;
  const size_t count = static_cast<size_t>(std::count(bytes.begin(), bytes.end(), '\n')) + 1;
  lines.reader = std::make_unique<json::LineReader>(std::move(bytes));
  SortKeyReader keys(name, *lines.reader);
  lines.texts.reserve(count);
  if (keys.known()) lines.keys.reserve(count);
  lines.reader->forEachText([&](std::string_view text, size_t line) {
    std::optional<SortKey> key = keys.keyOfLine(text, line);
    lines.texts.push_back(text);
    if (keys.known()) lines.keys.push_back(std::move(key));
  });
  return lines;
}

// The sort of sortBackTestRuns over the keys read: positions of the lines in
// sorted order, with its failures.
std::vector<size_t> sortedOrder(const SortedLines& lines, const std::string& name, bool ascending) {
  std::vector<size_t> order(lines.texts.size());
  std::iota(order.begin(), order.end(), size_t{0});
  if (order.size() < 2) return order;
  BackTestRunSort::extractorFor(name);  // fails for a name that is no member
  std::vector<SortKey> keys;
  keys.reserve(lines.keys.size());
  for (const std::optional<SortKey>& key : lines.keys) {
    if (!key) notComparable(name);
    keys.push_back(*key);
  }
  return stableOrder(keys, ascending);
}

}  // namespace

void BackTestCollection::sortBackTestRuns(std::vector<BackTestRun>& runs, const std::string& name, bool ascending) {
  if (runs.size() < 2) return;
  BackTestRunSort::Extract extract = BackTestRunSort::extractorFor(name);
  std::vector<SortKey> keys;
  keys.reserve(runs.size());
  for (const BackTestRun& run : runs) {
    std::optional<SortKey> key = keyOf(run, name, extract);
    if (!key) notComparable(name);
    keys.push_back(std::move(*key));
  }
  std::vector<BackTestRun> sorted;
  sorted.reserve(runs.size());
  for (size_t i : stableOrder(keys, ascending)) sorted.push_back(std::move(runs[i]));
  runs = std::move(sorted);
}

dto::BackTestRunResponse BackTestCollection::getBackTestRun(const std::string& rawIdent, const std::string& sortBy,
                                                            int32_t page, int32_t pageSize) const {
  const std::string ident = percentDecode(rawIdent);
  checkIdent(ident);
  auto lock = backTestRunLocks().lockFor(ident);
  util::MutexLock guard(lock.get());
  const std::string path = runPath(ident);
  if (!store_.exists(path)) return dto::BackTestRunResponse({}, 0);
  // Every line is read as a whole run summary, so that a damaged one fails
  // the list as before, but only its sort key is kept; whole records are
  // made again for the lines of the page alone.
  const std::string name = sortBy.empty() ? std::string() : sortBy.substr(0, sortBy.size() - 1);
  std::string bytes = store_.read(path);
  SortedLines lines;
  try {
    lines = readSortKeys(std::move(bytes), name);
  } catch (const std::exception&) {
    std::throw_with_nested(std::runtime_error("Cannot read the run summaries " + store_.pathOf(path).string()));
  }
  if (sortBy.empty()) throw util::InvalidRequestError("sortBy is missing");
  const std::vector<size_t> order = sortedOrder(lines, name, sortBy.back() != '-');
  const auto [begin, end] = pageBounds(order.size(), page, pageSize);
  std::vector<BackTestRun> runs;
  runs.reserve(end - begin);
  for (size_t i = begin; i < end; ++i) runs.push_back(json::readRecord<BackTestRun>(lines.texts[order[i]]));
  return dto::BackTestRunResponse(std::move(runs), static_cast<int32_t>(order.size()));
}

}  // namespace wren::quarry::web::db
