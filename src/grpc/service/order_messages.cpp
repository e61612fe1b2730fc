/*
 * Checks order numbers against the protocol's enumerations, names their members and fills the
 * order requests. Side and type numbers pass through the lookup functions, which give nothing for
 * an undeclared number, and creation stops there instead of sending it. The status and
 * cancellation requests only copy their two texts.
 */
#include "grpc/service/order_messages.h"

#include <stdexcept>
#include <string>

namespace wren::quarry::grpc::service {

// The cast alone would let through a number without a member, so validity is tested first.
std::optional<generated::OrderSide> orderSideForNumber(int32_t number) {
  if (!generated::OrderSide_IsValid(number)) return std::nullopt;
  return static_cast<generated::OrderSide>(number);
}

std::optional<generated::OrderType> orderTypeForNumber(int32_t number) {
  if (!generated::OrderType_IsValid(number)) return std::nullopt;
  return static_cast<generated::OrderType>(number);
}

std::optional<generated::OrderStatus> orderStatusForNumber(int32_t number) {
  if (!generated::OrderStatus_IsValid(number)) return std::nullopt;
  return static_cast<generated::OrderStatus>(number);
}

// Protobuf's name lookup gives an empty text for an unnamed value, hence the test before it.
std::string_view orderSideName(generated::OrderSide side) {
  return generated::OrderSide_IsValid(side) ? std::string_view(generated::OrderSide_Name(side)) : kUnrecognized;
}

std::string_view orderTypeName(generated::OrderType type) {
  return generated::OrderType_IsValid(type) ? std::string_view(generated::OrderType_Name(type)) : kUnrecognized;
}

std::string_view orderStatusName(generated::OrderStatus status) {
  return generated::OrderStatus_IsValid(status) ? std::string_view(generated::OrderStatus_Name(status)) : kUnrecognized;
}

generated::CreateOrderRequest toCreateOrderRequest(const std::string& orderId, const std::string& symbol, int32_t side,
                                                   int32_t type, const std::string& price,
                                                   const std::string& quantity) {
  // Side is resolved before type, so with two bad numbers the error names the side. Side 1 with
  // type 3 passes as SELL and TP_MARKET.
  const auto sideMember = orderSideForNumber(side);
  if (!sideMember) throw std::logic_error("No order side has the number " + std::to_string(side));
  const auto typeMember = orderTypeForNumber(type);
  if (!typeMember) throw std::logic_error("No order type has the number " + std::to_string(type));
  generated::CreateOrderRequest request;
  request.set_orderid(orderId);
  request.set_symbol(symbol);
  request.set_side(*sideMember);
  request.set_type(*typeMember);
  request.set_price(price);
  request.set_quantity(quantity);
  return request;
}

// Takes symbol before orderId, the reverse of toCreateOrderRequest; both are strings, so swapped
// arguments would still compile.
generated::GetOrderStatusRequest toGetOrderStatusRequest(const std::string& symbol, const std::string& orderId) {
  generated::GetOrderStatusRequest request;
  request.set_orderid(orderId);
  request.set_symbol(symbol);
  return request;
}

generated::CancelOrderRequest toCancelOrderRequest(const std::string& symbol, const std::string& orderId) {
  generated::CancelOrderRequest request;
  request.set_symbol(symbol);
  request.set_orderid(orderId);
  return request;
}

}  // namespace wren::quarry::grpc::service
