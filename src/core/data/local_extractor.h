// The user's own bars from a CSV file. Stateless; safe from any thread.
//
// The first record is the header. When every header name is one of
// "openTime", "open", "high", "low", "close", "volume", "endTime" (exactly),
// values are taken by name; otherwise by position in that order, further
// columns ignored. Times are epoch milliseconds (UTC); a bar lasts from its
// openTime to its endTime; prices and volume are exact decimals of the text.
#pragma once

#include <string>
#include <vector>

#include "core/series/bar.h"

namespace wren::quarry::core::data {

class LocalExtractor {
 public:
  // One bar per data record, in file order (neither sorted nor checked for
  // gaps). Every error names the path, and the line where it applies:
  //  - missing or unreadable file, or anything but a regular file (a folder,
  //    a named pipe, a device such as /dev/zero): std::runtime_error, at
  //    once, without reading from it or waiting for a pipe's writer;
  //  - an empty header name, or the same name twice: util::InvalidRequestError
  //    (a std::invalid_argument);
  //  - by name: a known column missing from the header, or a line shorter
  //    than the header: util::InvalidRequestError;
  //  - by position: a line with fewer than seven values: std::out_of_range;
  //  - a time that is not a whole number, or a price or volume that is not a
  //    decimal number: util::ParseError.
  static std::vector<series::Bar> readBarsFromCSV(const std::string& path);
};

}  // namespace wren::quarry::core::data
