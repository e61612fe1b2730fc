#include "web/controller/run_export.h"

#include <cmath>
#include <cstdint>
#include <string_view>
#include <type_traits>
#include <vector>

#include "util/errors.h"
#include "util/number_text.h"
#include "web/dto/run_statistic_list.h"

namespace wren::quarry::web::controller {
namespace {

enum class Kind { kInteger, kDouble };

struct Column {
  const char* header;  // nullptr: not exported
  const char* key;     // the run summary's key it is read from
  Kind kind;
};

// A statistic's column, when the export has one.
#define QUARRY_COLUMN(Name, key, type, source, column) \
  {column, #key, std::is_same_v<type, double> ? Kind::kDouble : Kind::kInteger},

// The statistics' columns of each run (run_statistic_list.h), the run
// summary's own numbers between them; entries without a header are left out.
constexpr Column kColumnsAndGaps[] = {
    QUARRY_RUN_TRADE_STATISTICS(QUARRY_COLUMN){"winStreak", "winStreak", Kind::kInteger},
    {"loseStreak", "lossStreak", Kind::kInteger},  // the header names another key
    {"drawDownVal", "drawDownVal", Kind::kDouble},
    {"drawDownPer", "drawDownPer", Kind::kDouble},
    {"runUpVal", "runUpVal", Kind::kDouble},
    {"runUpPer", "runUpPer", Kind::kDouble},
    QUARRY_RUN_PROFIT_STATISTICS(QUARRY_COLUMN) QUARRY_RUN_RATE_STATISTICS(QUARRY_COLUMN)};
#undef QUARRY_COLUMN

// The export's columns in order.
const std::vector<Column>& columns() {
  static const std::vector<Column> exported = [] {
    std::vector<Column> list;
    for (const Column& c : kColumnsAndGaps) {
      if (c.header != nullptr) list.push_back(c);
    }
    return list;
  }();
  return exported;
}

std::string textOf(const nlohmann::ordered_json& value) {
  return value.is_string() ? value.get<std::string>() : value.dump();
}

std::string valueOf(const nlohmann::ordered_json& run, const Column& column) {
  const auto it = run.find(column.key);
  if (it == run.end() || it->is_null()) return column.kind == Kind::kInteger ? "0" : "0.0";
  if (column.kind == Kind::kInteger) {
    if (!it->is_number_integer()) {
      throw util::ParseError(std::string("run summary ") + column.key + " is not a whole number: " + it->dump());
    }
    return std::to_string(it->get<int64_t>());
  }
  if (it->is_number()) return util::doubleToText(it->get<double>());
  if (it->is_string()) return util::doubleToText(util::parseDoubleAllowingSpecial(it->get<std::string>()));
  throw util::ParseError(std::string("run summary ") + column.key + " is not a number: " + it->dump());
}

// A text cell in the form spreadsheets read safely: a cell that would begin
// with a formula character gets a leading single quote, so it shows as text
// and never runs; a cell holding a comma, a quote or a line break is quoted,
// its quotes doubled (RFC 4180). Any other text stays as it is.
std::string textCell(std::string text) {
  if (!text.empty() && std::string_view("=+-@\t\r").find(text.front()) != std::string_view::npos) {
    text.insert(text.begin(), '\'');
  }
  if (text.find_first_of(",\"\r\n") == std::string::npos) return text;
  std::string quotedCell = "\"";
  for (char c : text) {
    if (c == '"') quotedCell += '"';
    quotedCell += c;
  }
  quotedCell += '"';
  return quotedCell;
}

}  // namespace

const std::string& runExportHeader() {
  static const std::string header = [] {
    std::string text = "config";
    for (const Column& c : columns()) text += std::string(",") + c.header;
    return text;
  }();
  return header;
}

std::string runSummariesCsv(const std::vector<nlohmann::ordered_json>& runs) {
  std::string out = runExportHeader() + "\n";
  for (const nlohmann::ordered_json& run : runs) {
    const auto config = run.find("config");
    std::string pairs;
    if (config != run.end() && config->is_object()) {
      bool first = true;
      for (const auto& [name, value] : config->items()) {
        if (!first) pairs += ';';
        pairs += name + "=" + textOf(value);
        first = false;
      }
    }
    out += textCell(std::move(pairs));
    // Appended apart: "," + std::string&& draws a false -Wrestrict from GCC 12.
    for (const Column& c : columns()) {
      out += ',';
      out += valueOf(run, c);
    }
    out += '\n';
  }
  return out;
}

}  // namespace wren::quarry::web::controller
