/*
 * Turns archive CSV text into candles, one record at a time. The first record is probed to tell a
 * header from data, and each data record goes through one converter that fails with the place of
 * the bad cell. One bad row fails the whole text, so no partial list is returned.
 */
#include "core/data/binance_archive_csv.h"

#include <stdexcept>

#include "util/csv.h"
#include "util/errors.h"
#include "util/number_text.h"
#include "util/quoted_text.h"

namespace wren::quarry::core::data::binance {
namespace {

using series::Decimal;

// Only std::invalid_argument means "not a number" here; any other exception goes on to the caller.
bool isNumber(const std::string& cell) {
  try {
    util::parseDouble(cell);
    return true;
  } catch (const std::invalid_argument&) {
    return false;
  }
}

ExchangeCandle archiveCandle(const util::CsvRow& row, size_t line, const std::string& path) {
  if (row.size() < kArchiveColumns) {
    throw util::ParseError("Line " + std::to_string(line) + " of " + path + " has " + std::to_string(row.size()) +
                           " columns, " + std::to_string(kArchiveColumns) + " needed");
  }
  // Names the cell being read for the catch below, so it must be set before each parse. Without
  // the assignment before the close time, a bad cell 6 would be reported as column 5.
  size_t column = 0;
  try {
    auto decimalAt = [&](size_t i) {
      column = i;
      return Decimal::fromDouble(util::parseDouble(row[i]));
    };
    ExchangeCandle c;
    column = 0;
    c.openTime = util::parseInt64(row[0]);
    c.open = decimalAt(1);
    c.high = decimalAt(2);
    c.low = decimalAt(3);
    c.close = decimalAt(4);
    c.volume = decimalAt(5);
    column = 6;
    c.closeTime = util::parseInt64(row[6]);
    c.quoteAssetVolume = decimalAt(7);
    column = 8;
    c.numTrades = util::parseInt32(row[8]);
    c.takerBuyBaseAssetVolume = decimalAt(9);
    c.takerBuyQuoteAssetVolume = decimalAt(10);
    return c;
  } catch (const std::logic_error& e) {  // not a number, or out of range
    throw util::ParseError("Bad value " + util::quoted(row[column]) + " in column " + std::to_string(column) +
                           " of line " + std::to_string(line) + " of " + path + ": " + e.what());
  }
}

}  // namespace

std::vector<ExchangeCandle> readArchiveCsv(std::string_view text, const std::string& path) {
  std::vector<ExchangeCandle> candles;
  // One-minute candles of a day: 24 * 60 = 1440. This is only a reservation; a longer text still
  // grows the list.
  candles.reserve(1440);
  bool firstRow = true;
  util::forEachCsvRecord(
      text,
      [&](size_t line, const util::CsvRow& row) {
        // Only the first record can be a header. A later row with a non-numeric first cell goes to
        // archiveCandle and fails there.
        const bool header = firstRow && !isNumber(row.front());
        firstRow = false;
        if (!header) candles.push_back(archiveCandle(row, line, path));
      },
      path);
  return candles;
}

}  // namespace wren::quarry::core::data::binance
