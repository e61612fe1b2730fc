/*
 * Splits each parameter's text into its candidate values, checks that the product of the list
 * sizes stays within the limit, and then works out combinations by index from those lists. The
 * constructor does all the checking, so a finished grid has at least one value in each list, which
 * at() relies on when it divides by the list sizes. The free functions at the end turn one
 * combination into a label, a log text or a parameter map.
 */
#include "web/service/backtest/parameter_grid.h"

#include <stdexcept>

#include "util/errors.h"
#include "util/text.h"

namespace wren::quarry::web::service::backtest {
namespace {

std::vector<std::string> valuesOf(const std::string& name, const std::string& text) {
  if (name.find(',') != std::string::npos) {
    throw util::InvalidRequestError("A strategy parameter name must not hold a comma: '" + name + "'");
  }
  // A trailing comma adds nothing.
  const std::vector<std::string_view> pieces = util::splitCommaList(text);
  // The pieces are only views, so they are copied into strings that the grid can keep after the
  // request's text is gone.
  std::vector<std::string> values(pieces.begin(), pieces.end());
  if (values.empty()) {
    throw util::InvalidRequestError("The strategy parameter '" + name + "' has no value: '" + text + "'");
  }
  for (const std::string& value : values) {
    if (value.empty()) {
      throw util::InvalidRequestError("The strategy parameter '" + name + "' has an empty value: '" + text + "'");
    }
  }
  return values;
}

// The decimal text of `digits` (no leading zero) times `factor` (above 0):
// the exact size of a grid that may be too large for any integer type.
std::string timesDecimal(const std::string& digits, size_t factor) {
  std::string product;
  unsigned __int128 carry = 0;
  for (auto d = digits.rbegin(); d != digits.rend(); ++d) {
    // Long multiplication from the last digit. "12" times 15: 2 * 15 = 30 writes 0 and carries 3,
    // then 1 * 15 + 3 = 18 writes 8 and carries 1, and the loop below writes that 1, giving "180".
    carry += static_cast<unsigned __int128>(*d - '0') * factor;
    product.insert(product.begin(), static_cast<char>('0' + static_cast<int>(carry % 10)));
    carry /= 10;
  }
  for (; carry > 0; carry /= 10) product.insert(product.begin(), static_cast<char>('0' + static_cast<int>(carry % 10)));
  return product;
}

}  // namespace

ParameterGrid::ParameterGrid(const json::TextMap& indicatorParam, size_t limit) {
  // Leaves size_ at 0. Without this return the empty product would be 1, a grid of one empty
  // combination.
  if (indicatorParam.empty()) return;
  for (const auto& [name, text] : indicatorParam) {
    names_.push_back(name);
    values_.push_back(valuesOf(name, text));
  }
  // Counted without overflow: the product stops growing once past the limit,
  // and only a refusal spells out the exact count.
  size_t count = 1;
  bool beyond = false;
  for (const auto& values : values_) {
    // The overflow test comes first because a wrapped count could look small. No list is empty, so
    // the count never shrinks and stopping early is right. With a limit of 1000000, lists of 1000,
    // 1000 and 2 values pass at 1000000 and are refused at 2000000.
    if (__builtin_mul_overflow(count, values.size(), &count) || count > limit) {
      beyond = true;
      break;
    }
  }
  if (beyond) {
    std::string exact = "1";
    for (const auto& values : values_) exact = timesDecimal(exact, values.size());
    throw util::InvalidRequestError("The strategy parameters make " + exact + " combinations, more than the " +
                                    std::to_string(limit) + " one back-test may run");
  }
  size_ = count;
}

Combination ParameterGrid::at(size_t index) const {
  if (index >= size_) {
    throw std::out_of_range("Combination " + std::to_string(index) + " of a grid of " + std::to_string(size_));
  }
  // The index in mixed radix, the last parameter the fastest digit.
  std::vector<size_t> picked(values_.size());
  // With lists of 2 and 3 values, index 4 gives 4 % 3 = 1 for the last parameter, then 4 / 3 = 1
  // and 1 % 2 = 1 for the first: the second value of both.
  for (size_t p = values_.size(); p-- > 0;) {
    picked[p] = index % values_[p].size();
    index /= values_[p].size();
  }
  Combination combination;
  // A second pass, since the digits were found last parameter first but the pairs must go in by
  // the names' order.
  for (size_t p = 0; p < values_.size(); ++p) combination.put(names_[p], values_[p][picked[p]]);
  return combination;
}

std::vector<Combination> ParameterGrid::all() const {
  std::vector<Combination> combinations;
  combinations.reserve(size_);
  for (size_t i = 0; i < size_; ++i) combinations.push_back(at(i));
  return combinations;
}

std::vector<Combination> expandGrid(const json::TextMap& indicatorParam) { return ParameterGrid(indicatorParam).all(); }

std::string runLabel(const Combination& combination) { return util::joinNameValues(combination, "_"); }

std::string combinationText(const Combination& combination) {
  return "{" + util::joinNameValues(combination, ", ") + "}";
}

core::bot::Params toParams(const Combination& combination) {
  return core::bot::Params(combination.begin(), combination.end());
}

}  // namespace wren::quarry::web::service::backtest
