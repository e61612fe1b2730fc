// A small CSV tokenizer: comma-separated cells, double-quoted cells with ""
// for a quote inside, CRLF or LF line ends; empty lines are skipped.
// Pure functions; safe from any thread.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace wren::quarry::util {

using CsvRow = std::vector<std::string>;

// Every non-empty record of the text, in order. A quoted cell may hold
// commas and line breaks. An unterminated quote throws util::ParseError.
std::vector<CsvRow> parseCsv(std::string_view text);

}  // namespace wren::quarry::util
