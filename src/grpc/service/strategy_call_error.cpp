/*
 * Turns a failed call's gRPC status into an exception whose text names the call, the address, the
 * code and the description. Code and description are also kept apart, so the short form can leave
 * out call and address.
 */
#include "grpc/service/strategy_call_error.h"

#include <array>

namespace wren::quarry::grpc::service {

std::string statusCodeName(::grpc::StatusCode code) {
  // Indexed by the code's number, so the order must follow gRPC's numbering: 14 gives UNAVAILABLE.
  static constexpr std::array<const char*, 17> kNames = {
      "OK",        "CANCELLED",      "UNKNOWN",           "INVALID_ARGUMENT",   "DEADLINE_EXCEEDED",
      "NOT_FOUND", "ALREADY_EXISTS", "PERMISSION_DENIED", "RESOURCE_EXHAUSTED", "FAILED_PRECONDITION",
      "ABORTED",   "OUT_OF_RANGE",   "UNIMPLEMENTED",     "INTERNAL",           "UNAVAILABLE",
      "DATA_LOSS", "UNAUTHENTICATED"};
  const int n = static_cast<int>(code);
  // Keeps the index inside the table; 17 gives UNKNOWN_CODE(17).
  if (n >= 0 && n < static_cast<int>(kNames.size())) return kNames[static_cast<size_t>(n)];
  return "UNKNOWN_CODE(" + std::to_string(n) + ")";
}

StrategyCallError::StrategyCallError(std::string_view call, std::string_view address, const ::grpc::Status& status)
    : std::runtime_error(std::string(call) + " call to " + std::string(address) +
                         " failed: " + statusCodeName(status.error_code()) + ": " + status.error_message()),
      code_(status.error_code()),
      description_(status.error_message()) {}

std::string StrategyCallError::shortDescription() const { return statusCodeName(code_) + ": " + description_; }

}  // namespace wren::quarry::grpc::service
