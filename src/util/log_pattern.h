// Log line patterns in the conversion-word form the log configuration file
// uses ("%d{ISO8601} %-5level [%t] %c{20}: %msg%n%throwable"), and the spdlog
// formatter that writes lines by them. A parsed pattern is immutable and safe
// to share; each formatter is used by one sink under that sink's lock.
//
// Conversion words: %d / %date with an optional {date pattern} (ISO8601 or
// letters y M d H m s S; default ISO8601), %level / %le / %p, %t / %thread,
// %c / %lo / %logger and %C / %class with an optional {width} (both the logger
// name: every class logs through a logger named after it), %m / %msg /
// %message, %n, %throwable / %ex / %exception, and the colour groups
// %black( ) %red( ) %green( ) %yellow( ) %blue( ) %magenta( ) %cyan( )
// %white( ) %gray( ) %highlight( ) (colour by level). A format modifier
// ("-5", "5", ".10", "-5.10") pads or cuts any of them. "%%" writes "%".
// Colour groups nest at most kMaxColourGroupDepth deep.
#pragma once

#include <time.h>

#include <chrono>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <spdlog/formatter.h>

namespace wren::quarry::util {

// Deeper nesting of colour groups is refused: patterns are parsed and written
// recursively, and a real pattern nests one or two groups.
inline constexpr size_t kMaxColourGroupDepth = 32;

// `name` with leading dotted parts cut to their initials, from the left, as
// far as needed to fit `width` characters; the last part is never cut
// ("wren.quarry.web.service.backtest.BackTestWorker", 20 ->
// "w.q.w.s.b.BackTestWorker"). Width 0 gives the last part alone.
std::string shortenLoggerName(std::string_view name, size_t width);

// A date pattern of letter runs (yyyy, yy, MM, dd, HH, mm, ss, SSS) and
// literal text ('quoted' or any non-letter). "ISO8601" stands for
// "yyyy-MM-dd HH:mm:ss,SSS". Throws ParseError for other letters.
class DatePattern {
 public:
  explicit DatePattern(std::string_view pattern);
  // The instant in the computer's local time zone.
  std::string format(std::chrono::system_clock::time_point time) const;
  // A day written by a pattern that namesDaysOnly().
  std::string formatDay(std::chrono::year_month_day day) const;
  // Only year, month and day fields (a pattern that names a day).
  bool namesDaysOnly() const;
  // Reads a text written by `format` back into its local date; false when it
  // does not have this pattern's form. Needs namesDaysOnly().
  bool parseDay(std::string_view text, std::chrono::year_month_day& day) const;

 private:
  struct Field {
    char letter;  // 0 for literal text
    size_t count;
    std::string literal;
  };
  std::string formatFields(const struct tm& local, long millis) const;

  std::vector<Field> fields_;
};

class LinePattern {
 public:
  // Throws ParseError naming the pattern and what is wrong with it.
  explicit LinePattern(std::string_view pattern);
  ~LinePattern();
  LinePattern(const LinePattern&) = delete;
  LinePattern& operator=(const LinePattern&) = delete;

  // Appends the record's line to `dest`.
  void write(const spdlog::details::log_msg& msg, spdlog::memory_buf_t& dest) const;

  struct Node;

 private:
  std::vector<Node> nodes_;
  bool namesThrowable_ = false;
};

// Writes records by a line pattern: the thread field from
// util::currentThreadName() and the trace of a failure attached with
// util::logWithTrace (after the line when the pattern names none).
class LinePatternFormatter final : public spdlog::formatter {
 public:
  explicit LinePatternFormatter(std::shared_ptr<const LinePattern> pattern);
  void format(const spdlog::details::log_msg& msg, spdlog::memory_buf_t& dest) override;
  std::unique_ptr<spdlog::formatter> clone() const override;

 private:
  std::shared_ptr<const LinePattern> pattern_;
};

}  // namespace wren::quarry::util
