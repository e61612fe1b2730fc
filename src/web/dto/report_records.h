// The members of a result report and of a stored online run, as the web UI
// shows them and the store keeps them: balance points, candles, charts and
// their plots, drawdowns and run-ups, streaks and trade points. Plain values
// that own everything they hold; not synchronised. Their JSON form is in
// dto_json.h.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result/drawdown.h"
#include "core/result/streak.h"
#include "util/text.h"
#include "web/json/codec.h"

namespace wren::quarry::web::dto {

using util::OptionalText;

// The balance at the end of one UTC day.
class BalanceDto {
 public:
  BalanceDto() = default;

  int64_t getTime() const { return time_; }
  double getValue() const { return value_; }
  void setTime(int64_t v) { time_ = v; }
  void setValue(double v) { value_ = v; }

 private:
  friend const json::Codec<BalanceDto>& jsonCodec(const BalanceDto*);
  int64_t time_ = 0;  // epoch milliseconds of the day's start
  double value_ = 0;
};

// One bar of a back-test's main series.
class CandleDto {
 public:
  CandleDto() = default;
  // Note the order of the prices: open, close, high, low.
  CandleDto(int64_t beginTime, int64_t endTime, double open, double close, double high, double low)
      : beginTime_(beginTime), endTime_(endTime), open_(open), close_(close), high_(high), low_(low) {}

  int64_t getBeginTime() const { return beginTime_; }
  int64_t getEndTime() const { return endTime_; }
  double getOpen() const { return open_; }
  double getClose() const { return close_; }
  double getHigh() const { return high_; }
  double getLow() const { return low_; }
  void setBeginTime(int64_t v) { beginTime_ = v; }
  void setEndTime(int64_t v) { endTime_ = v; }
  void setOpen(double v) { open_ = v; }
  void setClose(double v) { close_ = v; }
  void setHigh(double v) { high_ = v; }
  void setLow(double v) { low_ = v; }

 private:
  friend const json::Codec<CandleDto>& jsonCodec(const CandleDto*);
  int64_t beginTime_ = 0;
  int64_t endTime_ = 0;
  double open_ = 0;
  double close_ = 0;
  double high_ = 0;
  double low_ = 0;
};

// One plotted series of a chart; stored one per plot file.
class PlotDto {
 public:
  // The style of a plot whose style the domain does not know.
  static constexpr std::string_view kNoStyle = "null";

  PlotDto() = default;

  const OptionalText& getName() const { return name_; }
  const OptionalText& getColor() const { return color_; }
  // Single-precision values widened; may hold NaN and infinities.
  const std::optional<std::vector<double>>& getValues() const { return values_; }
  int32_t getPricePrecision() const { return pricePrecision_; }
  // "line", "column" or "null".
  const OptionalText& getStyle() const { return style_; }
  void setName(OptionalText v) { name_ = std::move(v); }
  void setColor(OptionalText v) { color_ = std::move(v); }
  void setValues(std::optional<std::vector<double>> v) { values_ = std::move(v); }
  void setPricePrecision(int32_t v) { pricePrecision_ = v; }
  void setStyle(OptionalText v) { style_ = std::move(v); }

  bool operator==(const PlotDto&) const = default;

 private:
  friend const json::Codec<PlotDto>& jsonCodec(const PlotDto*);
  OptionalText name_;
  OptionalText color_;
  std::optional<std::vector<double>> values_;
  int32_t pricePrecision_ = 0;
  OptionalText style_;
};

// One chart of a result. Storing a result moves its plots to plot files:
// `plotList` is emptied and `plotListHash` names the files; reading refills it.
class ChartDto {
 public:
  ChartDto() = default;

  bool isOverlay() const { return isOverlay_; }
  const OptionalText& getName() const { return name_; }
  const OptionalText& getBackgroundColor() const { return backgroundColor_; }
  int32_t getWidth() const { return width_; }
  int32_t getHeight() const { return height_; }
  const std::vector<PlotDto>& getPlotList() const { return plotList_; }
  std::vector<PlotDto>& mutablePlotList() { return plotList_; }
  // 32 upper-case hex digits per plot, in plot order.
  const std::vector<std::string>& getPlotListHash() const { return plotListHash_; }
  void setOverlay(bool v) { isOverlay_ = v; }
  void setName(OptionalText v) { name_ = std::move(v); }
  void setBackgroundColor(OptionalText v) { backgroundColor_ = std::move(v); }
  void setWidth(int32_t v) { width_ = v; }
  void setHeight(int32_t v) { height_ = v; }
  void setPlotList(std::vector<PlotDto> v) { plotList_ = std::move(v); }
  void setPlotListHash(std::vector<std::string> v) { plotListHash_ = std::move(v); }

 private:
  friend const json::Codec<ChartDto>& jsonCodec(const ChartDto*);
  bool isOverlay_ = false;  // key "overlay"
  OptionalText name_;
  OptionalText backgroundColor_;
  int32_t width_ = 0;
  int32_t height_ = 0;
  std::vector<PlotDto> plotList_;
  std::vector<std::string> plotListHash_;
};

// The JSON form DrawdownDto and RunUpDto share.
template <class R>
json::Codec<R> balanceExtremeCodec(std::string record);

// The members DrawdownDto and RunUpDto share.
class BalanceExtremeDto {
 public:
  const OptionalText& getType() const { return type_; }
  // An amount, or a fraction (0.25 for 25 %).
  double getValue() const { return value_; }
  // Decimal epoch milliseconds; "0" when there was none; a run-up measured
  // from the starting balance has an empty start.
  const OptionalText& getStartDate() const { return startDate_; }
  const OptionalText& getEndDate() const { return endDate_; }
  int32_t getNumberTrade() const { return numberTrade_; }
  void setType(OptionalText v) { type_ = std::move(v); }
  void setValue(double v) { value_ = v; }
  void setStartDate(OptionalText v) { startDate_ = std::move(v); }
  void setEndDate(OptionalText v) { endDate_ = std::move(v); }
  void setNumberTrade(int32_t v) { numberTrade_ = v; }

 protected:
  template <class R>
  friend json::Codec<R> balanceExtremeCodec(std::string record);

  BalanceExtremeDto() = default;
  explicit BalanceExtremeDto(const core::result::BalanceExtreme& source)
      : type_(source.getType()),
        value_(source.getValue()),
        startDate_(source.getStartDate()),
        endDate_(source.getEndDate()),
        numberTrade_(source.getNumberTrade()) {}

  OptionalText type_;
  double value_ = 0;
  OptionalText startDate_;
  OptionalText endDate_;
  int32_t numberTrade_ = 0;
};

class DrawdownDto : public BalanceExtremeDto {
 public:
  static constexpr std::string_view DrawdownVal = "val";
  static constexpr std::string_view DrawdownPer = "per";
  DrawdownDto() = default;
  explicit DrawdownDto(const core::result::Drawdown& source) : BalanceExtremeDto(source) {}

 private:
  friend const json::Codec<DrawdownDto>& jsonCodec(const DrawdownDto*);
};

class RunUpDto : public BalanceExtremeDto {
 public:
  static constexpr std::string_view DrawdownVal = "val";
  static constexpr std::string_view DrawdownPer = "per";
  RunUpDto() = default;
  explicit RunUpDto(const core::result::RunUp& source) : BalanceExtremeDto(source) {}

 private:
  friend const json::Codec<RunUpDto>& jsonCodec(const RunUpDto*);
};

// A streak of winning or losing trades. Dates are epoch milliseconds (numbers,
// unlike the drawdown's texts).
class StreakDto {
 public:
  static constexpr std::string_view WIN_STREAK = "win";
  static constexpr std::string_view LOOSE_STREAK = "loose";

  StreakDto() = default;
  // Copies type, count and pnl; the dates are the earliest and the latest
  // bar begin among the streak's trades (0 without trades).
  explicit StreakDto(const core::result::Streak& source);

  const OptionalText& getType() const { return type_; }
  int32_t getCount() const { return count_; }
  double getPnl() const { return pnl_; }
  int64_t getStartDate() const { return startDate_; }
  int64_t getEndDate() const { return endDate_; }
  void setType(OptionalText v) { type_ = std::move(v); }
  void setCount(int32_t v) { count_ = v; }
  void setPnl(double v) { pnl_ = v; }
  void setStartDate(int64_t v) { startDate_ = v; }
  void setEndDate(int64_t v) { endDate_ = v; }

 private:
  friend const json::Codec<StreakDto>& jsonCodec(const StreakDto*);
  OptionalText type_{std::string(LOOSE_STREAK)};
  int32_t count_ = 0;
  double pnl_ = 0;
  int64_t startDate_ = 0;
  int64_t endDate_ = 0;
};

// One booked trade as the UI shows it.
class TradePointDto {
 public:
  TradePointDto() = default;
  // Note the order of the numbers: pnl, fee, amount. Payloads stay "".
  TradePointDto(int64_t tradeTime, OptionalText price, OptionalText status, OptionalText type, double pnl, double fee,
                double amount, OptionalText log)
      : tradeTime_(tradeTime),
        price_(std::move(price)),
        status_(std::move(status)),
        type_(std::move(type)),
        pnl_(pnl),
        amount_(amount),
        fee_(fee),
        log_(std::move(log)) {}

  int64_t getTradeTime() const { return tradeTime_; }
  const OptionalText& getPrice() const { return price_; }
  const OptionalText& getStatus() const { return status_; }
  const OptionalText& getType() const { return type_; }
  double getPnl() const { return pnl_; }
  double getAmount() const { return amount_; }
  double getFee() const { return fee_; }
  const OptionalText& getLog() const { return log_; }
  const OptionalText& getOrderPayload() const { return orderPayload_; }
  const OptionalText& getStoplossOrderPayload() const { return stoplossOrderPayload_; }
  const OptionalText& getTakeProfitOrderPayload() const { return takeProfitOrderPayload_; }
  void setTradeTime(int64_t v) { tradeTime_ = v; }
  void setPrice(OptionalText v) { price_ = std::move(v); }
  void setStatus(OptionalText v) { status_ = std::move(v); }
  void setType(OptionalText v) { type_ = std::move(v); }
  void setPnl(double v) { pnl_ = v; }
  void setAmount(double v) { amount_ = v; }
  void setFee(double v) { fee_ = v; }
  void setLog(OptionalText v) { log_ = std::move(v); }
  void setOrderPayload(OptionalText v) { orderPayload_ = std::move(v); }
  void setStoplossOrderPayload(OptionalText v) { stoplossOrderPayload_ = std::move(v); }
  void setTakeProfitOrderPayload(OptionalText v) { takeProfitOrderPayload_ = std::move(v); }

 private:
  friend const json::Codec<TradePointDto>& jsonCodec(const TradePointDto*);
  int64_t tradeTime_ = 0;
  OptionalText price_;
  OptionalText status_;
  OptionalText type_;
  double pnl_ = 0;
  double amount_ = 0;
  double fee_ = 0;
  OptionalText log_{std::string()};
  OptionalText orderPayload_{std::string()};
  OptionalText stoplossOrderPayload_{std::string()};
  OptionalText takeProfitOrderPayload_{std::string()};
};

const json::Codec<BalanceDto>& jsonCodec(const BalanceDto*);
const json::Codec<CandleDto>& jsonCodec(const CandleDto*);
const json::Codec<PlotDto>& jsonCodec(const PlotDto*);
const json::Codec<ChartDto>& jsonCodec(const ChartDto*);
const json::Codec<DrawdownDto>& jsonCodec(const DrawdownDto*);
const json::Codec<RunUpDto>& jsonCodec(const RunUpDto*);
const json::Codec<StreakDto>& jsonCodec(const StreakDto*);
const json::Codec<TradePointDto>& jsonCodec(const TradePointDto*);

}  // namespace wren::quarry::web::dto
