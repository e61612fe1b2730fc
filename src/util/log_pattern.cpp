/*
 * Parses the patterns of the logging configuration once and then writes every log line from the
 * parsed form. Parser turns a text such as "%-5level %msg%n" into a tree of Node values, in which
 * a colour group holds its contents as children, and writeNode and writeNodes walk that tree for
 * each message. DatePattern treats dates in a similar way but also works backwards, reading a day
 * out of text. Mistakes in a pattern throw ParseError during parsing, so the writing side has no
 * malformed pattern to deal with.
 */
#include "util/log_pattern.h"

#include <time.h>

#include <algorithm>
#include <cctype>
#include <optional>

#include "util/errors.h"
#include "util/failure_text.h"
#include "util/logging.h"
#include "util/quoted_text.h"
#include "util/thread_name.h"

namespace wren::quarry::util {

// Cuts parts to their first letter, from the left, until the name fits. The last part is kept
// whole, so the result can still be longer than width. With width 15, "wren.quarry.util.json" has
// 21 characters, an excess of 6: "wren" gives up 3, "quarry" covers the remaining 3, and
// "w.q.util.json" comes out. Width 0 asks for the last part alone.
std::string shortenLoggerName(std::string_view name, size_t width) {
  const size_t lastDot = name.rfind('.');
  if (width == 0) return std::string(lastDot == std::string_view::npos ? name : name.substr(lastDot + 1));
  if (name.size() <= width || lastDot == std::string_view::npos) return std::string(name);
  size_t excess = name.size() - width;
  std::string out;
  size_t start = 0;
  // While start is not past lastDot, find is sure to meet a dot, so `dot` is never npos. The loop
  // ends with start just behind the last dot.
  while (start <= lastDot) {
    const size_t dot = name.find('.', start);
    const std::string_view part = name.substr(start, dot - start);
    if (excess > 0 && part.size() > 1) {
      out += part.front();
      // A part is cut to one letter or not at all, so it may save more than was needed; min stops
      // the unsigned excess at 0 instead of letting it wrap.
      excess -= std::min(excess, part.size() - 1);
    } else {
      out += part;
    }
    out += '.';
    start = dot + 1;
  }
  out += name.substr(lastDot + 1);
  return out;
}

// ---- dates ----

namespace {

// No field of a date the program writes or reads comes near this; reading
// stops here so that a long run of digits in a file name cannot overflow.
constexpr long kLargestFieldValue = 100'000'000;

// Digits a field is written with: two-digit fields at least 2, years 4 (or
// 2 for "yy"), milliseconds 3.
int fieldWidth(char letter, size_t count) {
  // formatFields and parseDay both take their widths from here, so that one can read what the
  // other wrote: a single "M" is two digits, as in 03, for both.
  if (letter == 'S') return 3;
  if (letter == 'y') return count == 2 ? 2 : static_cast<int>(std::max<size_t>(count, 4));
  return static_cast<int>(std::max<size_t>(count, 2));
}

}  // namespace

// Splits the pattern into fields, where a run of one letter is one field with its count and letter
// 0 marks literal text: "yyyy-MM" gives y with 4, the literal "-", and M with 2. Unsupported
// letters are refused here, so the switch in formatFields handles every letter that can reach it.
DatePattern::DatePattern(std::string_view pattern) {
  if (pattern == "ISO8601") pattern = "yyyy-MM-dd HH:mm:ss,SSS";
  size_t i = 0;
  while (i < pattern.size()) {
    const char c = pattern[i];
    if (std::isalpha(static_cast<unsigned char>(c))) {
      if (std::string_view("yMdHmsS").find(c) == std::string_view::npos) {
        throw ParseError("date pattern " + util::quoted(pattern) + ": unsupported field letter '" + std::string(1, c) +
                         "'");
      }
      size_t n = 1;
      while (i + n < pattern.size() && pattern[i + n] == c) ++n;
      fields_.push_back({c, n, ""});
      i += n;
    } else if (c == '\'') {
      // Quotes let letters stand as text: 'T' writes a T, which outside quotes would be refused as
      // a field letter.
      const size_t close = pattern.find('\'', i + 1);
      if (close == std::string_view::npos) {
        throw ParseError("date pattern " + util::quoted(pattern) + ": unclosed quote");
      }
      fields_.push_back({0, 0, std::string(pattern.substr(i + 1, close - i - 1))});
      i = close + 1;
    } else {
      fields_.push_back({0, 0, std::string(1, c)});
      ++i;
    }
  }
}

std::string DatePattern::format(std::chrono::system_clock::time_point time) const {
  using namespace std::chrono;
  const auto since = time.time_since_epoch();
  auto secs = duration_cast<seconds>(since);
  auto millis = duration_cast<milliseconds>(since - secs).count();
  // duration_cast truncates toward zero, so a time before 1970 can leave a negative remainder:
  // -1500 ms splits into -1 s and -500 ms. Borrowing a second turns that into -2 s and 500 ms,
  // which names the same moment with a printable millisecond field.
  if (millis < 0) {
    millis += 1000;
    secs -= seconds(1);
  }
  const time_t t = static_cast<time_t>(secs.count());
  struct tm local {};
  // Gives local time, and fills the caller's own struct where localtime would use one shared
  // between threads.
  localtime_r(&t, &local);
  return formatFields(local, static_cast<long>(millis));
}

// Fills in the date alone, so clock fields in the pattern come out as zeros. No time zone is
// applied, so the day cannot shift. The subtractions are there because struct tm counts years from
// 1900 and months from 0.
std::string DatePattern::formatDay(std::chrono::year_month_day day) const {
  struct tm local {};
  local.tm_year = static_cast<int>(day.year()) - 1900;
  local.tm_mon = static_cast<int>(static_cast<unsigned>(day.month())) - 1;
  local.tm_mday = static_cast<int>(static_cast<unsigned>(day.day()));
  return formatFields(local, 0);
}

std::string DatePattern::formatFields(const struct tm& local, long millis) const {
  std::string out;
  for (const Field& f : fields_) {
    long value = 0;
    switch (f.letter) {
      case 0:
        // The continue below moves on to the next field, so literal text never reaches the number
        // padding.
        out += f.literal;
        continue;
      case 'y':
        value = local.tm_year + 1900;
        break;
      case 'M':
        value = local.tm_mon + 1;
        break;
      case 'd':
        value = local.tm_mday;
        break;
      case 'H':
        value = local.tm_hour;
        break;
      case 'm':
        value = local.tm_min;
        break;
      case 's':
        value = local.tm_sec;
        break;
      case 'S':
        value = millis;
        break;
    }
    // With "yy", 2024 becomes 24, and 2005 becomes 5, which the padding turns into 05.
    if (f.letter == 'y' && f.count == 2) value %= 100;
    // Zero-padded to the field's width, however wide: no digit is ever cut.
    const std::string digits = std::to_string(value);
    const size_t width = static_cast<size_t>(fieldWidth(f.letter, f.count));
    if (digits.size() < width) out.append(width - digits.size(), '0');
    out += digits;
  }
  return out;
}

// Also true for a pattern of literal text alone, which has no field to object to.
bool DatePattern::namesDaysOnly() const {
  for (const Field& f : fields_) {
    if (f.letter != 0 && std::string_view("yMd").find(f.letter) == std::string_view::npos) return false;
  }
  return true;
}

// The reverse of formatDay; the text must match from end to end. Fields the pattern lacks keep
// their starting values, so "2024-03" read with "yyyy-MM" gives 1 March 2024. Clock fields must be
// digits of the right width, but their values are dropped. `day` is written before the last check,
// so it has meaning only when the result is true.
bool DatePattern::parseDay(std::string_view text, std::chrono::year_month_day& day) const {
  int year = 0;
  unsigned month = 1, dayOfMonth = 1;
  size_t at = 0;
  for (const Field& f : fields_) {
    if (f.letter == 0) {
      // `at` never passes the end of the text, since each step first checks the length or matches
      // that many characters; this keeps substr from throwing.
      if (text.substr(at, f.literal.size()) != f.literal) return false;
      at += f.literal.size();
      continue;
    }
    const size_t width = static_cast<size_t>(fieldWidth(f.letter, f.count));
    if (at + width > text.size()) return false;
    long value = 0;
    for (size_t k = 0; k < width; ++k) {
      const char c = text[at + k];
      if (!std::isdigit(static_cast<unsigned char>(c))) return false;
      value = value * 10 + (c - '0');
      if (value > kLargestFieldValue) return false;  // no date of ours; and no overflow
    }
    at += width;
    if (f.letter == 'y') year = static_cast<int>(f.count == 2 ? 2000 + value : value);
    if (f.letter == 'M') month = static_cast<unsigned>(value);
    if (f.letter == 'd') dayOfMonth = static_cast<unsigned>(value);
  }
  // Leftover text is a mismatch: "2024-03-05.log" is no day for "yyyy-MM-dd".
  if (at != text.size()) return false;
  day = std::chrono::year_month_day{std::chrono::year{year}, std::chrono::month{month}, std::chrono::day{dayOfMonth}};
  // Digits alone do not make a date: ok() refuses month 13 or 30 February.
  return day.ok();
}

// ---- line patterns ----

enum class Conversion { kLiteral, kDate, kLevel, kThread, kLogger, kMessage, kLineEnd, kThrowable, kColour };

// One piece of a parsed pattern; `kind` decides which of the other fields matter. loggerShortened
// is kept apart from loggerWidth because %c{0} is valid and differs from %c: it writes the last
// part of the name, while %c writes the whole name.
struct LinePattern::Node {
  Conversion kind = Conversion::kLiteral;
  std::string literal;  // literal text, or the ANSI colour ("" for highlight)
  bool leftAlign = false;
  size_t minWidth = 0;
  size_t maxWidth = 0;  // 0: no cut
  size_t loggerWidth = 0;
  bool loggerShortened = false;
  std::shared_ptr<DatePattern> date;
  std::vector<Node> children;
};

namespace {

using Node = LinePattern::Node;

const char* const kColourReset = "\x1b[0;39m";

struct Word {
  std::string_view name;
  Conversion kind;
  const char* colour;
};

// The parser takes the longest run of letters and needs all of it to be listed here, in the same
// letter case, so "%msgs" is an error and not %msg followed by an s. The empty colour of
// "highlight" leaves the choice to the message's level.
constexpr Word kWords[] = {
    {"d", Conversion::kDate, ""},
    {"date", Conversion::kDate, ""},
    {"level", Conversion::kLevel, ""},
    {"le", Conversion::kLevel, ""},
    {"p", Conversion::kLevel, ""},
    {"thread", Conversion::kThread, ""},
    {"t", Conversion::kThread, ""},
    {"logger", Conversion::kLogger, ""},
    {"lo", Conversion::kLogger, ""},
    {"c", Conversion::kLogger, ""},
    {"class", Conversion::kLogger, ""},
    {"C", Conversion::kLogger, ""},
    {"message", Conversion::kMessage, ""},
    {"msg", Conversion::kMessage, ""},
    {"m", Conversion::kMessage, ""},
    {"n", Conversion::kLineEnd, ""},
    {"throwable", Conversion::kThrowable, ""},
    {"exception", Conversion::kThrowable, ""},
    {"ex", Conversion::kThrowable, ""},
    {"black", Conversion::kColour, "\x1b[30m"},
    {"red", Conversion::kColour, "\x1b[31m"},
    {"green", Conversion::kColour, "\x1b[32m"},
    {"yellow", Conversion::kColour, "\x1b[33m"},
    {"blue", Conversion::kColour, "\x1b[34m"},
    {"magenta", Conversion::kColour, "\x1b[35m"},
    {"cyan", Conversion::kColour, "\x1b[36m"},
    {"white", Conversion::kColour, "\x1b[37m"},
    {"gray", Conversion::kColour, "\x1b[90m"},
    {"highlight", Conversion::kColour, ""},
};

// Used for one pattern and then dropped. The methods share at_, which only moves forward, and each
// goes on where the one before stopped. text_ is a view, so the pattern must outlive the parser,
// while the nodes it returns own their text.
class Parser {
 public:
  explicit Parser(std::string_view text) : text_(text) {}

  std::vector<Node> parseAll(bool& namesThrowable) {
    std::vector<Node> nodes = parseSequence(false);
    namesThrowable = namesThrowable_;
    return nodes;
  }

 private:
  [[noreturn]] void fail(const std::string& what) const {
    throw ParseError("log line pattern " + util::quoted(text_) + ": " + what);
  }

  // Plain characters gather in `literal` and become one node when a conversion or the end arrives.
  // Inside a group it stops at the ')' without stepping over it, which is left to parseConversion;
  // outside a group a ')' is ordinary text.
  std::vector<Node> parseSequence(bool inGroup) {
    std::vector<Node> nodes;
    std::string literal;
    auto flush = [&] {
      if (literal.empty()) return;
      Node n;
      n.literal = std::move(literal);
      nodes.push_back(std::move(n));
      literal.clear();
    };
    while (at_ < text_.size()) {
      const char c = text_[at_];
      if (inGroup && c == ')') {
        flush();
        return nodes;
      }
      // A backslash at the very end has nothing to escape and is kept as plain text.
      if (c == '\\' && at_ + 1 < text_.size()) {  // an escaped character stands for itself
        literal += text_[at_ + 1];
        at_ += 2;
        continue;
      }
      if (c != '%') {
        literal += c;
        ++at_;
        continue;
      }
      ++at_;
      if (at_ < text_.size() && text_[at_] == '%') {
        literal += '%';
        ++at_;
        continue;
      }
      flush();
      nodes.push_back(parseConversion());
    }
    if (inGroup) fail("a colour group is not closed by ')'");
    flush();
    return nodes;
  }

  // Returns 0 when there are no digits. The limit is tested after every digit, so value cannot
  // overflow.
  size_t readNumber() {
    size_t value = 0;
    while (at_ < text_.size() && std::isdigit(static_cast<unsigned char>(text_[at_]))) {
      value = value * 10 + static_cast<size_t>(text_[at_] - '0');
      if (value > 10'000) fail("a width is too large");
      ++at_;
    }
    return value;
  }

  // Starts just past the '%' and reads the parts in a fixed order: '-', minimum width, '.' with
  // maximum width, word, option in braces, and a group for colours. "%-5level" gives leftAlign,
  // minWidth 5 and kLevel.
  Node parseConversion() {
    Node node;
    if (at_ < text_.size() && text_[at_] == '-') {
      node.leftAlign = true;
      ++at_;
    }
    node.minWidth = readNumber();
    if (at_ < text_.size() && text_[at_] == '.') {
      ++at_;
      node.maxWidth = readNumber();
      // In a Node 0 means no cut, so "%.0msg" or "%.msg" would otherwise print the full text.
      if (node.maxWidth == 0) fail("a maximum width must be above 0");
    }
    const size_t start = at_;
    while (at_ < text_.size() && std::isalpha(static_cast<unsigned char>(text_[at_]))) ++at_;
    const std::string_view name = text_.substr(start, at_ - start);
    if (name.empty()) fail("'%' is not followed by a conversion word");
    const Word* word = nullptr;
    for (const Word& w : kWords) {
      if (w.name == name) word = &w;
    }
    if (word == nullptr) fail("unknown conversion word " + util::quoted("%" + std::string(name)));
    node.kind = word->kind;
    std::optional<std::string> option;
    if (at_ < text_.size() && text_[at_] == '{') {
      const size_t close = text_.find('}', at_);
      if (close == std::string_view::npos) fail("an option is not closed by '}'");
      option = std::string(text_.substr(at_ + 1, close - at_ - 1));
      at_ = close + 1;
    }
    switch (node.kind) {
      case Conversion::kDate:
        node.date = std::make_shared<DatePattern>(option.value_or("ISO8601"));
        break;
      case Conversion::kLogger:
        if (option) {
          node.loggerShortened = true;
          size_t width = 0;
          for (char c : *option) {
            if (!std::isdigit(static_cast<unsigned char>(c)) || width > 10'000) {
              fail("logger width " + util::quoted(*option) + " is not a number");
            }
            width = width * 10 + static_cast<size_t>(c - '0');
          }
          // The loop above passes an empty option with width 0, which would then act like {0}.
          if (option->empty()) fail("logger width is empty");
          node.loggerWidth = width;
        }
        break;
      case Conversion::kThrowable:
        // Set at any depth of grouping, and tells LinePattern::write that the pattern places the
        // trace itself.
        namesThrowable_ = true;
        break;
      case Conversion::kColour:
        if (at_ >= text_.size() || text_[at_] != '(') fail("%" + std::string(name) + " needs a group in ( )");
        ++at_;
        // Groups are parsed (and later written) recursively: a bound on
        // their depth keeps a hostile pattern from exhausting the stack.
        if (++groupDepth_ > kMaxColourGroupDepth) {
          fail("colour groups are nested deeper than " + std::to_string(kMaxColourGroupDepth));
        }
        node.literal = word->colour;
        // Returns only with at_ on the closing ')', since an unclosed group throws.
        node.children = parseSequence(true);
        // The count is the current nesting, so groups side by side do not add up toward the limit.
        --groupDepth_;
        ++at_;  // the ')'
        break;
      default:
        break;
    }
    if (option && node.kind != Conversion::kDate && node.kind != Conversion::kLogger) {
      fail("%" + std::string(name) + " takes no option");
    }
    return node;
  }

  std::string_view text_;
  size_t at_ = 0;
  size_t groupDepth_ = 0;
  bool namesThrowable_ = false;
};

// Critical messages fall to the default and are written as ERROR.
std::string_view levelName(spdlog::level::level_enum level) {
  switch (level) {
    case spdlog::level::trace:
      return "TRACE";
    case spdlog::level::debug:
      return "DEBUG";
    case spdlog::level::info:
      return "INFO";
    case spdlog::level::warn:
      return "WARN";
    default:
      return "ERROR";
  }
}

// Logback's highlight colours: errors bold red, warnings red, info blue.
const char* highlightColour(spdlog::level::level_enum level) {
  switch (level) {
    case spdlog::level::err:
    case spdlog::level::critical:
      return "\x1b[1;31m";
    case spdlog::level::warn:
      return "\x1b[31m";
    case spdlog::level::info:
      return "\x1b[34m";
    default:
      return "";
  }
}

// The line end is added only when there is a failure, so "%n%throwable" leaves no blank line after
// an ordinary message.
std::string attachedTrace() {
  const std::exception_ptr& failure = attachedFailure();
  return failure ? printableTrace(failure) + "\n" : std::string();
}

// Declared ahead because writeNode and writeNodes call each other for colour groups.
void writeNodes(const std::vector<Node>& nodes, const spdlog::details::log_msg& msg, std::string& out);

void writeNode(const Node& node, const spdlog::details::log_msg& msg, std::string& out) {
  std::string text;
  switch (node.kind) {
    case Conversion::kLiteral:
      text = node.literal;
      break;
    case Conversion::kDate:
      text = node.date->format(msg.time);
      break;
    case Conversion::kLevel:
      text = levelName(msg.level);
      break;
    case Conversion::kThread:
      text = currentThreadName();
      break;
    case Conversion::kLogger: {
      const std::string_view name(msg.logger_name.data(), msg.logger_name.size());
      text = node.loggerShortened ? shortenLoggerName(name, node.loggerWidth) : std::string(name);
      break;
    }
    case Conversion::kMessage:
      text.assign(msg.payload.data(), msg.payload.size());
      break;
    case Conversion::kLineEnd:
      text = "\n";
      break;
    case Conversion::kThrowable:
      text = attachedTrace();
      break;
    case Conversion::kColour: {
      // An empty literal means highlight. Where the level has no colour either, the contents go
      // out without a colour code or a reset.
      const char* colour = node.literal.empty() ? highlightColour(msg.level) : node.literal.c_str();
      std::string inner;
      writeNodes(node.children, msg, inner);
      text = *colour ? std::string(colour) + inner + kColourReset : inner;
      break;
    }
  }
  // Cuts from the front and keeps the end: a maximum of 5 turns "wren.json" into ".json". Padding
  // follows, so INFO with a minimum of 5 gains one space, on the right if leftAlign is set and on
  // the left if not.
  if (node.maxWidth > 0 && text.size() > node.maxWidth) text.erase(0, text.size() - node.maxWidth);
  if (text.size() < node.minWidth) {
    const std::string pad(node.minWidth - text.size(), ' ');
    text = node.leftAlign ? text + pad : pad + text;
  }
  out += text;
}

void writeNodes(const std::vector<Node>& nodes, const spdlog::details::log_msg& msg, std::string& out) {
  for (const Node& node : nodes) writeNode(node, msg, out);
}

}  // namespace

// The parser only views `pattern`, which is enough because it is gone when the constructor ends. A
// bad pattern throws, so no half-parsed LinePattern can exist.
LinePattern::LinePattern(std::string_view pattern) {
  Parser parser(pattern);
  nodes_ = parser.parseAll(namesThrowable_);
}

// Defined here because destroying the nodes needs the complete Node type.
LinePattern::~LinePattern() = default;

void LinePattern::write(const spdlog::details::log_msg& msg, spdlog::memory_buf_t& dest) const {
  std::string out;
  writeNodes(nodes_, msg, out);
  // A pattern that does not place the trace still gets it, after everything else, so that a
  // failure is not lost from the log.
  if (!namesThrowable_) out += attachedTrace();
  dest.append(out.data(), out.data() + out.size());
}

LinePatternFormatter::LinePatternFormatter(std::shared_ptr<const LinePattern> pattern) : pattern_(std::move(pattern)) {}

void LinePatternFormatter::format(const spdlog::details::log_msg& msg, spdlog::memory_buf_t& dest) {
  pattern_->write(msg, dest);
}

// The clone shares the parsed pattern instead of parsing again, which works because write only
// reads it.
std::unique_ptr<spdlog::formatter> LinePatternFormatter::clone() const {
  return std::make_unique<LinePatternFormatter>(pattern_);
}

}  // namespace wren::quarry::util
