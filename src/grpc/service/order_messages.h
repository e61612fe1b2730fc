// The order enumerations and the order messages (creation, status,
// cancellation). Stateless and thread-safe.
//
// The protocol's enumerations are open: a received number that no member
// names stays readable as the field's number, compares unequal to every
// member and is named "UNRECOGNIZED" in text. Numbers the system sends are
// checked before anything is built.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "grpc/service/coin_service.pb.h"

namespace wren::quarry::grpc::service {

inline constexpr std::string_view kUnrecognized = "UNRECOGNIZED";

// The declared member with that number; absent when none has it.
std::optional<generated::OrderSide> orderSideForNumber(int32_t number);
std::optional<generated::OrderType> orderTypeForNumber(int32_t number);
std::optional<generated::OrderStatus> orderStatusForNumber(int32_t number);

// The member's name ("SELL", "TP_MARKET", "FILLED"), or "UNRECOGNIZED".
std::string_view orderSideName(generated::OrderSide side);
std::string_view orderTypeName(generated::OrderType type);
std::string_view orderStatusName(generated::OrderStatus status);

// The only status the system acts on; any other number, unnamed ones
// included, means not filled.
inline bool isFilled(generated::OrderStatus status) { return status == generated::FILLED; }

// Side and type as numbers (0 BUY, 1 SELL; 0 MARKET, 1 LIMIT, 2 SL_MARKET,
// 3 TP_MARKET); a number without a member fails with std::invalid_argument
// before the request is built. Price and quantity travel as the texts given.
generated::CreateOrderRequest toCreateOrderRequest(const std::string& orderId, const std::string& symbol, int32_t side,
                                                   int32_t type, const std::string& price, const std::string& quantity);

generated::GetOrderStatusRequest toGetOrderStatusRequest(const std::string& symbol, const std::string& orderId);

generated::CancelOrderRequest toCancelOrderRequest(const std::string& symbol, const std::string& orderId);

}  // namespace wren::quarry::grpc::service
