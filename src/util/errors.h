// The system's error kinds. Each names the HTTP answer the web layer gives it;
// everything else that escapes a handler (standard exceptions included) is the
// server's 500.
#pragma once

#include <stdexcept>
#include <string>

namespace wren::quarry::util {

// Bad input from the user or from a file: a text that does not parse, a
// refused ident or symbol, a parameter out of range. Answered 400. Derives
// from std::invalid_argument so callers that catch that keep working.
class InvalidRequestError : public std::invalid_argument {
 public:
  using std::invalid_argument::invalid_argument;
};

// A text that does not have the form it must have (dates, numbers, CSV cells,
// JSON). A kind of bad input: answered 400.
class ParseError : public InvalidRequestError {
 public:
  using InvalidRequestError::InvalidRequestError;
};

// The request clashes with what is stored or running (an ident already taken).
// Answered 409.
class ConflictError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The thing asked for does not exist. Answered 404.
class NotFoundError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Asked for the first element of something empty.
class NoSuchElementError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

}  // namespace wren::quarry::util
