// The warm-up rule of a back-test submission. Pure; safe from any thread.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace wren::quarry::web::controller {

// The warm-up bar count a back-test runs with: `preFetchBar` as sent unless
// it is 0; then the integer part (cut toward zero) of the largest value of all
// strategy parameters, each parameter's text split at "," (empty pieces at
// the end dropped) and each piece read as a decimal number ("+5", "-2.5",
// "1e3"), blanks around it ignored. Throws util::InvalidRequestError when a piece is not a number, when
// there is no value at all, or when the result is beyond the 32-bit range.
int32_t settleWarmUp(int32_t preFetchBar, const std::vector<std::string>& parameterTexts);

}  // namespace wren::quarry::web::controller
