/*
 * Serves a day's candles from a local day file and fills that file from the archive when it is
 * absent. The cache name ties the steps together: it names the day file, keys its lock and forms
 * part of both temporary names. Candles from either source pass the same day check before they are
 * returned.
 */
#include "core/data/binance_day_files.h"

#include <filesystem>
#include <mutex>

#include <fmt/format.h>

#include "core/data/binance_archive_csv.h"
#include "core/data/interval_names.h"
#include "util/logging.h"
#include "util/zip_reader.h"

namespace wren::quarry::core::data::binance {
namespace {

namespace fs = std::filesystem;

// Runs inside a destructor, possibly while another exception unwinds; one escaping from there
// would end the process.
void removeQuietly(const util::FileStore& files, const std::string& name) {
  try {
    files.remove(name);
  } catch (const std::exception&) {
    // A temporary file left behind costs room only; the next download replaces it.
  }
}

}  // namespace

DayFiles::DayFiles(util::FileStore dataFiles, std::string archiveBaseUrl, util::KeyedLocks& dayFileLocks)
    : dataFiles_(std::move(dataFiles)),
      archiveBaseUrl_(std::move(archiveBaseUrl)),
      dayFileLocks_(&dayFileLocks),
      logger_(util::getLogger("wren.quarry.core.data.BinanceExtractor")) {}

std::string DayFiles::cacheName(const std::string& symbol, const std::string& intervalName, const std::string& day) {
  return fmt::format("/{}/{}-{}-{}", kFolder, symbol, intervalName, day);
}

// Symbol and interval appear twice, first as folders and then in the file name, whose stem is also
// the name of the CSV entry inside the ZIP.
std::string DayFiles::archiveUrl(const std::string& symbol, const std::string& intervalName,
                                 const std::string& day) const {
  return fmt::format("{}/data/futures/um/daily/klines/{}/{}/{}-{}-{}.zip", archiveBaseUrl_, symbol, intervalName,
                     symbol, intervalName, day);
}

bool DayFiles::hasDay(const std::string& symbol, const std::string& intervalName, const std::string& day) const {
  // A day already on disk is read from there without asking the archive.
  return dataFiles_.exists(cacheName(symbol, intervalName, day)) ||
         http_.head(archiveUrl(symbol, intervalName, day)) == 200;
}

std::vector<ExchangeCandle> DayFiles::candlesOf(const std::string& symbol, const std::string& intervalName,
                                                const Day& dayOfFile) const {
  const std::string& day = dayOfFile.text;
  const int64_t period = intervalFromName(intervalName).count();
  const std::string cache = cacheName(symbol, intervalName, day);
  // Downloads of different keys may share this day: one at a time on its files.
  const std::shared_ptr<util::Mutex> dayLock = dayFileLocks_->lockFor(cache);
  // Taken before the existence test, so a caller that waited here finds the file the previous one
  // wrote instead of downloading again. It is declared before the cleanup and therefore released
  // after it: the temporary files are removed while the lock is still held.
  util::MutexLock guard(dayLock.get());

  if (dataFiles_.exists(cache)) {
    logger_->debug("Load from cache {}", cache);
    const std::string path = dataFiles_.pathOf(cache).string();
    std::vector<ExchangeCandle> stored = parseDayFile(dataFiles_.read(cache), path);
    // A stored day that fails this check throws; it does not fall through to a download.
    requireCandlesOfDay(stored, dayOfFile, period, "Day file " + path);
    return stored;
  }

  logger_->warn("Fetch data from binance vision {}", cache);
  const std::string zipName = "buildCandlestickFromBinanceVisionData-" + cache + ".zip";
  const std::string csvName = "extractCandlestickFileTmp-" + cache + ".csv";
  const std::string zipPath = dataFiles_.pathOf(zipName).string();
  const std::string csvPath = dataFiles_.pathOf(csvName).string();
  // The temporary files go away however the download ends.
  struct Cleanup {
    // References suffice because both names are declared before the cleanup object and so outlive
    // it.
    const util::FileStore& files;
    const std::string& zip;
    const std::string& csv;
    ~Cleanup() {
      removeQuietly(files, zip);
      removeQuietly(files, csv);
    }
  } cleanup{dataFiles_, zipName, csvName};
  // The cache name starts with "/binance-future/", so the text before it becomes a folder of its
  // own, as in "extractCandlestickFileTmp-/binance-future/". These folders have to exist before
  // the download and the extraction write into them.
  dataFiles_.makeFolders(fs::path(zipName).parent_path().string());
  dataFiles_.makeFolders(fs::path(csvName).parent_path().string());
  http_.download(archiveUrl(symbol, intervalName, day), zipPath);
  util::extractZipEntry(zipPath, fmt::format("{}-{}-{}.csv", symbol, intervalName, day), csvPath,
                        kMaxArchiveEntryBytes);
  std::vector<ExchangeCandle> candles = readArchiveCsv(dataFiles_.read(csvName), csvPath);
  // Comes before the write, so a day with stray candles is never kept as a day file.
  requireCandlesOfDay(candles, dayOfFile, period, "Archive file " + csvPath);
  try {
    dataFiles_.writeAtomically(cache, dayFileText(candles));
  } catch (const std::exception& e) {
    // The candles are already read and checked, so a failed write costs only another download on a
    // later call.
    logger_->error("{}", e.what());
  }
  return candles;
}

}  // namespace wren::quarry::core::data::binance
