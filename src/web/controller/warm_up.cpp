/*
 * Settles how many warm-up bars a back-test uses. A nonzero count is returned at once, without
 * reading the parameter texts; for 0, the largest number in all the comma lists is taken and its
 * fraction dropped, so "5,10" and "20.7" give 20.
 */
#include "web/controller/warm_up.h"

#include <cmath>
#include <limits>
#include <optional>
#include <string_view>

#include "util/errors.h"
#include "util/number_text.h"
#include "util/quoted_text.h"
#include "util/text.h"

namespace wren::quarry::web::controller {
namespace {

// Drops spaces and control characters at both ends. The unsigned cast keeps bytes above 127 from
// counting as negative and being trimmed.
std::string_view trimmed(std::string_view text) {
  while (!text.empty() && static_cast<unsigned char>(text.front()) <= ' ') text.remove_prefix(1);
  while (!text.empty() && static_cast<unsigned char>(text.back()) <= ' ') text.remove_suffix(1);
  return text;
}

}  // namespace

int32_t settleWarmUp(int32_t preFetchBar, const std::vector<std::string>& parameterTexts) {
  if (preFetchBar != 0) return preFetchBar;
  std::optional<double> largest;
  for (const std::string& text : parameterTexts) {
    for (std::string_view piece : util::splitCommaList(text)) {
      double value = 0;
      std::string_view number = trimmed(piece);
      // A sign of its own, as decimal numbers are read elsewhere: "+5", not "+-5".
      if (number.size() > 1 && number[0] == '+' && number[1] != '+' && number[1] != '-') number.remove_prefix(1);
      try {
        value = util::parseDouble(number);
      } catch (const std::exception&) {
        throw util::InvalidRequestError("preFetchBar is 0 and the parameter value " + util::quoted(piece) +
                                        " is not a number to take the warm-up from");
      }
      // An optional rather than a starting 0 lets negative values win: "-3,-1" gives -1.
      if (!largest || value > *largest) largest = value;
    }
  }
  if (!largest) {
    throw util::InvalidRequestError("preFetchBar is 0 and there is no strategy parameter to take the warm-up from");
  }
  // Truncated before the range check, so 2147483647.5 still fits.
  const double bars = std::trunc(*largest);
  // Stated as "not inside" so that a NaN would be refused too; casting an out-of-range double to
  // int32_t is undefined.
  if (!(bars >= std::numeric_limits<int32_t>::min() && bars <= std::numeric_limits<int32_t>::max())) {
    throw util::InvalidRequestError("preFetchBar is 0 and the largest parameter value " + util::doubleToText(*largest) +
                                    " is beyond the 32-bit range of a warm-up bar count");
  }
  return static_cast<int32_t>(bars);
}

}  // namespace wren::quarry::web::controller
