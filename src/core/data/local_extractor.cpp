/*
 * Reads a CSV file into bars. The first record goes to readHeader, which decides for the whole
 * file whether values are found by name or by position; each later record goes through toBar,
 * which checks the row's width before looking up a cell. Errors raised here carry the path and
 * line.
 */
#include "core/data/local_extractor.h"

#include <array>
#include <optional>
#include <stdexcept>
#include <string_view>

#include "util/csv.h"
#include "util/errors.h"
#include "util/number_text.h"
#include "util/quoted_text.h"

namespace wren::quarry::core::data {
namespace {

using series::Bar;
using series::Decimal;

constexpr size_t kColumns = 7;
// The order must match Column, and it is also the layout assumed when values are taken by
// position.
constexpr std::array<std::string_view, kColumns> kNames = {"openTime", "open",   "high",   "low",
                                                           "close",    "volume", "endTime"};
enum Column : size_t { kOpenTime, kOpen, kHigh, kLow, kClose, kVolume, kEndTime };

std::optional<size_t> knownColumn(std::string_view name) {
  for (size_t c = 0; c < kColumns; ++c) {
    if (kNames[c] == name) return c;
  }
  return std::nullopt;
}

// Turns the records of one file into bars; knows where each value stands.
class BarReader {
 public:
  // Keeps a reference, so the path must outlive the reader.
  explicit BarReader(const std::string& path) : path_(path) {}

  void readHeader(size_t line, const util::CsvRow& header) {
    headerSize_ = header.size();
    byName_ = true;
    for (size_t i = 0; i < header.size(); ++i) {
      if (header[i].empty()) {
        fail<util::InvalidRequestError>(line, "empty header name in column " + std::to_string(i + 1));
      }
      // One unknown name switches the whole file to positions: a header ending in "closeTime"
      // instead of "endTime" is not matched by name at all.
      if (!knownColumn(header[i])) byName_ = false;
    }
    if (!byName_) {
      for (size_t c = 0; c < kColumns; ++c) index_[c] = c;
      return;
    }
    for (size_t i = 0; i < header.size(); ++i) {
      // byName_ is still true here, so every name is known and the lookup has a value.
      std::optional<size_t>& slot = index_[*knownColumn(header[i])];
      if (slot) fail<util::InvalidRequestError>(line, "header names " + util::quoted(header[i]) + " twice");
      slot = i;
    }
  }

  Bar toBar(size_t line, const util::CsvRow& row) const {
    if (byName_) {
      // A column missing from the header is reported with the first data record, so a file holding
      // only a header gives an empty list instead of an error.
      for (size_t c = 0; c < kColumns; ++c) {
        if (!index_[c]) {
          fail<util::InvalidRequestError>(line, "the header has no column \"" + std::string(kNames[c]) + "\"");
        }
      }
      // Every stored index is below headerSize_, so this check keeps cell() within the row.
      if (row.size() < headerSize_) {
        fail<util::InvalidRequestError>(
            line, std::to_string(row.size()) + " values where the header names " + std::to_string(headerSize_));
      }
    } else if (row.size() < kColumns) {
      fail<std::out_of_range>(line, std::to_string(row.size()) + " values where 7 are needed");
    }
    const int64_t openTime = time(line, row, kOpenTime);
    const int64_t endTime = time(line, row, kEndTime);
    int64_t period = 0;
    // Far-apart times of opposite sign can exceed 64 bits, and plain signed overflow would be
    // undefined.
    if (__builtin_sub_overflow(endTime, openTime, &period)) {
      fail<std::out_of_range>(line, "the time from openTime to endTime does not fit in 64 bits");
    }
    return Bar(util::Duration(period), util::fromEpochMillis(endTime), decimal(line, row, kOpen),
               decimal(line, row, kHigh), decimal(line, row, kLow), decimal(line, row, kClose),
               decimal(line, row, kVolume));
  }

 private:
  // Requires the checks in toBar: the column must have an index and the row must reach it.
  const std::string& cell(const util::CsvRow& row, Column c) const { return row[*index_[c]]; }

  int64_t time(size_t line, const util::CsvRow& row, Column c) const {
    std::string_view text = cell(row, c);
    // An explicit plus sign is allowed, but not before another sign.
    if (text.size() > 1 && text[0] == '+' && text[1] != '-') text.remove_prefix(1);
    try {
      return util::parseInt64(text);
    } catch (const std::exception&) {
      // Quotes the cell as it stands in the file, including a plus sign removed above.
      fail<util::ParseError>(line,
                             "\"" + std::string(kNames[c]) + "\" is not a whole number: " + util::quoted(cell(row, c)));
    }
  }

  Decimal decimal(size_t line, const util::CsvRow& row, Column c) const {
    try {
      return Decimal::fromText(cell(row, c));
    } catch (const std::invalid_argument&) {
      fail<util::ParseError>(
          line, "\"" + std::string(kNames[c]) + "\" is not a decimal number: " + util::quoted(cell(row, c)));
    }
  }

  template <typename Error>
  [[noreturn]] void fail(size_t line, const std::string& what) const {
    throw Error("CSV bars " + path_ + ", line " + std::to_string(line) + ": " + what);
  }

  const std::string& path_;
  bool byName_ = true;
  size_t headerSize_ = 0;
  std::array<std::optional<size_t>, kColumns> index_;
};

}  // namespace

std::vector<Bar> LocalExtractor::readBarsFromCSV(const std::string& path) {
  std::vector<Bar> bars;
  BarReader reader(path);
  bool headerRead = false;
  util::readCsvFile(path, [&](size_t line, const util::CsvRow& row) {
    if (!headerRead) {
      reader.readHeader(line, row);
      headerRead = true;
    } else {
      bars.push_back(reader.toBar(line, row));
    }
  });
  return bars;
}

}  // namespace wren::quarry::core::data
