#include "web/service/backtest/parameter_grid.h"

#include "util/errors.h"

namespace wren::quarry::web::service::backtest {
namespace {

std::vector<std::string> valuesOf(const std::string& name, const std::string& text) {
  if (name.find(',') != std::string::npos) {
    throw util::InvalidRequestError("A strategy parameter name must not hold a comma: '" + name + "'");
  }
  std::vector<std::string> values;
  size_t from = 0;
  for (;;) {
    const size_t comma = text.find(',', from);
    values.push_back(text.substr(from, comma == std::string::npos ? std::string::npos : comma - from));
    if (comma == std::string::npos) break;
    from = comma + 1;
  }
  while (!values.empty() && values.back().empty()) values.pop_back();  // a trailing comma adds nothing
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

}  // namespace

std::vector<Combination> expandGrid(const json::TextMap& indicatorParam) {
  if (indicatorParam.empty()) return {};
  std::vector<std::vector<std::string>> values;
  values.reserve(indicatorParam.size());
  for (const auto& [name, text] : indicatorParam) values.push_back(valuesOf(name, text));

  std::vector<Combination> combinations(1);
  size_t p = 0;
  for (const auto& parameter : indicatorParam) {
    const std::string& name = parameter.first;
    std::vector<Combination> grown;
    grown.reserve(combinations.size() * values[p].size());
    for (const Combination& prefix : combinations) {
      for (const std::string& value : values[p]) {
        Combination next = prefix;
        next.put(name, value);
        grown.push_back(std::move(next));
      }
    }
    combinations = std::move(grown);
    ++p;
  }
  return combinations;
}

std::string runLabel(const Combination& combination) {
  std::string label;
  for (const auto& [name, value] : combination) {
    if (!label.empty()) label += '_';
    label += name + "=" + value;
  }
  return label;
}

std::string combinationText(const Combination& combination) {
  std::string text = "{";
  bool first = true;
  for (const auto& [name, value] : combination) {
    if (!first) text += ", ";
    first = false;
    text += name + "=" + value;
  }
  return text + "}";
}

core::bot::Params toParams(const Combination& combination) {
  return core::bot::Params(combination.begin(), combination.end());
}

}  // namespace wren::quarry::web::service::backtest
