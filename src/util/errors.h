// Error kinds that the standard library does not name. Everything else uses
// the standard exceptions (invalid_argument, out_of_range, runtime_error).
#pragma once

#include <stdexcept>

namespace wren::quarry::util {

// Asked for the first element of something empty.
class NoSuchElementError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A text that does not have the form it must have (dates, CSV cells).
class ParseError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

}  // namespace wren::quarry::util
