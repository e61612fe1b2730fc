#include "web/json/json.h"

#include <cmath>
#include <limits>

#include "util/number_text.h"

namespace wren::quarry::web::json {
namespace {

constexpr const char* kNaN = "NaN";
constexpr const char* kInfinity = "Infinity";
constexpr const char* kMinusInfinity = "-Infinity";

std::optional<double> nonFiniteFromText(const std::string& text) {
  if (text == kNaN) return std::numeric_limits<double>::quiet_NaN();
  if (text == kInfinity) return std::numeric_limits<double>::infinity();
  if (text == kMinusInfinity) return -std::numeric_limits<double>::infinity();
  return std::nullopt;
}

[[noreturn]] void wrongKind(const char* expected, const Json& value) {
  throw util::ParseError(std::string("expected ") + expected + ", got " + kindOf(value));
}

// A number text of a request record, strictly parsed; "" reads as 0.
template <class T, class Parse>
T fromText(const std::string& text, Parse parse) {
  if (text.empty()) return 0;
  try {
    return parse(text);
  } catch (const std::invalid_argument& e) {
    throw util::ParseError(e.what());
  } catch (const std::out_of_range& e) {
    throw util::ParseError(e.what());
  }
}

template <class T>
T readInteger(const Json& value, Numbers mode, T (*parse)(std::string_view)) {
  if (value.is_null()) return 0;
  if (value.is_number_unsigned()) {
    const auto v = value.get<uint64_t>();
    if (v > static_cast<uint64_t>(std::numeric_limits<T>::max())) {
      throw util::ParseError("number " + value.dump() + " does not fit " + std::to_string(sizeof(T) * 8) + " bits");
    }
    return static_cast<T>(v);
  }
  if (value.is_number_integer()) {
    const auto v = value.get<int64_t>();
    if (v < std::numeric_limits<T>::min() || v > std::numeric_limits<T>::max()) {
      throw util::ParseError("number " + value.dump() + " does not fit " + std::to_string(sizeof(T) * 8) + " bits");
    }
    return static_cast<T>(v);
  }
  if (value.is_number_float()) {
    const double v = value.get<double>();
    // Within the range a double holds integers exactly: compare as doubles.
    if (std::trunc(v) != v || v < static_cast<double>(std::numeric_limits<T>::min()) ||
        v >= -static_cast<double>(std::numeric_limits<T>::min())) {
      throw util::ParseError("number " + value.dump() + " is not a " + std::to_string(sizeof(T) * 8) + "-bit integer");
    }
    return static_cast<T>(v);
  }
  if (mode == Numbers::kFromText && value.is_string()) {
    return fromText<T>(value.get_ref<const std::string&>(), parse);
  }
  wrongKind("an integer", value);
}

}  // namespace

FieldParseError::FieldParseError(const std::string& record, std::string path, std::string problem)
    : util::ParseError(record + "." + path + ": " + problem), path_(std::move(path)), problem_(std::move(problem)) {}

std::string toText(const Json& value) { return value.dump(-1, ' ', false, Json::error_handler_t::replace); }

Json parse(std::string_view text, std::string_view what) {
  try {
    return Json::parse(text.begin(), text.end());
  } catch (const Json::parse_error& e) {
    throw util::ParseError(std::string(what) + ": not valid JSON: " + e.what());
  }
}

std::string kindOf(const Json& value) {
  switch (value.type()) {
    case Json::value_t::null: return "null";
    case Json::value_t::object: return "an object";
    case Json::value_t::array: return "a list";
    case Json::value_t::string: return "the text " + value.dump(-1, ' ', false, Json::error_handler_t::replace);
    case Json::value_t::boolean: return value.get<bool>() ? "true" : "false";
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned:
    case Json::value_t::number_float: return "the number " + value.dump();
    default: return "an unknown value";
  }
}

void requireObject(const Json& value, std::string_view record) {
  if (!value.is_object()) throw util::ParseError(std::string(record) + ": expected a JSON object, got " + kindOf(value));
}

Json number(double value) {
  if (std::isnan(value)) return kNaN;
  if (std::isinf(value)) return value > 0 ? kInfinity : kMinusInfinity;
  return value;
}

Json text(const std::optional<std::string>& value) { return value ? Json(*value) : Json(nullptr); }

Json texts(const std::optional<std::vector<std::string>>& values) {
  if (!values) return nullptr;
  Json out = Json::array();
  for (const std::string& v : *values) out.push_back(v);
  return out;
}

Json textMap(const std::optional<TextMap>& values) {
  if (!values) return nullptr;
  Json out = Json::object();
  for (const auto& [key, value] : *values) out[key] = value;
  return out;
}

Json numbers(const std::optional<std::vector<double>>& values) {
  if (!values) return nullptr;
  Json out = Json::array();
  for (double v : *values) out.push_back(number(v));
  return out;
}

double readDouble(const Json& value, Numbers mode) {
  if (value.is_number()) return value.get<double>();
  if (value.is_null()) return 0;
  if (value.is_string()) {
    const std::string& s = value.get_ref<const std::string&>();
    if (auto special = nonFiniteFromText(s)) return *special;
    if (mode == Numbers::kFromText) return fromText<double>(s, util::parseDouble);
  }
  wrongKind("a number", value);
}

int32_t readInt32(const Json& value, Numbers mode) { return readInteger<int32_t>(value, mode, util::parseInt32); }
int64_t readInt64(const Json& value, Numbers mode) { return readInteger<int64_t>(value, mode, util::parseInt64); }

bool readBool(const Json& value) {
  if (value.is_boolean()) return value.get<bool>();
  if (value.is_null()) return false;
  wrongKind("true or false", value);
}

std::optional<std::string> readText(const Json& value) {
  if (value.is_null()) return std::nullopt;
  if (!value.is_string()) wrongKind("a text", value);
  return value.get<std::string>();
}

std::optional<std::vector<std::string>> readTexts(const Json& value) {
  if (value.is_null()) return std::nullopt;
  if (!value.is_array()) wrongKind("a list of texts", value);
  std::vector<std::string> out;
  out.reserve(value.size());
  for (const Json& item : value) {
    if (!item.is_string()) wrongKind("a list of texts", item);
    out.push_back(item.get<std::string>());
  }
  return out;
}

std::optional<TextMap> readTextMap(const Json& value) {
  if (value.is_null()) return std::nullopt;
  if (!value.is_object()) wrongKind("a map of texts", value);
  TextMap out;
  for (const auto& item : value.items()) {
    if (!item.value().is_string()) {
      throw util::ParseError("expected a text for \"" + item.key() + "\", got " + kindOf(item.value()));
    }
    out[item.key()] = item.value().get<std::string>();
  }
  return out;
}

std::optional<std::vector<double>> readNumbers(const Json& value) {
  if (value.is_null()) return std::nullopt;
  if (!value.is_array()) wrongKind("a list of numbers", value);
  std::vector<double> out;
  out.reserve(value.size());
  for (const Json& item : value) out.push_back(readDouble(item, Numbers::kStrict));
  return out;
}

}  // namespace wren::quarry::web::json
