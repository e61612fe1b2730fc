/*
 * Writes candle lists as day-file JSON and reads them back. Reading tries a hand-written scanner
 * first; if that gives up, its partial output is dropped and the same text goes through nlohmann's
 * SAX parser, which yields the records or throws an error naming the source. The writer and both
 * readers share one field enumeration, whose order is the written member order. The readers hold
 * only references and views into what parseDayFile was given or owns, so they must not outlive
 * that call.
 */
#include "core/data/exchange_candle.h"

#include <array>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <stdexcept>

#include <nlohmann/json.hpp>

#include "util/errors.h"
#include "util/quoted_text.h"

namespace wren::quarry::core::data {
namespace {

using series::Decimal;
using Json = nlohmann::json;

// The values index kNames and kDecimalMembers and are the bit positions in the presence masks, so
// a new member must go into both tables at the same place. kFieldCount has to follow the last real
// member; kNoField is neither an index nor a shift count.
enum Field : int {
  kOpenTime,
  kOpen,
  kHigh,
  kLow,
  kClose,
  kVolume,
  kCloseTime,
  kQuoteAssetVolume,
  kNumTrades,
  kTakerBuyBaseAssetVolume,
  kTakerBuyQuoteAssetVolume,
  kIgnore,
  kFieldCount,
  kNoField = -1,
};

constexpr std::array<std::string_view, kFieldCount> kNames = {"openTime",
                                                              "open",
                                                              "high",
                                                              "low",
                                                              "close",
                                                              "volume",
                                                              "closeTime",
                                                              "quoteAssetVolume",
                                                              "numTrades",
                                                              "takerBuyBaseAssetVolume",
                                                              "takerBuyQuoteAssetVolume",
                                                              "ignore"};

// Every member but "ignore" must be there.
constexpr uint32_t kRequired = ((1u << kFieldCount) - 1) & ~(1u << kIgnore);

// Exact, case-sensitive match; an unknown name gives kNoField, which callers must test before
// using the result.
Field fieldNamed(std::string_view name) {
  for (int i = 0; i < kFieldCount; ++i) {
    if (kNames[static_cast<size_t>(i)] == name) return static_cast<Field>(i);
  }
  return kNoField;
}

// Bad input, named after the file when its source is known.
[[noreturn]] void failDayFile(std::string_view source, const std::string& what) {
  if (source.empty()) throw util::ParseError("Cannot read a day file: " + what);
  throw util::ParseError("Cannot read day file " + std::string(source) + ": " + what);
}

// A SAX reader (nlohmann) straight into the records: no document is built,
// and every number arrives with its own text, so decimals stay exact.
class DayFileReader {
 public:
  DayFileReader(std::vector<ExchangeCandle>& out, std::string_view source) : out_(out), source_(source) {}

  bool null() {
    // Only "ignore" may be null, and the null counts as the member being present.
    if (depth_ == 2 && field_ == kIgnore) {
      current_.ignore.reset();
      return member(kIgnore);
    }
    return unexpected("null");
  }
  bool boolean(bool) { return unexpected("a boolean"); }
  bool string(Json::string_t&) { return unexpected("a text"); }
  bool binary(Json::binary_t&) { return unexpected("binary data"); }

  bool number_integer(Json::number_integer_t value) { return integer(value); }
  bool number_unsigned(Json::number_unsigned_t value) {
    // Non-negative integers arrive here, up to twice the int64 range. One such as
    // 9223372036854775808 is kept exactly for a decimal member by going through its text; for an
    // integer member decimal() refuses it.
    if (value > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) {
      return decimal(Decimal::fromText(std::to_string(value)));
    }
    return integer(static_cast<int64_t>(value));
  }
  bool number_float(Json::number_float_t, const Json::string_t& text) {
    // The rounded double is left unused because the text holds the exact digits. Integers too wide
    // for 64 bits come this way too. An integer member refuses even 1.0 or 1e3, whole though they
    // are.
    if (depth_ != 2 || isIntegerField(field_)) return unexpected("the number " + util::quoted(text));
    return decimal(Decimal::fromText(text));
  }

  bool start_object(std::size_t) {
    // The depth is 0 outside the list, 1 inside it and 2 inside a candle, so an object is accepted
    // only as a direct element of the list.
    if (depth_ != 1) return unexpected("an object");
    depth_ = 2;
    // Both resets keep the previous candle's values and presence bits from standing in for members
    // this one lacks.
    current_ = ExchangeCandle{};
    present_ = 0;
    return true;
  }
  bool key(Json::string_t& name) {
    // Remembered until the value event that follows, which carries no name of its own.
    field_ = fieldNamed(name);
    if (field_ == kNoField) fail("Unrecognized field " + util::quoted(name));
    return true;
  }
  bool end_object() {
    // With twelve fields and "ignore" as bit 11, kRequired is 0x7FF. The loop runs only on
    // failure, to name the first missing member in written order: without "close", bit 4 is clear.
    if ((present_ & kRequired) != kRequired) {
      for (int i = 0; i < kFieldCount; ++i) {
        if ((kRequired & (1u << i)) != 0 && (present_ & (1u << i)) == 0) {
          fail("Missing field \"" + std::string(kNames[static_cast<size_t>(i)]) + "\"");
        }
      }
    }
    // Appended only after the check, so that fail() still counts this candle as the current one.
    out_.push_back(current_);
    depth_ = 1;
    field_ = kNoField;
    return true;
  }
  bool start_array(std::size_t) {
    if (depth_ != 0 || started_) return unexpected("an array");
    depth_ = 1;
    started_ = true;
    return true;
  }
  bool end_array() {
    depth_ = 0;
    return true;
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& e) {
    // Throws instead of returning false, so the parser's error text reaches the caller together
    // with the source.
    failDayFile(source_, "not valid JSON: " + util::quoted(e.what()));
  }

  bool complete() const { return started_ && depth_ == 0; }

 private:
  static bool isIntegerField(Field f) { return f == kOpenTime || f == kCloseTime || f == kNumTrades; }

  // The index is zero-based: out_ holds just the finished candles, so its size is the position of
  // the one being read.
  [[noreturn]] void fail(const std::string& what) const {
    failDayFile(source_, what + " in candle " + std::to_string(out_.size()));
  }
  // Never returns normally. The bool result merely lets the SAX callbacks, which must return one,
  // pass the call straight on.
  bool unexpected(const std::string& what) const {
    if (depth_ == 2) fail("Unexpected " + what + " for \"" + std::string(kNames[static_cast<size_t>(field_)]) + "\"");
    fail("Unexpected " + what + " where a candle list was expected");
  }
  // A repeated member is no error: its bit is set again and the last value stands, just as in the
  // plain reader.
  bool member(Field f) {
    present_ |= 1u << f;
    return true;
  }

  bool integer(int64_t value) {
    if (depth_ != 2) return unexpected("a number");
    switch (field_) {
      case kOpenTime:
        current_.openTime = value;
        return member(field_);
      case kCloseTime:
        current_.closeTime = value;
        return member(field_);
      case kNumTrades:
        // Checked before the cast below, which would otherwise change a count such as 2147483648
        // silently.
        if (value < std::numeric_limits<int32_t>::min() || value > std::numeric_limits<int32_t>::max()) {
          return unexpected("the out-of-range number " + std::to_string(value));
        }
        current_.numTrades = static_cast<int32_t>(value);
        return member(field_);
      default:
        // A decimal member may be written without a point: 43000 becomes the Decimal 43000.
        return decimal(Decimal(value));
    }
  }

  bool decimal(const Decimal& value) {
    if (depth_ != 2) return unexpected("a number");
    switch (field_) {
      case kOpen:
        current_.open = value;
        break;
      case kHigh:
        current_.high = value;
        break;
      case kLow:
        current_.low = value;
        break;
      case kClose:
        current_.close = value;
        break;
      case kVolume:
        current_.volume = value;
        break;
      case kQuoteAssetVolume:
        current_.quoteAssetVolume = value;
        break;
      case kTakerBuyBaseAssetVolume:
        current_.takerBuyBaseAssetVolume = value;
        break;
      case kTakerBuyQuoteAssetVolume:
        current_.takerBuyQuoteAssetVolume = value;
        break;
      case kIgnore:
        current_.ignore = value;
        break;
      // Reached only by an integer member whose value exceeds the int64 range; number_float has
      // already turned away points and exponents.
      default:
        return unexpected("the non-integer number " + util::quoted(value.toString()));
    }
    return member(field_);
  }

  std::vector<ExchangeCandle>& out_;
  const std::string_view source_;
  ExchangeCandle current_;
  uint32_t present_ = 0;
  int depth_ = 0;
  bool started_ = false;
  Field field_ = kNoField;
};

// The plain form this system writes (and any JSON without escapes, texts or
// nesting), read by hand: a year of day files loads several times faster
// than through a general parser. It gives up at anything else, and the caller
// reads the text again with the SAX reader, which gives the same records or
// the error.
class PlainDayFileReader {
 public:
  PlainDayFileReader(std::string_view text, std::vector<ExchangeCandle>& out)
      : p_(text.data()), end_(text.data() + text.size()), out_(out) {}

  // False means only that this reader cannot handle the text, not that the text is wrong. out_ may
  // then hold some candles, the last perhaps half filled, which the caller must discard.
  bool read() {
    skipBlanks();
    if (!take('[')) return false;
    skipBlanks();
    if (take(']')) return atEnd();
    for (;;) {
      if (!readCandle()) return false;
      skipBlanks();
      if (take(',')) {
        skipBlanks();
        // Another candle has to follow the comma, so a list ending in ",]" fails in readCandle.
        continue;
      }
      return take(']') && atEnd();
    }
  }

 private:
  // Anything but blanks after the closing bracket makes the reader give up.
  bool atEnd() {
    skipBlanks();
    return p_ == end_;
  }
  void skipBlanks() {
    while (p_ < end_ && (*p_ == ' ' || *p_ == '\n' || *p_ == '\r' || *p_ == '\t')) ++p_;
  }
  bool take(char c) {
    if (p_ == end_ || *p_ != c) return false;
    ++p_;
    return true;
  }

  bool readCandle() {
    if (!take('{')) return false;
    // Filled in place to spare a copy. The reference stays valid because nothing else is appended
    // before this function returns.
    ExchangeCandle& candle = out_.emplace_back();
    uint32_t present = 0;
    for (;;) {
      skipBlanks();
      Field field = kNoField;
      if (!readKey(field)) return false;
      skipBlanks();
      if (!take(':')) return false;
      skipBlanks();
      if (!readValue(field, candle)) return false;
      // The shift needs a real field, which readKey guarantees whenever it returns true.
      present |= 1u << field;
      skipBlanks();
      if (take(',')) continue;
      if (take('}')) break;
      return false;
    }
    // A missing member is not reported here; giving up lets the SAX reader name it.
    return (present & kRequired) == kRequired;
  }

  bool readKey(Field& field) {
    if (!take('"')) return false;
    const char* start = p_;
    while (p_ < end_ && *p_ != '"' && *p_ != '\\' && static_cast<unsigned char>(*p_) >= 0x20) ++p_;
    // A backslash or control character also ends the scan, so an escaped name is left to the
    // general reader.
    if (p_ == end_ || *p_ != '"') return false;
    const std::string_view name(start, static_cast<size_t>(p_ - start));
    ++p_;
    // Members mostly come in the written order: try the one after the last.
    const int guess = (previous_ + 1) % kFieldCount;
    // previous_ starts at 11, so the first guess is (11 + 1) % 12 = 0, "openTime"; after "ignore"
    // it wraps to 0 again for the next candle. A wrong guess costs only the search through the
    // names.
    field = kNames[static_cast<size_t>(guess)] == name ? static_cast<Field>(guess) : fieldNamed(name);
    previous_ = field;
    return field != kNoField;
  }

  // A JSON number: -?(0|[1-9][0-9]*)(.[0-9]+)?([eE][+-]?[0-9]+)?
  bool scanNumber(bool& integral) {
    auto digits = [this] {
      const char* start = p_;
      while (p_ < end_ && *p_ >= '0' && *p_ <= '9') ++p_;
      return p_ > start;
    };
    take('-');
    if (take('0')) {
      // JSON allows no leading zeros: "007" stops here, while "0.5" goes on to the fraction.
      if (p_ < end_ && *p_ >= '0' && *p_ <= '9') return false;
    } else if (!digits()) {
      return false;
    }
    integral = true;
    if (take('.')) {
      integral = false;
      if (!digits()) return false;
    }
    if (p_ < end_ && (*p_ == 'e' || *p_ == 'E')) {
      ++p_;
      // Any exponent marks the number as not integral, even 1e3, matching the SAX reader's refusal
      // of such texts for integer members.
      integral = false;
      if (!take('+')) take('-');
      if (!digits()) return false;
    }
    return true;
  }

  // The general reader refuses numbers beyond a double's range (1e400, a
  // 401-digit integer); so does this one, by giving up on them. Only texts
  // with an exponent or hundreds of digits can be that large.
  static bool withinDoubleRange(std::string_view token) {
    // Fewer than 300 characters without an exponent stay below 1e300, while a double reaches about
    // 1.8e308, so the costly conversion is skipped.
    if (token.size() < 300 && token.find_first_of("eE") == std::string_view::npos) return true;
    // strtod needs a terminated string, hence the copy. Values too small for a double, such as
    // 1e-400, become zero rather than infinite and are accepted.
    return !std::isinf(std::strtod(std::string(token).c_str(), nullptr));
  }

  static bool toInt64(std::string_view token, int64_t& value) {
    const auto [ptr, ec] = std::from_chars(token.data(), token.data() + token.size(), value);
    // Both tests matter: the error code catches overflow, the pointer catches characters left
    // over.
    return ec == std::errc() && ptr == token.data() + token.size();
  }

  bool readValue(Field field, ExchangeCandle& candle) {
    // The length is tested first so that memcmp stays inside the text. What follows the word needs
    // no check here: readCandle accepts only blanks, a comma or a closing brace next.
    if (field == kIgnore && end_ - p_ >= 4 && std::memcmp(p_, "null", 4) == 0) {
      p_ += 4;
      candle.ignore.reset();
      return true;
    }
    const char* start = p_;
    bool integral = false;
    if (!scanNumber(integral)) return false;
    // The token is the number exactly as written, so decimals never pass through a double on their
    // way into the record.
    const std::string_view token(start, static_cast<size_t>(p_ - start));
    if (!withinDoubleRange(token)) return false;
    int64_t value = 0;
    switch (field) {
      case kOpenTime:
        return integral && toInt64(token, candle.openTime);
      case kCloseTime:
        return integral && toInt64(token, candle.closeTime);
      case kNumTrades:
        if (!integral || !toInt64(token, value) || value < std::numeric_limits<int32_t>::min() ||
            value > std::numeric_limits<int32_t>::max()) {
          return false;
        }
        candle.numTrades = static_cast<int32_t>(value);
        return true;
      case kIgnore:
        candle.ignore = Decimal::fromText(token);
        return true;
      default:
        // The table is null for the three integer members and "ignore"; the cases above take all
        // four, so a null member pointer is never used. A new non-decimal field needs its own
        // case.
        candle.*kDecimalMembers[static_cast<size_t>(field)] = Decimal::fromText(token);
        return true;
    }
  }

  // The decimal member of each field (null for the others).
  static constexpr std::array<Decimal ExchangeCandle::*, kFieldCount> kDecimalMembers = {
      nullptr,
      &ExchangeCandle::open,
      &ExchangeCandle::high,
      &ExchangeCandle::low,
      &ExchangeCandle::close,
      &ExchangeCandle::volume,
      nullptr,
      &ExchangeCandle::quoteAssetVolume,
      nullptr,
      &ExchangeCandle::takerBuyBaseAssetVolume,
      &ExchangeCandle::takerBuyQuoteAssetVolume,
      nullptr};

  // The next unread character; it only moves forward.
  const char* p_;
  const char* const end_;
  std::vector<ExchangeCandle>& out_;
  int previous_ = kFieldCount - 1;
};

void appendMember(std::string& out, Field f, const std::string& value) {
  // The opening brace comes with "openTime", so that member must be written first; dayFileText
  // adds the closing brace. The value is inserted unquoted and has to be valid JSON already.
  out += f == kOpenTime ? "{\"" : ",\"";
  out += kNames[static_cast<size_t>(f)];
  out += "\":";
  out += value;
}

}  // namespace

std::string dayFileText(const std::vector<ExchangeCandle>& candles) {
  std::string out = "[";
  // 280 characters per candle is only a size estimate to avoid regrowth; longer records still fit.
  out.reserve(candles.size() * 280 + 2);
  for (size_t i = 0; i < candles.size(); ++i) {
    const ExchangeCandle& c = candles[i];
    if (i > 0) out += ',';
    appendMember(out, kOpenTime, std::to_string(c.openTime));
    appendMember(out, kOpen, c.open.toString());
    appendMember(out, kHigh, c.high.toString());
    appendMember(out, kLow, c.low.toString());
    appendMember(out, kClose, c.close.toString());
    appendMember(out, kVolume, c.volume.toString());
    appendMember(out, kCloseTime, std::to_string(c.closeTime));
    appendMember(out, kQuoteAssetVolume, c.quoteAssetVolume.toString());
    appendMember(out, kNumTrades, std::to_string(c.numTrades));
    appendMember(out, kTakerBuyBaseAssetVolume, c.takerBuyBaseAssetVolume.toString());
    appendMember(out, kTakerBuyQuoteAssetVolume, c.takerBuyQuoteAssetVolume.toString());
    appendMember(out, kIgnore, c.ignore ? c.ignore->toString() : "null");
    out += '}';
  }
  out += ']';
  return out;
}

std::vector<ExchangeCandle> parseDayFile(std::string_view text, std::string_view source) {
  std::vector<ExchangeCandle> candles;
  // Capacity only; a longer list still grows.
  candles.reserve(1440);
  if (PlainDayFileReader(text, candles).read()) return candles;
  // Drops whatever the plain reader appended before it gave up; otherwise those candles would
  // appear twice and shift the indices in error messages.
  candles.clear();
  DayFileReader reader(candles, source);
  // The result can be ignored because the reader's callbacks report failure by throwing.
  Json::sax_parse(text, &reader);
  if (!reader.complete()) failDayFile(source, "not a complete candle list");
  return candles;
}

}  // namespace wren::quarry::core::data
