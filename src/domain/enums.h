// The run's enumerations. BotOrderType travels by name in the HTTP API's JSON
// and by number in the bot configuration and the protocol.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

namespace wren::quarry::domain {

enum class BotStatus { WAIT_ORDER, WAIT_LIMIT_ORDER_FILL, IN_POSITION, EXIT };
inline constexpr std::array<BotStatus, 4> kBotStatusValues = {BotStatus::WAIT_ORDER, BotStatus::WAIT_LIMIT_ORDER_FILL,
                                                              BotStatus::IN_POSITION, BotStatus::EXIT};
std::string_view toString(BotStatus status);

enum class BotOrderType : int32_t { MARKET = 0, LIMIT_ORDER = 1 };
inline constexpr std::array<BotOrderType, 2> kBotOrderTypeValues = {BotOrderType::MARKET, BotOrderType::LIMIT_ORDER};
inline constexpr int32_t getValue(BotOrderType type) { return static_cast<int32_t>(type); }
std::string_view toString(BotOrderType type);
// "MARKET" or "LIMIT_ORDER"; absent for any other name.
std::optional<BotOrderType> botOrderTypeFromName(std::string_view name);

}  // namespace wren::quarry::domain
