#include "web/controller/run_export.h"

#include <cmath>
#include <string_view>

#include "util/errors.h"
#include "util/number_text.h"

namespace wren::quarry::web::controller {
namespace {

enum class Kind { kInteger, kDouble };

struct Column {
  const char* header;
  const char* key;  // the run summary's key it is read from
  Kind kind;
};

// Four headers name other keys: "pnl" is the profit, "total" the pnl.
constexpr Column kColumns[] = {
    {"pnl", "profit", Kind::kDouble},
    {"fee", "fee", Kind::kDouble},
    {"total", "pnl", Kind::kDouble},
    {"numLoose", "numLoss", Kind::kInteger},
    {"numWin", "numWin", Kind::kInteger},
    {"winStreak", "winStreak", Kind::kInteger},
    {"loseStreak", "lossStreak", Kind::kInteger},
    {"drawDownVal", "drawDownVal", Kind::kDouble},
    {"drawDownPer", "drawDownPer", Kind::kDouble},
    {"runUpVal", "runUpVal", Kind::kDouble},
    {"runUpPer", "runUpPer", Kind::kDouble},
    {"grossProfit", "grossProfit", Kind::kDouble},
    {"grossLoss", "grossLoss", Kind::kDouble},
    {"netProfit", "netProfit", Kind::kDouble},
    {"avgProfit", "avgProfit", Kind::kDouble},
    {"avgLoss", "avgLoss", Kind::kDouble},
    {"profitFactor", "profitFactor", Kind::kDouble},
    {"payoffRatio", "payoffRatio", Kind::kDouble},
    {"expectedPayoff", "expectedPayoff", Kind::kDouble},
    {"maxLossStreak", "maxLossStreak", Kind::kInteger},
    {"avgLossStreak", "avgLossStreak", Kind::kDouble},
    {"maxWinStreak", "maxWinStreak", Kind::kInteger},
    {"avgWinStreak", "avgWinStreak", Kind::kDouble},
    {"avgHoldingHours", "avgHoldingHours", Kind::kDouble},
    {"avgHoldingWinningHours", "avgHoldingWinningHours", Kind::kDouble},
    {"avgHoldingLosingHours", "avgHoldingLosingHours", Kind::kDouble},
    {"winRate", "winRate", Kind::kDouble},
    {"lossRate", "lossRate", Kind::kDouble},
    {"stdProfit", "stdProfit", Kind::kDouble},
    {"stdLoss", "stdLoss", Kind::kDouble},
    {"avgProfitability", "avgProfitability", Kind::kDouble},
    {"profitToDrawdownRatio", "profitToDrawdownRatio", Kind::kDouble},
    {"expectancy", "expectancy", Kind::kDouble},
};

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
    for (const Column& c : kColumns) text += std::string(",") + c.header;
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
    for (const Column& c : kColumns) {
      out += ',';
      out += valueOf(run, c);
    }
    out += '\n';
  }
  return out;
}

}  // namespace wren::quarry::web::controller
