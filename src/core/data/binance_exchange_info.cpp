/*
 * Builds the list of tradable coins from the exchange's symbol listing. The answer is fetched and
 * parsed, entries with another status are passed over, and each remaining one is turned into a
 * coin through helpers that check the JSON type of the fields they read. A bad field in a kept
 * entry throws and fails the whole list, with the coin named once its symbol is known.
 */
#include "core/data/binance_exchange_info.h"

#include <memory>
#include <stdexcept>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/data/binance_answer.h"
#include "core/data/price_precision_detector.h"
#include "util/number_text.h"
#include "util/quoted_text.h"

namespace wren::quarry::core::data::binance {
namespace {

using Json = nlohmann::json;

// The result refers into `entry`, so it is valid only as long as that JSON value lives.
const Json& memberOf(const Json& entry, const char* name, const std::string& symbol) {
  auto it = entry.find(name);
  if (it == entry.end()) throw std::runtime_error("Coin " + symbol + " has no \"" + name + "\"");
  return *it;
}

int64_t int64Member(const Json& entry, const char* name, const std::string& symbol) {
  const Json& value = memberOf(entry, name, symbol);
  // Must precede the get below, which converts without a range check: 9223372036854775808, one
  // above the maximum, would come back negative. The integer test alone does not catch it, as it
  // also holds for unsigned values.
  if (value.is_number_unsigned() && value.get<uint64_t>() > static_cast<uint64_t>(INT64_MAX)) {
    throw std::runtime_error("Coin " + symbol + " has an out-of-range \"" + name + "\": " + util::quoted(value.dump()));
  }
  // A number written with a fraction, such as 5.0, is stored as floating point and refused here
  // too.
  if (!value.is_number_integer()) {
    throw std::runtime_error("Coin " + symbol + " has a non-integer \"" + name + "\": " + util::quoted(value.dump()));
  }
  return value.get<int64_t>();
}

int32_t int32Member(const Json& entry, const char* name, const std::string& symbol) {
  const int64_t value = int64Member(entry, name, symbol);
  // Checked while still 64 bits wide, since the cast would silently change a value such as
  // 2147483648.
  if (value < INT32_MIN || value > INT32_MAX) {
    throw std::runtime_error("Coin " + symbol + " has an out-of-range \"" + name + "\": " + std::to_string(value));
  }
  return static_cast<int32_t>(value);
}

std::vector<std::string> textListMember(const Json& entry, const char* name, const std::string& symbol) {
  const Json& value = memberOf(entry, name, symbol);
  if (!value.is_array()) throw std::runtime_error("Coin " + symbol + " has a non-list \"" + name + "\"");
  std::vector<std::string> out;
  for (const Json& item : value) {
    if (!item.is_string()) throw std::runtime_error("Coin " + symbol + " has a non-text in \"" + name + "\"");
    out.push_back(item.get<std::string>());
  }
  return out;
}

std::shared_ptr<const domain::CoinInfo> coinFrom(const Json& entry) {
  // The symbol is not known yet, so "?" stands for it if the member is absent.
  const Json& symbolValue = memberOf(entry, "symbol", "?");
  if (!symbolValue.is_string()) throw std::runtime_error("A coin has a non-text \"symbol\": " + symbolValue.dump());
  const std::string symbol = symbolValue.get<std::string>();
  int32_t tickSize = 0;
  try {
    tickSize = tickSizeDecimals(memberOf(entry, "filters", symbol));
  } catch (const std::exception& e) {
    // Errors of tickSizeDecimals do not say which coin they concern, so the symbol is put in front
    // here.
    throw std::runtime_error("Coin " + symbol + ": " + e.what());
  }
  // The arguments go by position, and neighbours share a type: delivery date before onboard date,
  // price precision before quantity precision. A swap would still compile. Their evaluation order
  // is unspecified, so with several bad fields any of them may be the one reported.
  return std::make_shared<const domain::CoinInfo>(
      symbol, int64Member(entry, "deliveryDate", symbol), int64Member(entry, "onboardDate", symbol),
      int32Member(entry, "pricePrecision", symbol), int32Member(entry, "quantityPrecision", symbol), tickSize,
      textListMember(entry, "underlyingSubType", symbol));
}

}  // namespace

CoinList fetchTradingCoins(const util::HttpClient& http, const std::string& restBaseUrl) {
  const std::string url = restBaseUrl + "/fapi/v1/exchangeInfo";
  return tradingCoinsOf(parseAnswer(http.get(url), url), url);
}

CoinList tradingCoinsOf(const Json& info, const std::string& url) {
  const auto symbols = info.find("symbols");
  // On a value that is not an object, find gives end(), and the tests run left to right, so the
  // iterator is dereferenced only when it points at a member.
  if (!info.is_object() || symbols == info.end() || !symbols->is_array()) failAnswer(url, "no \"symbols\" list");
  auto coins = std::make_shared<std::vector<std::shared_ptr<const domain::CoinInfo>>>();
  for (const Json& entry : *symbols) {
    if (!entry.is_object()) failAnswer(url, "a symbol entry is not an object");
    const auto status = entry.find("status");
    // Skipped before coinFrom reads anything else, so missing or odd fields of a coin that is not
    // trading cannot fail the list.
    if (status == entry.end() || !status->is_string() || status->get_ref<const std::string&>() != "TRADING") continue;
    coins->push_back(coinFrom(entry));
  }
  return coins;
}

int32_t tickSizeDecimals(const Json& filters) {
  if (!filters.is_array()) throw std::runtime_error("\"filters\" is not a list");
  for (const Json& filter : filters) {
    if (!filter.is_object()) continue;
    const auto tick = filter.find("tickSize");
    if (tick == filter.end()) continue;
    // Accepts the size as text or as a JSON number: "0.10" is taken without its quotes, while a
    // number is first written out as text, so both go through the same parse.
    const std::string text = tick->is_string() ? tick->get<std::string>() : tick->dump();
    double value = 0;
    try {
      value = util::parseDouble(text);
    } catch (const std::invalid_argument&) {
      throw std::runtime_error("Tick size " + util::quoted(text) + " is not a number");
    }
    // The first filter that has a tick size decides; later ones are not looked at.
    return PricePrecisionDetector::getPricePrecision(value);
  }
  throw std::runtime_error("No filter has a \"tickSize\"");
}

}  // namespace wren::quarry::core::data::binance
