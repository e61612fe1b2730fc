/*
 * Writes log records to files that roll by local day and by size, and deletes old ones. The
 * constructor splits the file name pattern into fixed parts around the day and the index; pathOf
 * joins them into a name and existingFiles takes names apart again, so the two must agree.
 * sink_it_ picks the file before writing each record, and each change of file goes through open
 * and then removeOldFiles. spdlog's base sink calls sink_it_ and flush_ with its mutex held, so
 * they must not lock it themselves.
 */
#include "util/rolling_file_sink.h"

#include <time.h>

#include <algorithm>
#include <cctype>
#include <stdexcept>
#include <system_error>

#include "util/errors.h"
#include "util/quoted_text.h"

namespace wren::quarry::util {
namespace fs = std::filesystem;
using std::chrono::sys_days;
using std::chrono::year_month_day;

RollingFileSink::RollingFileSink(RollingFileOptions options, const Clock& clock)
    : options_(std::move(options)), clock_(clock) {
  const std::string& pattern = options_.fileNamePattern;
  const fs::path relative(pattern);
  const std::string name = relative.filename().string();
  if (relative.parent_path().string().find('%') != std::string::npos) {
    throw ParseError("log file name pattern " + util::quoted(pattern) +
                     ": %d and %i must be in the file name, not a folder");
  }
  const size_t date = name.find("%d{");
  const size_t dateEnd = date == std::string::npos ? date : name.find('}', date);
  const size_t index = name.find("%i");
  // The last test refuses an index placed before the date or inside its braces, since the split
  // below relies on this order.
  if (date == std::string::npos || dateEnd == std::string::npos || index == std::string::npos || index < dateEnd) {
    throw ParseError("log file name pattern " + util::quoted(pattern) + ": needs %d{day pattern} followed by %i");
  }
  // For example, "app.%d{yyyy-MM-dd}.%i.log" gives prefix "app.", day pattern "yyyy-MM-dd", middle
  // "." and suffix ".log".
  prefix_ = name.substr(0, date);
  day_ = DatePattern(name.substr(date + 3, dateEnd - date - 3));
  middle_ = name.substr(dateEnd + 1, index - dateEnd - 1);
  suffix_ = name.substr(index + 2);
  if (!day_.namesDaysOnly()) {
    throw ParseError("log file name pattern " + util::quoted(pattern) +
                     ": files roll by day, so the date may name only y, M, d");
  }
  if ((prefix_ + middle_ + suffix_).find('%') != std::string::npos) {
    throw ParseError("log file name pattern " + util::quoted(pattern) + ": only one %d and one %i are allowed");
  }
  if (options_.maxFileSize == 0) throw ParseError("log file size limit must be above 0");
  // An absolute pattern replaces the base folder here, by the rules of the path operator.
  folder_ = (options_.baseFolder / relative).parent_path();

  // A restart on the same day carries on in that day's highest-numbered file; with none there, the
  // index starts at 0.
  const sys_days today = localDay(clock_.now());
  uint64_t highest = 0;
  for (const LogFile& f : existingFiles()) {
    if (f.day == today) highest = std::max(highest, f.index);
  }
  open(today, highest);
  removeOldFiles();
}

RollingFileSink::~RollingFileSink() {
  if (file_ != nullptr) std::fclose(file_);
}

fs::path RollingFileSink::currentFile() {
  std::lock_guard<std::mutex> lock(mutex_);
  return currentPath_;
}

sys_days RollingFileSink::localDay(Instant t) const {
  const time_t secs = static_cast<time_t>(std::chrono::floor<std::chrono::seconds>(t).time_since_epoch().count());
  struct tm local {};
  localtime_r(&secs, &local);
  return sys_days(year_month_day{std::chrono::year{local.tm_year + 1900},
                                 std::chrono::month{static_cast<unsigned>(local.tm_mon + 1)},
                                 std::chrono::day{static_cast<unsigned>(local.tm_mday)}});
}

fs::path RollingFileSink::pathOf(sys_days day, uint64_t index) const {
  return folder_ / (prefix_ + day_.formatDay(year_month_day(day)) + middle_ + std::to_string(index) + suffix_);
}

std::vector<RollingFileSink::LogFile> RollingFileSink::existingFiles() const {
  std::vector<LogFile> files;
  std::error_code ec;
  for (fs::directory_iterator it(folder_, ec), end; !ec && it != end; it.increment(ec)) {
    if (!it->is_regular_file(ec)) continue;
    const std::string name = it->path().filename().string();
    // The length test comes first, so that prefix and suffix cannot overlap in a short name and
    // the lengths subtracted below cannot wrap round.
    if (name.size() < prefix_.size() + suffix_.size() || name.compare(0, prefix_.size(), prefix_) != 0 ||
        name.compare(name.size() - suffix_.size(), suffix_.size(), suffix_) != 0) {
      continue;
    }
    // With the pattern parts "app.", "." and ".log", the name "app.2024-03-05.12.log" leaves
    // "2024-03-05.12": index 12, then the middle ".", then the date.
    const std::string inner = name.substr(prefix_.size(), name.size() - prefix_.size() - suffix_.size());
    // The index is the digits at the end; the date and the middle text before them.
    size_t digits = inner.size();
    while (digits > 0 && std::isdigit(static_cast<unsigned char>(inner[digits - 1]))) --digits;
    // At most 18 digits, so that stoull below cannot overflow and throw on a stray file name.
    if (digits == inner.size() || inner.size() - digits > 18) continue;
    if (digits < middle_.size() || inner.compare(digits - middle_.size(), middle_.size(), middle_) != 0) continue;
    year_month_day day{};
    if (!day_.parseDay(std::string_view(inner).substr(0, digits - middle_.size()), day)) continue;
    const uint64_t size = it->file_size(ec);
    if (ec) {
      ec.clear();
      continue;
    }
    files.push_back({it->path(), sys_days(day), std::stoull(inner.substr(digits)), size});
  }
  // removeOldFiles relies on this order to delete the oldest first. Indexes compare as numbers, so
  // 10 follows 9.
  std::sort(files.begin(), files.end(),
            [](const LogFile& a, const LogFile& b) { return a.day != b.day ? a.day < b.day : a.index < b.index; });
  return files;
}

void RollingFileSink::open(sys_days day, uint64_t index) {
  const fs::path path = pathOf(day, index);
  std::error_code ec;
  fs::create_directories(folder_, ec);
  // Opened before the current file is closed: if this fails, the exception leaves the old file and
  // its fields in place. Append mode keeps what an existing file already holds.
  std::FILE* file = std::fopen(path.c_str(), "ab");
  if (file == nullptr) {
    throw std::runtime_error("cannot open the log file " + path.string() + ": " +
                             std::system_category().message(errno));
  }
  if (file_ != nullptr) std::fclose(file_);
  file_ = file;
  currentPath_ = path;
  currentDay_ = day;
  currentIndex_ = index;
  // Content from before counts towards the size limit too.
  currentSize_ = fs::file_size(path, ec);
  if (ec) currentSize_ = 0;
}

void RollingFileSink::removeOldFiles() {
  std::vector<LogFile> files = existingFiles();
  // Days kept: today and the days before it, maxHistoryDays in all.
  const sys_days oldestKept = currentDay_ - std::chrono::days(std::max(options_.maxHistoryDays, 1) - 1);
  uint64_t total = 0;
  std::vector<LogFile> kept;
  std::error_code ec;
  for (const LogFile& f : files) {
    if (f.day < oldestKept && f.path != currentPath_) {
      fs::remove(f.path, ec);
    } else {
      kept.push_back(f);
      total += f.path == currentPath_ ? currentSize_ : f.size;
    }
  }
  for (const LogFile& f : kept) {  // oldest first
    if (total <= options_.totalSizeCap) break;
    // The file being written is never deleted, so the total can stay above the cap when that file
    // alone exceeds it.
    if (f.path == currentPath_) continue;
    // Only a successful removal lowers the total; after a failed one the loop goes on to newer
    // files.
    if (fs::remove(f.path, ec)) total -= f.size;
  }
}

void RollingFileSink::sink_it_(const spdlog::details::log_msg& msg) {
  spdlog::memory_buf_t line;
  // Formatted first, because the size check needs the length of the finished line.
  formatter_->format(msg, line);
  const sys_days today = localDay(clock_.now());
  // The day is checked before the size, since the day's file may already exist and be nearly full.
  // A clock set back to an earlier day also changes file here.
  if (today != currentDay_) {
    uint64_t highest = 0;
    for (const LogFile& f : existingFiles()) {
      if (f.day == today) highest = std::max(highest, f.index);
    }
    open(today, highest);
    removeOldFiles();
  }
  // A record is not split: with a limit of 100 and 90 bytes written, a line of 10 still fits and
  // one of 11 starts the next index. An empty file takes a line of any length, as rolling again
  // would not make it fit.
  if (currentSize_ > 0 && currentSize_ + line.size() > options_.maxFileSize) {
    open(currentDay_, currentIndex_ + 1);
    removeOldFiles();
  }
  const size_t written = std::fwrite(line.data(), 1, line.size(), file_);
  std::fflush(file_);
  currentSize_ += written;
}

void RollingFileSink::flush_() {
  if (file_ != nullptr) std::fflush(file_);
}

}  // namespace wren::quarry::util
