// A log sink writing to files named by a pattern such as
// "logs/quill-harbor-app.%d{yyyy-MM-dd}.%i.log": the current file carries
// today's local date and an index from 0; a new file begins each day and
// whenever the next record would take the current one past the size limit.
// After each change of file (and at start) files older than the kept days go,
// then the oldest files until all together fit the total cap; the current
// file is never removed. At start it goes on in today's highest-numbered file.
//
// Owned by the loggers that hold it; writes are serialised by spdlog's sink
// lock, so it is safe from any thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <string>

#include <spdlog/sinks/base_sink.h>

#include "util/log_pattern.h"
#include "util/time.h"

namespace wren::quarry::util {

struct RollingFileOptions {
  std::filesystem::path baseFolder;  // the pattern is relative to it
  std::string fileNamePattern;       // one %d{day pattern} and one %i, in the file name
  uint64_t maxFileSize = 1024 * 1024;
  int maxHistoryDays = 30;
  uint64_t totalSizeCap = 1024ull * 1024 * 1024;
};

class RollingFileSink final : public spdlog::sinks::base_sink<std::mutex> {
 public:
  // Throws ParseError for a pattern it cannot roll by, and a runtime error
  // naming the file when the first file cannot be opened. `clock` must
  // outlive the sink.
  RollingFileSink(RollingFileOptions options, const Clock& clock);
  ~RollingFileSink() override;

  // The file records go to now.
  std::filesystem::path currentFile();

 protected:
  void sink_it_(const spdlog::details::log_msg& msg) override;
  void flush_() override;

 private:
  struct LogFile {
    std::filesystem::path path;
    std::chrono::sys_days day;
    uint64_t index;
    uint64_t size;
  };

  std::chrono::sys_days localDay(Instant t) const;
  std::filesystem::path pathOf(std::chrono::sys_days day, uint64_t index) const;
  std::vector<LogFile> existingFiles() const;
  void open(std::chrono::sys_days day, uint64_t index);
  void removeOldFiles();

  RollingFileOptions options_;
  const Clock& clock_;
  std::filesystem::path folder_;  // where the files lie
  std::string prefix_, middle_, suffix_;
  DatePattern day_{""};
  std::FILE* file_ = nullptr;
  std::filesystem::path currentPath_;
  std::chrono::sys_days currentDay_{};
  uint64_t currentIndex_ = 0;
  uint64_t currentSize_ = 0;
};

}  // namespace wren::quarry::util
