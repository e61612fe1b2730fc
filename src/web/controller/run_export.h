// The CSV text of a back-test's run summaries, for the export route. Pure;
// safe from any thread.
#pragma once

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace wren::quarry::web::controller {

// The 34-column header line, without its line end.
const std::string& runExportHeader();

// The header line, then one line per run summary (each the JSON object of a
// stored BackTestRun), every line ending in "\n". Fields are joined by ",".
// The config column holds the pairs name=value joined by ";" in their stored
// order, as a safe text cell: a leading "=", "+", "-", "@", tab or CR gets a
// "'" before it, and a cell holding a comma, a quote or a line break is
// quoted as RFC 4180 says; any other config is written as it stands.
// Integers in plain decimal, other values in the shortest text that reads
// back as the same double ("100.0", "1.0E-4", "NaN").
std::string runSummariesCsv(const std::vector<nlohmann::ordered_json>& runs);

}  // namespace wren::quarry::web::controller
