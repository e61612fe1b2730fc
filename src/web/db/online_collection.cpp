/*
 * Keeps each online run as one JSON file and hands records back singly or in sorted pages. A save
 * goes from the ident check through the ident's lock to a snapshot, then to text, then to the
 * file, so a failure in an early step leaves the stored file alone. Both ways of loading go
 * through read, which refuses a record that could not be written again: the listing logs and skips
 * it, the lookup throws. The locks belong to the process, so separate collections still take turns
 * on one ident.
 */
#include "web/db/online_collection.h"

#include <algorithm>
#include <exception>
#include <limits>
#include <mutex>
#include <stdexcept>

#include "util/errors.h"
#include "util/failure_text.h"
#include "util/logging.h"
#include "web/db/ident_check.h"
#include "web/json/json.h"

namespace wren::quarry::web::db {
namespace {

std::shared_ptr<spdlog::logger> logger() {
  static const auto log = util::getLogger("wren.quarry.web.db.OnlineCollection");
  return log;
}

[[noreturn]] void refusePage(int32_t page, int32_t pageSize, size_t n) {
  throw util::InvalidRequestError("Page " + std::to_string(page) + " of size " + std::to_string(pageSize) +
                                  " is out of range for " + std::to_string(n) + " online runs");
}

// Records [(page - 1) x size, min(that + size, n)); the bounds must fit 32 bits.
std::vector<Online> pageOf(std::vector<Online> records, int32_t page, int32_t pageSize) {
  // Signed 64-bit arithmetic keeps the product of two 32-bit numbers from overflowing and lets a
  // page below 1 show up as a negative start.
  const int64_t n = static_cast<int64_t>(records.size());
  const int64_t start = (static_cast<int64_t>(page) - 1) * pageSize;
  // With 25 records and size 10, page 3 starts at 20 and holds 5 records, while page 4 starts at
  // 30 and is refused. A start equal to n passes and gives an empty page. The size needs its own
  // test because page 1 starts at 0 even for a negative size.
  if (pageSize < 0 || start < 0 || start > n) refusePage(page, pageSize, records.size());
  const int64_t end = std::min(start + pageSize, n);
  if (start + pageSize > std::numeric_limits<int32_t>::max()) refusePage(page, pageSize, records.size());
  std::vector<Online> out;
  out.reserve(static_cast<size_t>(end - start));
  for (int64_t i = start; i < end; ++i) out.push_back(std::move(records[static_cast<size_t>(i)]));
  return out;
}

}  // namespace

util::KeyedLocks& onlineLocks() {
  static util::KeyedLocks locks;
  return locks;
}

OnlineCollection::OnlineCollection(util::FileStore appFolder, LiveTest isLive)
    : store_(std::move(appFolder)), isLive_(std::move(isLive)) {}

// Joins the parts unchecked, so callers must have checked the ident first, as save and
// getOnlineById do.
std::string OnlineCollection::recordPath(const std::string& ident) {
  return std::string(kFolder) + "/" + ident + std::string(kSuffix);
}

void OnlineCollection::save(const Online& record) const {
  const std::string ident = record.getIdent();
  checkNewIdent(ident, kSuffix.size());
  // The ident's lock is taken before the record's mutex, which the snapshot's copy takes. Code
  // that needs both must keep this order, or two threads could block each other.
  auto lock = onlineLocks().lockFor(ident);
  util::MutexLock guard(lock.get());
  // One consistent snapshot, turned into text before any file is touched.
  const Online snapshot(record);
  std::string text;
  try {
    text = json::writeRecord(snapshot);
  } catch (const std::exception&) {
    std::throw_with_nested(std::runtime_error("Cannot write the online run " + ident + " as JSON"));
  }
  store_.writeAtomically(recordPath(ident), text);
}

Online OnlineCollection::read(const std::string& path) const {
  Online record = json::readRecord<Online>(store_.read(path));
  // A hand-edited or damaged file may hold a request that cannot be written
  // back: found here, it is this record's failure and not the answer's.
  if (const std::optional<dto::OnlineRequest> request = record.getOnlineRequest()) request->requireNumbers();
  return record;
}

std::vector<Online> OnlineCollection::getOnlineList(int32_t page, int32_t pageSize) const {
  if (!store_.exists(kFolder)) {
    store_.makeFolders("");
    return {};
  }
  std::vector<Online> records;
  for (const std::string& name : store_.list(kFolder)) {
    // The length test drops a file named just ".ol", which would have an empty ident.
    if (name.size() <= kSuffix.size() || !name.ends_with(kSuffix)) continue;
    const std::string path = std::string(kFolder) + "/" + name;
    // The try stands inside the loop so that one damaged file costs only its own entry.
    try {
      Online record = read(path);
      // A record without any status also differs from ERROR, so it too becomes FINISHED when it is
      // not live.
      if (record.getStatus() != OnlineStatus::ERROR && !isLive_(record.getIdent())) {
        record.setStatus(OnlineStatus::FINISHED);
      }
      records.push_back(std::move(record));
    } catch (const std::exception&) {
      util::logWithTrace(*logger(), spdlog::level::err, "Error when read online : " + store_.pathOf(path).string(),
                         std::current_exception());
    }
  }
  // Runs with equal start times keep the order in which the store listed them.
  std::stable_sort(records.begin(), records.end(),
                   [](const Online& a, const Online& b) { return a.getStartTime() > b.getStartTime(); });
  return pageOf(std::move(records), page, pageSize);
}

std::optional<Online> OnlineCollection::getOnlineById(const std::optional<std::string>& ident) const {
  if (!ident) return std::nullopt;
  checkIdent(*ident);
  const std::string path = recordPath(*ident);
  if (!store_.size(path)) return std::nullopt;
  try {
    return read(path);
  } catch (const std::exception&) {
    // The file is at fault, not the request that named it.
    std::throw_with_nested(std::runtime_error("Cannot read the online run stored in " + store_.pathOf(path).string()));
  }
}

}  // namespace wren::quarry::web::db
