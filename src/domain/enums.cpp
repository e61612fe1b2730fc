/*
 * Gives the run's enumerations their text names and reads an order type back from its name. The
 * match is exact, so "market" in lower case gives nullopt.
 */
#include "domain/enums.h"

namespace wren::quarry::domain {

std::string_view toString(BotStatus status) {
  switch (status) {
    case BotStatus::WAIT_ORDER:
      return "WAIT_ORDER";
    case BotStatus::WAIT_LIMIT_ORDER_FILL:
      return "WAIT_LIMIT_ORDER_FILL";
    case BotStatus::IN_POSITION:
      return "IN_POSITION";
    case BotStatus::EXIT:
      return "EXIT";
  }
  // Reached only by a number cast to BotStatus that matches no member, since each member returns
  // above.
  return "UNKNOWN";
}

std::string_view toString(BotOrderType type) { return type == BotOrderType::LIMIT_ORDER ? "LIMIT_ORDER" : "MARKET"; }

std::optional<BotOrderType> botOrderTypeFromName(std::string_view name) {
  if (name == "MARKET") return BotOrderType::MARKET;
  if (name == "LIMIT_ORDER") return BotOrderType::LIMIT_ORDER;
  return std::nullopt;
}

}  // namespace wren::quarry::domain
