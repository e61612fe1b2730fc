// A call to the strategy service that did not end with exactly one answer and
// status OK: unreachable service, lost connection, an error status from the
// service, an answer that does not decode.
#pragma once

#include <stdexcept>
#include <string>
#include <string_view>

#include <grpcpp/support/status.h>

#include "util/failure_text.h"

namespace wren::quarry::grpc::service {

// "OK", "CANCELLED", ..., "UNAUTHENTICATED"; "UNKNOWN_CODE(n)" for others.
std::string statusCodeName(::grpc::StatusCode code);

class StrategyCallError : public std::runtime_error, public util::SelfDescribingFailure {
 public:
  // `call` is the call's name ("GetSignal"), `address` the service's.
  StrategyCallError(std::string_view call, std::string_view address, const ::grpc::Status& status);

  ::grpc::StatusCode code() const { return code_; }
  // The status's own description, unchanged.
  const std::string& description() const { return description_; }
  // "CODE: description", as failure texts in log lines show it.
  std::string shortDescription() const override;

 private:
  ::grpc::StatusCode code_;
  std::string description_;
};

}  // namespace wren::quarry::grpc::service
