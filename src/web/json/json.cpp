/*
 * Parses JSON text with simdjson, converts the parsed values to C++ types, and turns C++ values
 * into JSON through nlohmann-json. Text enters whole through parse, as the elements of one list
 * through forEachListElement and parseListElement, or line by line through LineReader; the read
 * functions then take one value each and throw util::ParseError saying what was expected and what
 * was found. A parsed value lives inside its parser, so it must be used before that parser parses
 * again or is destroyed. parse also sets a thread-local flag that the number readers consult for
 * integers no double can hold.
 */
#include "web/json/json.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <memory>
#include <optional>

#include "util/number_text.h"
#include "util/quoted_text.h"

namespace wren::quarry::web::json {
namespace {

// JSON has no literal for these three, so number writes them as texts and nonFiniteFromText reads
// them back. Both sides share the constants; with a changed spelling, texts written earlier would
// no longer read as numbers.
constexpr const char* kNaN = "NaN";
constexpr const char* kInfinity = "Infinity";
constexpr const char* kMinusInfinity = "-Infinity";

// The match is exact, case included: "nan" gives nullopt and is left to the caller, which may
// still try it as a number text.
std::optional<double> nonFiniteFromText(std::string_view text) {
  if (text == kNaN) return std::numeric_limits<double>::quiet_NaN();
  if (text == kInfinity) return std::numeric_limits<double>::infinity();
  if (text == kMinusInfinity) return -std::numeric_limits<double>::infinity();
  return std::nullopt;
}

[[noreturn]] void wrongKind(const char* expected, Value value) {
  throw util::ParseError(std::string("expected ") + expected + ", got " + kindOf(value));
}

// A number text of a request record, strictly parsed; "" reads as 0.
template <class T, class Parse>
T fromText(std::string_view text, Parse parse) {
  if (text.empty()) return 0;
  return parse(text);  // the parsers throw util::ParseError themselves
}

// Takes a size from sizeof, so 4 becomes "32" and 8 becomes "64" in the messages.
std::string bitsText(size_t bytes) { return std::to_string(bytes * 8); }

[[noreturn]] void outOfRange(Value value, size_t bytes) {
  throw util::ParseError(kindOf(value) + " is out of range for a " + bitsText(bytes) + "-bit integer");
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// An integer text (optional "-", digits) that neither int64 nor uint64 holds.
bool beyondSixtyFourBits(std::string_view token) {
  // The caller never passes a lone "-" or an empty token, so front() is valid here.
  const bool negative = token.front() == '-';
  std::string_view digits = token.substr(negative ? 1 : 0);
  if (digits.size() > 1 && digits.front() == '0') return false;  // not JSON anyway: leave it to the parser
  constexpr std::string_view kLargestNegative = "9223372036854775808";
  constexpr std::string_view kLargestPositive = "18446744073709551615";
  const std::string_view limit = negative ? kLargestNegative : kLargestPositive;
  // At equal length and without leading zeros, comparing the digits as text orders them as
  // numbers. 18446744073709551616 has 20 digits like the limit and sorts after it, so it is
  // beyond; -9223372036854775808 equals its limit and still fits.
  return digits.size() > limit.size() || (digits.size() == limit.size() && digits > limit);
}

// simdjson refuses an integer beyond 64 bits as a whole document. JSON has no
// such limit, so such integers (outside strings) are given a fraction, which
// makes them doubles: a double field reads their value, an integer field
// refuses them as out of range naming its key, and an unknown key ignores
// them. Integers beyond even a double's range stand as the largest double
// and set `beyondDoubles`; such a text's values of that size are refused by
// every number field. Nullopt when there is nothing to widen.
std::optional<std::string> widenHugeIntegers(std::string_view text, bool& beyondDoubles) {
  std::string out;
  bool changed = false;
  // Everything before `copied` is already in `out`. Text is copied only when a number is replaced,
  // so a text with nothing to widen costs a scan and no copy.
  size_t copied = 0;
  size_t i = 0;
  while (i < text.size()) {
    const char c = text[i];
    if (c == '"') {  // skip the string, escapes included
      for (++i; i < text.size() && text[i] != '"'; ++i) {
        // Stepping over the escaped character keeps \" from ending the string early, which would
        // expose digits inside a text to widening.
        if (text[i] == '\\') ++i;
      }
      ++i;
      continue;
    }
    if (c != '-' && !isDigit(c)) {
      ++i;
      continue;
    }
    size_t end = i + 1;
    while (end < text.size() && isDigit(text[end])) ++end;
    // Only digits with no fraction or exponent after them count: 1e30 is already a double to
    // simdjson and stays as written.
    const bool integer = end == text.size() || (text[end] != '.' && text[end] != 'e' && text[end] != 'E');
    const std::string_view token = text.substr(i, end - i);
    if (integer && token != "-" && beyondSixtyFourBits(token)) {
      out.append(text.substr(copied, i - copied));
      // The token holds just an optional sign and digits, so the conversion meets no decimal
      // point. 1 followed by 30 zeros is finite and gets ".0"; 1 followed by 400 zeros becomes
      // infinity and takes the branch with the largest double.
      const double value = std::strtod(std::string(token).c_str(), nullptr);
      if (std::isfinite(value)) {
        out.append(token);
        out.append(".0");
      } else {
        out.append(value < 0 ? "-1.7976931348623157e308" : "1.7976931348623157e308");
        beyondDoubles = true;
      }
      copied = end;
      changed = true;
    }
    // Skip the rest of a number (fraction, exponent) as it stands.
    while (end < text.size() && (isDigit(text[end]) || text[end] == '.' || text[end] == 'e' || text[end] == 'E' ||
                                 text[end] == '+' || text[end] == '-')) {
      ++end;
    }
    i = end;
  }
  if (!changed) return std::nullopt;
  // Adds what follows the last replaced number; without it the text would be cut off there.
  out.append(text.substr(copied));
  return out;
}

// True while the values of a text that held integers beyond a double's range
// are read (on the thread that parsed it): the largest double then stands
// for such an integer.
thread_local bool tLargestDoubleIsBeyondRange = false;

bool standsBeyondDoubles(double v) {
  // The exact comparison works because the literal widenHugeIntegers writes parses to precisely
  // the largest double, with either sign.
  return tLargestDoubleIsBeyondRange && std::fabs(v) == std::numeric_limits<double>::max();
}

// Reads every number form simdjson reports, provided the value is whole and fits T: 5 and 5.0 both
// give 5, while 5.5 is refused. null reads as 0 in both modes; a text is passed to `parse` only
// under kFromText.
template <class T>
T readInteger(Value value, Numbers mode, T (*parse)(std::string_view)) {
  using simdjson::dom::element_type;
  switch (value.type()) {
    case element_type::NULL_VALUE:
      return 0;
    case element_type::UINT64: {
      const uint64_t v = value.get_uint64().value_unsafe();
      // The limit is cast to unsigned so that both sides of the comparison have the same
      // signedness.
      if (v > static_cast<uint64_t>(std::numeric_limits<T>::max())) outOfRange(value, sizeof(T));
      return static_cast<T>(v);
    }
    case element_type::INT64: {
      const int64_t v = value.get_int64().value_unsafe();
      if (v < std::numeric_limits<T>::min() || v > std::numeric_limits<T>::max()) outOfRange(value, sizeof(T));
      return static_cast<T>(v);
    }
    // The upper bound is written as minus the minimum, a power of two that a double holds exactly.
    // For int64_t the maximum itself would round up to 2^63 and let that value through to a cast
    // whose result is undefined. For int32_t, 2147483647.5 passes the range check and is then
    // refused as not whole.
    case element_type::DOUBLE: {
      const double v = value.get_double().value_unsafe();
      // Within the range a double holds integers exactly: compare as doubles.
      if (v < static_cast<double>(std::numeric_limits<T>::min()) ||
          v >= -static_cast<double>(std::numeric_limits<T>::min())) {
        outOfRange(value, sizeof(T));
      }
      if (std::trunc(v) != v) {
        throw util::ParseError(kindOf(value) + " is not a " + bitsText(sizeof(T)) + "-bit integer");
      }
      return static_cast<T>(v);
    }
    case element_type::STRING:
      if (mode == Numbers::kFromText) return fromText<T>(value.get_string().value_unsafe(), parse);
      break;
    default:
      break;
  }
  wrongKind("an integer", value);
}

}  // namespace

// The base is initialised first, so the full message is built from `path` and `problem` before
// they are moved into the members.
FieldParseError::FieldParseError(const std::string& record, std::string path, std::string problem)
    : util::ParseError(record + "." + path + ": " + problem), path_(std::move(path)), problem_(std::move(problem)) {}

// Writes compact text with non-ASCII characters unescaped. Bytes that are not valid UTF-8 become
// the replacement character; the library's default handler would throw on them.
std::string toText(const Json& value) { return value.dump(-1, ' ', false, Json::error_handler_t::replace); }

namespace {

// Appends to the last piece, starting a new one once it holds about 1 MiB.
class PiecesAdapter final : public nlohmann::detail::output_adapter_protocol<char> {
 public:
  // Keeps a reference to the caller's vector, which must outlive the adapter and any writer using
  // it.
  explicit PiecesAdapter(std::vector<std::string>& pieces) : pieces_(pieces) {}

  void write_character(char c) override { room(1).push_back(c); }
  void write_characters(const char* s, std::size_t length) override {
    while (length > 0) {
      // Asking room for one byte guarantees that the piece is not full, so n is at least 1 and the
      // loop advances. A run of characters may be split between pieces, even inside a multi-byte
      // character; only the pieces joined in order are the JSON text.
      std::string& piece = room(1);
      const size_t n = std::min(length, kPieceBytes - piece.size());
      piece.append(s, n);
      s += n;
      length -= n;
    }
  }

 private:
  // Large enough to get a mapping of its own (util/allocator.h), which goes
  // back to the system once the piece is freed; only the written part of
  // the last piece is ever touched.
  static constexpr size_t kPieceBytes = size_t{4} << 20;

  // Returns a piece with space for `bytes` more, up to 4 MiB in all. The full capacity is reserved
  // at once, so appending never reallocates or copies what is written. The reference holds only
  // until the next piece is added, since the vector may then move its strings.
  std::string& room(size_t bytes) {
    if (pieces_.empty() || pieces_.back().size() + bytes > kPieceBytes) {
      pieces_.emplace_back();
      pieces_.back().reserve(kPieceBytes);
    }
    return pieces_.back();
  }

  std::vector<std::string>& pieces_;
};

}  // namespace

// serializer_ is built from out_, so out_ has to be initialised first, which the order of
// declaration in the class decides. The same holds for the constructor below.
TextWriter::TextWriter(std::string& out)
    : out_(nlohmann::detail::output_adapter<char>(out)), serializer_(out_, ' ', Json::error_handler_t::replace) {}

TextWriter::TextWriter(std::vector<std::string>& pieces)
    : out_(std::make_shared<PiecesAdapter>(pieces)), serializer_(out_, ' ', Json::error_handler_t::replace) {}

// Writes each element straight to the writer instead of building a Json array first, which matters
// for long series. An absent list becomes null, an empty one []; non-finite elements go out as
// their texts.
void writeNumbers(const std::optional<std::vector<double>>& values, TextWriter& out) {
  if (!values) {
    out.raw("null");
    return;
  }
  out.raw("[");
  for (size_t i = 0; i < values->size(); ++i) {
    if (i > 0) out.raw(",");
    out.value(number((*values)[i]));
  }
  out.raw("]");
}

// Values passed to `use` belong to the local parser and must not be kept after it returns; copy
// what is needed.
void parse(std::string_view text, std::string_view what, const std::function<void(Value)>& use) {
  simdjson::dom::parser parser;
  Value root;
  simdjson::error_code error = parser.parse(text.data(), text.size(), true).get(root);
  std::optional<std::string> widened;
  bool beyondDoubles = false;
  // The text is scanned for huge integers only after simdjson has refused a number, so ordinary
  // texts pay nothing. If there is nothing to widen, the first error stands; a number malformed in
  // another way still fails the second parse.
  if (error == simdjson::NUMBER_ERROR && (widened = widenHugeIntegers(text, beyondDoubles))) {
    error = parser.parse(widened->data(), widened->size(), true).get(root);
  }
  if (error != simdjson::SUCCESS) {
    throw util::ParseError(std::string(what) + ": not valid JSON: " + simdjson::error_message(error));
  }
  // Restored however `use` ends, and for a parse nested in another's use.
  struct Restore {
    // Holds the flag as it was before this call, so it must be captured before the assignment
    // below.
    bool before;
    ~Restore() { tLargestDoubleIsBeyondRange = before; }
  } restore{tLargestDoubleIsBeyondRange};
  tLargestDoubleIsBeyondRange = beyondDoubles;
  use(root);
}

// Splits a list without parsing it whole, so that a caller can parse and drop one element at a
// time. For [1,{"a":[2,3]},"x,]"] `use` gets three elements, indexes 0 to 2. Elements are views
// into `text`, with any blanks around them. `use` has already run for the earlier elements when a
// later fault in the text throws.
void forEachListElement(std::string_view text, std::string_view what,
                        const std::function<void(std::string_view, size_t)>& use) {
  const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
  const auto fail = [&](const std::string& problem) {
    throw util::ParseError(std::string(what) + ": not valid JSON: " + problem);
  };
  size_t at = 0;
  while (at < text.size() && blank(text[at])) ++at;
  if (at == text.size() || text[at] != '[') fail("expected a list");
  ++at;
  size_t probe = at;
  while (probe < text.size() && blank(text[probe])) ++probe;
  // Only a list whose first non-blank character is "]" is empty. In [1,] the comma opens another
  // element, and `use` gets an empty text at index 1, which parseListElement refuses.
  bool open = probe == text.size() || text[probe] != ']';
  if (!open) at = probe + 1;
  for (size_t index = 0; open; ++index) {
    // The element ends at the first "," or "]" outside every string, list
    // and object it opened; the parser checks what lies between.
    const size_t begin = at;
    int depth = 0;
    bool inText = false;
    for (; at < text.size(); ++at) {
      const char c = text[at];
      if (inText) {
        if (c == '\\') {
          // An escape as the last character moves `at` past the end, which is why the check after
          // the loop uses >=.
          ++at;
        } else if (c == '"') {
          inText = false;
        }
      } else if (c == '"') {
        inText = true;
      } else if (c == '{' || c == '[') {
        ++depth;
      } else if (c == '}' || c == ']') {
        // Braces and brackets share one depth count, so a mismatch such as {] inside an element is
        // not noticed here and is left to the parser of that element.
        if (depth == 0) break;
        --depth;
      } else if (c == ',' && depth == 0) {
        break;
      }
    }
    if (at >= text.size()) fail("the list has no end");
    use(text.substr(begin, at - begin), index);
    if (text[at] == '}') fail("\"}\" where the list should go on or end");
    open = text[at] == ',';
    ++at;
  }
  while (at < text.size() && blank(text[at])) ++at;
  if (at != text.size()) fail("text after the end of the list");
}

// The result stays valid only until `parser` is used again. Reusing one parser over a list saves
// allocating its buffers for each element.
Value parseListElement(simdjson::dom::parser& parser, std::string_view element, std::string_view what, size_t index) {
  Value root;
  const simdjson::error_code error = parser.parse(element.data(), element.size(), true).get(root);
  if (error != simdjson::SUCCESS) {
    throw util::ParseError(std::string(what) + " [" + std::to_string(index) +
                           "]: not valid JSON: " + simdjson::error_message(error));
  }
  return root;
}

// length_ is read from text_, not from the emptied parameter, so text_ must be declared before it.
LineReader::LineReader(std::string text) : text_(std::move(text)), length_(text_.size()) {}

void LineReader::forEach(std::string_view what, const std::function<void(Value, size_t)>& use) {
  forEach(what, [&use](Value root, size_t line, std::string_view) { use(root, line); });
}

void LineReader::forEach(std::string_view what, const std::function<void(Value, size_t, std::string_view)>& use) {
  simdjson::dom::parser parser;
  // One parser serves all lines, so each value is valid only during its own call of `use`.
  forEachText([&](std::string_view text, size_t line) { use(parse(parser, what, text, line), line, text); });
}

void LineReader::forEachText(const std::function<void(std::string_view text, size_t line)>& use) const {
  size_t begin = 0;
  size_t line = 0;
  while (begin < length_) {
    size_t end = text_.find('\n', begin);
    if (end == std::string::npos || end > length_) end = length_;
    use(std::string_view(text_.data() + begin, end - begin), ++line);
    begin = end + 1;
  }
}

Value LineReader::parse(simdjson::dom::parser& parser, std::string_view what, std::string_view text,
                        size_t line) const {
  // A line is parsed in place, where the next lines give simdjson the room
  // it reads past a document's end; the last lines are copied for it.
  const bool roomAfter = text.data() + text.size() + simdjson::SIMDJSON_PADDING <= text_.data() + text_.size();
  Value root;
  const simdjson::error_code error = parser.parse(text.data(), text.size(), !roomAfter).get(root);
  if (error != simdjson::SUCCESS) {
    throw util::ParseError(std::string(what) + " line " + std::to_string(line) +
                           ": not valid JSON: " + simdjson::error_message(error));
  }
  return root;
}

std::string kindOf(Value value) {
  using simdjson::dom::element_type;
  switch (value.type()) {
    case element_type::NULL_VALUE:
      return "null";
    case element_type::OBJECT:
      return "an object";
    case element_type::ARRAY:
      return "a list";
    case element_type::STRING:
      return "the text " + util::quoted(value.get_string().value_unsafe());
    case element_type::BOOL:
      return value.get_bool().value_unsafe() ? "true" : "false";
    case element_type::INT64:
    case element_type::UINT64:
    case element_type::DOUBLE:
      // Without this check a message would quote the largest double, a number the reader would not
      // find in their text.
      if (standsBeyondDoubles(value.get_double().value_unsafe())) return "an integer beyond the range of a double";
      return "the number " + simdjson::minify(value);
  }
  return "an unknown value";
}

simdjson::dom::object requireObject(Value value, std::string_view record) {
  simdjson::dom::object object;
  if (value.get_object().get(object) != simdjson::SUCCESS) {
    throw util::ParseError(std::string(record) + ": expected a JSON object, got " + kindOf(value));
  }
  return object;
}

// Left as they are, non-finite values would be dumped by nlohmann-json as null, which readDouble
// turns into 0.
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

// Keys keep the order of the map, because Json is the ordered variant.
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

// Integers are accepted and converted, so those above 2^53 may be rounded. The three non-finite
// texts are read in both modes, other texts only under kFromText; "" therefore gives 0 there and
// is an error under kStrict.
double readDouble(Value value, Numbers mode) {
  double number;
  if (value.get_double().get(number) == simdjson::SUCCESS) {
    if (standsBeyondDoubles(number)) throw util::ParseError(kindOf(value) + " is out of range for a double");
    return number;
  }
  if (value.is_null()) return 0;
  std::string_view s;
  if (value.get_string().get(s) == simdjson::SUCCESS) {
    if (auto special = nonFiniteFromText(s)) return *special;
    if (mode == Numbers::kFromText) return fromText<double>(s, util::parseDouble);
  }
  wrongKind("a number", value);
}

int32_t readInt32(Value value, Numbers mode) { return readInteger<int32_t>(value, mode, util::parseInt32); }
int64_t readInt64(Value value, Numbers mode) { return readInteger<int64_t>(value, mode, util::parseInt64); }

bool readBool(Value value) {
  bool b;
  if (value.get_bool().get(b) == simdjson::SUCCESS) return b;
  if (value.is_null()) return false;
  wrongKind("true or false", value);
}

// null means absent and stays distinct from "". The characters are copied because the view points
// into the parser's buffer.
std::optional<std::string> readText(Value value) {
  if (value.is_null()) return std::nullopt;
  std::string_view s;
  if (value.get_string().get(s) != simdjson::SUCCESS) wrongKind("a text", value);
  return std::string(s);
}

std::optional<std::vector<std::string>> readTexts(Value value) {
  if (value.is_null()) return std::nullopt;
  simdjson::dom::array items;
  if (value.get_array().get(items) != simdjson::SUCCESS) wrongKind("a list of texts", value);
  std::vector<std::string> out;
  out.reserve(items.size());
  for (const Value item : items) {
    std::string_view s;
    // A null inside the list is refused, although null for the whole list means absent.
    if (item.get_string().get(s) != simdjson::SUCCESS) wrongKind("a list of texts", item);
    out.emplace_back(s);
  }
  return out;
}

std::optional<TextMap> readTextMap(Value value) {
  if (value.is_null()) return std::nullopt;
  simdjson::dom::object object;
  if (value.get_object().get(object) != simdjson::SUCCESS) wrongKind("a map of texts", value);
  TextMap out;
  out.reserve(object.size());
  for (const simdjson::dom::key_value_pair item : object) {
    std::string_view s;
    if (item.value.get_string().get(s) != simdjson::SUCCESS) {
      // Names the key, since a message about the map alone would not show which entry is wrong.
      throw util::ParseError("expected a text for " + util::quoted(item.key) + ", got " + kindOf(item.value));
    }
    out.put(std::string(item.key), std::string(s));
  }
  return out;
}

std::optional<std::vector<double>> readNumbers(Value value) {
  if (value.is_null()) return std::nullopt;
  simdjson::dom::array items;
  if (value.get_array().get(items) != simdjson::SUCCESS) wrongKind("a list of numbers", value);
  std::vector<double> out;
  out.reserve(items.size());
  // Elements follow readDouble's strict rules: [1,null,"NaN"] gives 1, 0 and not-a-number, while
  // "1.5" as a text is refused.
  for (const Value item : items) out.push_back(readDouble(item, Numbers::kStrict));
  return out;
}

}  // namespace wren::quarry::web::json
