// The coin list of the exchange-information answer
// ("<rest base>/fapi/v1/exchangeInfo"): the symbols whose status is
// "TRADING", each with its dates, precisions, tick-size decimals and
// sub-types. Stateless functions, safe from any thread.
#pragma once

#include <cstdint>
#include <string>

#include <nlohmann/json_fwd.hpp>

#include "core/data/exchange_extractor.h"
#include "util/http_client.h"

namespace wren::quarry::core::data::binance {

// Asks `restBaseUrl` (no trailing slash) for the exchange information and
// reads it. Throws std::runtime_error when the request fails or an entry is
// malformed.
CoinList fetchTradingCoins(const util::HttpClient& http, const std::string& restBaseUrl);

// The trading coins of an exchange-information answer got from `url`.
// Throws std::runtime_error naming the URL or the coin that is malformed.
CoinList tradingCoinsOf(const nlohmann::json& info, const std::string& url);

// Decimals of the tick size of the first filter that has a "tickSize":
// "0.00001000" gives 5, "1" gives 1. Throws std::runtime_error without one.
int32_t tickSizeDecimals(const nlohmann::json& filters);

}  // namespace wren::quarry::core::data::binance
