/*
 * One pass over the bytes splits the text into records and hands each to the handler as soon as
 * its line ends. Three lambdas share the state: startCell notes that a record has begun, endCell
 * moves the cell into the row, and endRow delivers the row and resets it. The other two functions
 * feed this same pass or collect from it.
 */
#include "util/csv.h"

#include "util/errors.h"
#include "util/file_store.h"

namespace wren::quarry::util {

void forEachCsvRecord(std::string_view text, const CsvRecordHandler& onRecord, std::string_view source) {
  CsvRow row;
  std::string cell;
  bool inQuotes = false;
  bool cellStarted = false;  // distinguishes an empty line from a line of one empty cell
  size_t line = 1;
  size_t recordLine = 1;
  auto endCell = [&] {
    row.push_back(std::move(cell));
    cell.clear();
  };
  auto startCell = [&] {
    if (!cellStarted && row.empty()) recordLine = line;
    cellStarted = true;
  };
  auto endRow = [&] {
    // After "a," cellStarted is still true, so an empty second cell is added; an empty line has
    // neither a cell nor a row and is skipped.
    if (cellStarted || !row.empty()) {
      endCell();
      onRecord(recordLine, row);
    }
    row.clear();
    cellStarted = false;
  };
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (inQuotes) {
      if (c == '"') {
        if (i + 1 < text.size() && text[i + 1] == '"') {
          cell += '"';
          ++i;
        } else {
          inQuotes = false;
        }
      } else {
        // A line break inside quotes belongs to the cell but still counts as a line.
        if (c == '\n' || (c == '\r' && (i + 1 >= text.size() || text[i + 1] != '\n'))) ++line;
        cell += c;
      }
      continue;
    }
    switch (c) {
      case '"':
        startCell();
        inQuotes = true;
        break;
      case ',':
        startCell();
        endCell();
        break;
      case '\r':
        // Takes CRLF as one line end, so the line count rises once.
        if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
        endRow();
        ++line;
        break;
      case '\n':
        endRow();
        ++line;
        break;
      default:
        startCell();
        cell += c;
    }
  }
  if (inQuotes) {
    std::string where = "line " + std::to_string(recordLine);
    if (!source.empty()) where += " of " + std::string(source);
    throw ParseError("Unterminated quoted CSV cell starting on " + where);
  }
  // Delivers a last record that has no line end; after a final line break it does nothing.
  endRow();
}

std::vector<CsvRow> parseCsv(std::string_view text) {
  std::vector<CsvRow> rows;
  forEachCsvRecord(text, [&](size_t, const CsvRow& row) { rows.push_back(row); });
  return rows;
}

void readCsvFile(const std::filesystem::path& path, const CsvRecordHandler& onRecord) {
  forEachCsvRecord(FileStore::readFile(path), onRecord, path.string());
}

}  // namespace wren::quarry::util
