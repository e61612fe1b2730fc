// How failures are written in log lines and notes.
//   shortDescription: "Kind: message", the kind being the failure's short type
//     name ("InvalidRequestError", "invalid_argument"); a strategy-call failure
//     gives its status code and the service's description ("UNAVAILABLE:
//     failed to connect").
//   printableTrace: the short description, then one line per nested cause
//     ("Caused by: Kind: message"), as std::throw_with_nested builds them.
// Safe from any thread.
#pragma once

#include <exception>
#include <string>

namespace wren::quarry::util {

// A failure that writes its own short description (the strategy-call error
// gives "CODE: description"); mixed into exception types of higher layers.
class SelfDescribingFailure {
 public:
  virtual ~SelfDescribingFailure() = default;
  virtual std::string shortDescription() const = 0;
};

std::string shortDescription(const std::exception& failure);
std::string shortDescription(std::exception_ptr failure);
std::string printableTrace(std::exception_ptr failure);

// The kind of a failure: the unqualified name of its dynamic type.
std::string failureKind(const std::exception& failure);

}  // namespace wren::quarry::util
