// The JSON form of every record of this folder: one table of keys per record.
#include <string>

#include "util/errors.h"
#include "web/dto/back_test_request.h"
#include "web/dto/back_test_result.h"
#include "web/dto/online_request.h"
#include "web/dto/report_records.h"
#include "web/dto/responses.h"
#include "web/json/json.h"

namespace wren::quarry::web::dto {
namespace {

using json::codecOf;
using json::Json;
using json::Numbers;
// Where the tables below give a number mode, the two submitted requests use kFromText and the
// report and answer records use kStrict.
constexpr Numbers kStrict = Numbers::kStrict;
constexpr Numbers kFromText = Numbers::kFromText;

// Builds the order type's field for either request. The private member arrives as a pointer formed
// inside the befriended jsonCodec, so this helper needs no access to R of its own.
template <class R>
typename json::Codec<R>::Field orderTypeField(std::optional<domain::BotOrderType> R::*m) {
  return {"botOrderType",
          [m](const R& r) { return json::enumName(r.*m, [](domain::BotOrderType t) { return domain::toString(t); }); },
          [m](R& r, json::Value v) {
            // Reading looks names up with botOrderTypeFromName while writing takes them from
            // toString, so the two must agree or a stored request would not read back as it was
            // written.
            r.*m = json::readEnum<domain::BotOrderType>(
                v, [](std::string_view name) { return domain::botOrderTypeFromName(name); });
          }};
}

// A number an online submission must give: written only when set.
template <class R, class T>
typename json::Codec<R>::Field requiredNumber(std::string key, std::optional<T> R::*m) {
  // The writer captures the key by value because the field lives on in a static codec, long after
  // this call and its parameter are gone.
  return {key,
          [m, key](const R& r) -> Json {
            // Tests whether the number is present and not its value, so a fee of 0 is written as
            // 0. Only writing refuses an absent number; the reader below has no such check, which
            // is why OnlineCollection calls requireNumbers after loading.
            if (!(r.*m)) throw util::InvalidRequestError("OnlineRequest: " + key + " is required");
            return json::number(*(r.*m));
          },
          [m](R& r, json::Value v) {
            // Every type other than double takes the 32-bit branch, so a member of a wider integer
            // type would need a branch of its own.
            if constexpr (std::is_same_v<T, double>) {
              r.*m = json::readDouble(v, kFromText);
            } else {
              r.*m = json::readInt32(v, kFromText);
            }
          }};
}

}  // namespace

// The parameter has no name and is never read: its type alone selects the overload. The codec is a
// function-local static, built once on first use even when threads race for it, and the returned
// reference stays valid for the rest of the program. The other overloads here follow the same
// pattern.
const json::Codec<BackTestRequest>& jsonCodec(const BackTestRequest*) {
  using R = BackTestRequest;
  using F = json::Fields<R>;
  // The key texts are what submissions and stored back-tests carry, so they are a format and not
  // just labels. "starDateStr" has to keep its spelling, or existing records would no longer match
  // the field.
  static const json::Codec<R> codec("BackTestRequest", {
                                                           F::of("botName", &R::botName_),
                                                           F::of("botPath", &R::botPath_),
                                                           orderTypeField<R>(&R::botOrderType_),
                                                           F::of("enableCloseMode", &R::enableCloseMode_),
                                                           F::of("preFetchBar", &R::preFetchBar_, kFromText),
                                                           F::of("initBalance", &R::initBalance_, kFromText),
                                                           F::of("makerFee", &R::makerFee_, kFromText),
                                                           F::of("takerFee", &R::takerFee_, kFromText),
                                                           F::of("indicatorParam", &R::indicatorParam_),
                                                           F::of("starDateStr", &R::starDateStr_),
                                                           F::of("endDateStr", &R::endDateStr_),
                                                           F::of("coin", &R::coin_),
                                                           F::of("mainInterval", &R::mainInterval_),
                                                           F::of("exchange", &R::exchange_),
                                                           F::of("otherIntervals", &R::otherIntervals_),
                                                           F::of("btcDomIntervals", &R::btcDomIntervals_),
                                                           F::of("numberWorker", &R::numberWorker_, kFromText),
                                                       });
  return codec;
}

// Differs from the back-test's table in having no dates and no worker count, and in refusing to
// write when one of its four required numbers is unset.
const json::Codec<OnlineRequest>& jsonCodec(const OnlineRequest*) {
  using R = OnlineRequest;
  using F = json::Fields<R>;
  // The three precisions are ordinary fields without the required check, since
  // Online::setRequestPrecisions fills them in separately from the submission's own numbers.
  static const json::Codec<R> codec("OnlineRequest", {
                                                         F::of("botName", &R::botName_),
                                                         F::of("botPath", &R::botPath_),
                                                         orderTypeField<R>(&R::botOrderType_),
                                                         F::of("enableCloseMode", &R::enableCloseMode_),
                                                         requiredNumber<R>("preFetchBar", &R::preFetchBar_),
                                                         requiredNumber<R>("initBalance", &R::initBalance_),
                                                         requiredNumber<R>("makerFee", &R::makerFee_),
                                                         requiredNumber<R>("takerFee", &R::takerFee_),
                                                         F::of("indicatorParam", &R::indicatorParam_),
                                                         F::of("coin", &R::coin_),
                                                         F::of("mainInterval", &R::mainInterval_),
                                                         F::of("exchange", &R::exchange_),
                                                         F::of("otherIntervals", &R::otherIntervals_),
                                                         F::of("btcDomIntervals", &R::btcDomIntervals_),
                                                         F::of("pricePrecision", &R::pricePrecision_, kFromText),
                                                         F::of("quantityPrecision", &R::quantityPrecision_, kFromText),
                                                         F::of("tickSize", &R::tickSize_, kFromText),
                                                     });
  return codec;
}

// The points come from buildBalanceOvertime, so time is the start of a UTC day in milliseconds,
// for example 86400000 for 2 January 1970, and value is the running balance with that day's
// results included.
const json::Codec<BalanceDto>& jsonCodec(const BalanceDto*) {
  using R = BalanceDto;
  using F = json::Fields<R>;
  static const json::Codec<R> codec("BalanceDto", {
                                                      F::of("time", &R::time_, kStrict),
                                                      F::of("value", &R::value_, kStrict),
                                                  });
  return codec;
}

// This table can read as well as write. The candles of a report are write-only because
// BackTestResult's codec clears the reader of its own candle field, not because of anything here.
const json::Codec<CandleDto>& jsonCodec(const CandleDto*) {
  using R = CandleDto;
  using F = json::Fields<R>;
  static const json::Codec<R> codec("CandleDto", {
                                                     F::of("beginTime", &R::beginTime_, kStrict),
                                                     F::of("endTime", &R::endTime_, kStrict),
                                                     F::of("open", &R::open_, kStrict),
                                                     F::of("close", &R::close_, kStrict),
                                                     F::of("high", &R::high_, kStrict),
                                                     F::of("low", &R::low_, kStrict),
                                                 });
  return codec;
}

// The style is plain text by this point: styleText has already turned the enum into "line",
// "column" or the no-style text, so no enum conversion is needed and a new style has to be added
// there.
const json::Codec<PlotDto>& jsonCodec(const PlotDto*) {
  using R = PlotDto;
  using F = json::Fields<R>;
  static const json::Codec<R> codec("PlotDto", {
                                                   F::of("name", &R::name_),
                                                   F::of("color", &R::color_),
                                                   F::of("values", &R::values_),
                                                   F::of("pricePrecision", &R::pricePrecision_, kStrict),
                                                   F::of("style", &R::style_),
                                               });
  return codec;
}

// The key is "overlay" although the member is isOverlay_; the name in quotes is the one that
// counts in the JSON. The plots are records themselves, so their field is given PlotDto's codec
// for the elements.
const json::Codec<ChartDto>& jsonCodec(const ChartDto*) {
  using R = ChartDto;
  using F = json::Fields<R>;
  static const json::Codec<R> codec("ChartDto", {
                                                    F::of("overlay", &R::isOverlay_),
                                                    F::of("name", &R::name_),
                                                    F::of("backgroundColor", &R::backgroundColor_),
                                                    F::of("width", &R::width_, kStrict),
                                                    F::of("height", &R::height_, kStrict),
                                                    F::of("plotList", &R::plotList_, codecOf<PlotDto>()),
                                                    F::of("plotListHash", &R::plotListHash_),
                                                });
  return codec;
}

// Drawdowns and run-ups have the same members, so one table serves both and only the record name
// differs. A key added here appears in both, and each type must then have a member of that name.
template <class R>
json::Codec<R> balanceExtremeCodec(std::string record) {
  using F = json::Fields<R>;
  // The two dates take no number mode here, while StreakDto's dates are given kStrict, so rows
  // should not be copied from one table to the other.
  return json::Codec<R>(std::move(record), {
                                               F::of("type", &R::type_),
                                               F::of("value", &R::value_, kStrict),
                                               F::of("startDate", &R::startDate_),
                                               F::of("endDate", &R::endDate_),
                                               F::of("numberTrade", &R::numberTrade_, kStrict),
                                           });
}

const json::Codec<DrawdownDto>& jsonCodec(const DrawdownDto*) {
  // The helper builds a new codec on each call and returns it by value. Keeping it in a static is
  // what allows a reference to be returned.
  static const json::Codec<DrawdownDto> codec = balanceExtremeCodec<DrawdownDto>("DrawdownDto");
  return codec;
}

const json::Codec<RunUpDto>& jsonCodec(const RunUpDto*) {
  // This is a separate static from the drawdown's, because a codec is typed by its record and
  // carries that record's name.
  static const json::Codec<RunUpDto> codec = balanceExtremeCodec<RunUpDto>("RunUpDto");
  return codec;
}

// The count also appears in the report as maxLossStreak or maxWinStreak. BackTestResult::from sets
// both from the same streak, so code that changes one afterwards has to change the other.
const json::Codec<StreakDto>& jsonCodec(const StreakDto*) {
  using R = StreakDto;
  using F = json::Fields<R>;
  static const json::Codec<R> codec("StreakDto", {
                                                     F::of("type", &R::type_),
                                                     F::of("count", &R::count_, kStrict),
                                                     F::of("pnl", &R::pnl_, kStrict),
                                                     F::of("startDate", &R::startDate_, kStrict),
                                                     F::of("endDate", &R::endDate_, kStrict),
                                                 });
  return codec;
}

// Serves both the back-test report and the stored online run, so changing a key here affects the
// files of both.
const json::Codec<TradePointDto>& jsonCodec(const TradePointDto*) {
  using R = TradePointDto;
  using F = json::Fields<R>;
  // The price is text and keeps the decimals it was formatted with, while pnl, amount and fee are
  // numbers that went through the same rounding. The three payload fields are not among the values
  // fromTrade passes, so points made there leave them as the constructor sets them.
  static const json::Codec<R> codec("TradePointDto", {
                                                         F::of("tradeTime", &R::tradeTime_, kStrict),
                                                         F::of("price", &R::price_),
                                                         F::of("status", &R::status_),
                                                         F::of("type", &R::type_),
                                                         F::of("pnl", &R::pnl_, kStrict),
                                                         F::of("amount", &R::amount_, kStrict),
                                                         F::of("fee", &R::fee_, kStrict),
                                                         F::of("log", &R::log_),
                                                         F::of("orderPayload", &R::orderPayload_),
                                                         F::of("stoplossOrderPayload", &R::stoplossOrderPayload_),
                                                         F::of("takeProfitOrderPayload", &R::takeProfitOrderPayload_),
                                                     });
  return codec;
}

// The price and quantity precisions are read with kStrict here, whereas an online request reads
// the same two keys with kFromText.
const json::Codec<CoinDto>& jsonCodec(const CoinDto*) {
  using R = CoinDto;
  using F = json::Fields<R>;
  static const json::Codec<R> codec("CoinDto", {
                                                   F::of("coin", &R::coin_),
                                                   F::of("deliveryDate", &R::deliveryDate_, kStrict),
                                                   F::of("onboardDate", &R::onboardDate_, kStrict),
                                                   F::of("zones", &R::zones_),
                                                   F::of("pricePrecision", &R::pricePrecision_, kStrict),
                                                   F::of("quantityPrecision", &R::quantityPrecision_, kStrict),
                                               });
  return codec;
}

const json::Codec<BackTestSubmitResponse>& jsonCodec(const BackTestSubmitResponse*) {
  using R = BackTestSubmitResponse;
  using F = json::Fields<R>;
  static const json::Codec<R> codec("BackTestSubmitResponse", {F::of("ident", &R::ident_)});
  return codec;
}

// Carries two ids: the ident names the stored record and its file, and the online id is a separate
// value that the record keeps beside it.
const json::Codec<OnlineCreateResponse>& jsonCodec(const OnlineCreateResponse*) {
  using R = OnlineCreateResponse;
  using F = json::Fields<R>;
  static const json::Codec<R> codec("OnlineCreateResponse", {
                                                                F::of("ident", &R::ident_),
                                                                F::of("onlineId", &R::onlineId_),
                                                            });
  return codec;
}

// The report's own records are placed between three groups of inherited numbers, which
// RunStatisticsFields supplies for this type. A new plain statistic therefore belongs in that
// shared list, and only a record or list of the report itself is added here.
const json::Codec<BackTestResult>& jsonCodec(const BackTestResult*) {
  using R = BackTestResult;
  using F = json::Fields<R>;
  // The candles are written for the answer but never read back: the store
  // attaches the back-test's candle file instead.
  static const json::Codec<R> codec = [] {
    // The table is built inside a lambda that runs once, because this field has to be altered
    // before it goes into the codec.
    json::Codec<R>::Field candles = F::of("candleDtos", &R::candleDtos_, codecOf<CandleDto>());
    // Must happen before the list below is formed: the list takes a copy of the field, so clearing
    // the reader later would leave the copy able to read.
    candles.read = nullptr;
    using Statistics = RunStatisticsFields<R>;
    // The groups are joined in the order given here, so trade figures come before the extremes,
    // profits before the streaks, and rates before the candles, charts, trade points and balances.
    return json::Codec<R>("BackTestResult",
                          json::joined<R>({
                              Statistics::trades(),
                              {
                                  F::of("drawDownVal", &R::drawDownVal_, codecOf<DrawdownDto>()),
                                  F::of("drawdownPer", &R::drawdownPer_, codecOf<DrawdownDto>()),
                                  F::of("runUpVal", &R::runUpVal_, codecOf<RunUpDto>()),
                                  F::of("runUpPer", &R::runUpPer_, codecOf<RunUpDto>()),
                              },
                              Statistics::profits(),
                              {
                                  F::of("lossStreak", &R::lossStreak_, codecOf<StreakDto>()),
                                  F::of("winStreak", &R::winStreak_, codecOf<StreakDto>()),
                              },
                              Statistics::rates(),
                              {
                                  candles,
                                  F::of("chartDtos", &R::chartDtos_, codecOf<ChartDto>()),
                                  F::of("tradePointDtos", &R::tradePointDtos_, codecOf<TradePointDto>()),
                                  F::of("balanceDtos", &R::balanceDtos_, codecOf<BalanceDto>()),
                                  F::of("chartHash", &R::chartHash_, kStrict),
                              },
                          }));
  }();
  return codec;
}

}  // namespace wren::quarry::web::dto
