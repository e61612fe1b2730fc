#include "util/csv.h"

#include "util/errors.h"

namespace wren::quarry::util {

std::vector<CsvRow> parseCsv(std::string_view text) {
  std::vector<CsvRow> rows;
  CsvRow row;
  std::string cell;
  bool inQuotes = false;
  bool cellStarted = false;  // distinguishes an empty line from a line of one empty cell
  auto endCell = [&] {
    row.push_back(std::move(cell));
    cell.clear();
  };
  auto endRow = [&] {
    if (cellStarted || !row.empty()) {
      endCell();
      rows.push_back(std::move(row));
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
        cell += c;
      }
      continue;
    }
    switch (c) {
      case '"':
        inQuotes = true;
        cellStarted = true;
        break;
      case ',':
        cellStarted = true;
        endCell();
        break;
      case '\r':
        if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
        endRow();
        break;
      case '\n':
        endRow();
        break;
      default:
        cellStarted = true;
        cell += c;
    }
  }
  if (inQuotes) throw ParseError("Unterminated quoted CSV cell");
  endRow();
  return rows;
}

}  // namespace wren::quarry::util
