// A small CSV tokenizer: comma-separated cells, double-quoted cells with ""
// for a quote inside, CRLF, LF or CR line ends; empty lines are skipped.
// Bytes are taken as they are: a UTF-8 byte-order mark is not special and
// stays at the start of the first cell, so each reader decides what a marked
// header means (the user's CSV bars then see a foreign header name; the
// exchange archive skips its header row anyway).
// Pure functions; safe from any thread.
#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace wren::quarry::util {

using CsvRow = std::vector<std::string>;
// Called once per record with the 1-based line on which the record starts.
// The row is reused between calls: copy what you keep.
using CsvRecordHandler = std::function<void(size_t line, const CsvRow& row)>;

// Every non-empty record of the text, in order. A quoted cell may hold
// commas and line breaks. An unterminated quote throws util::ParseError
// naming the line (and `source`, when given, e.g. a file path).
void forEachCsvRecord(std::string_view text, const CsvRecordHandler& onRecord, std::string_view source = {});
std::vector<CsvRow> parseCsv(std::string_view text);

// Reads the file whole (util::FileStore::readFile) and hands its records to
// `onRecord`. A missing or unreadable file, or anything but a regular file
// (a folder, a named pipe, a device), throws std::runtime_error naming the
// path (util::NotFoundError when missing); an
// unterminated quote throws util::ParseError naming the path. Whatever
// `onRecord` throws passes through unchanged.
void readCsvFile(const std::filesystem::path& path, const CsvRecordHandler& onRecord);

}  // namespace wren::quarry::util
