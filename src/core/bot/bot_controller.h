// How the run loop sees a strategy. `i` is a bar index into the run's main
// series. A bot serves one run and is driven by one thread at a time.
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "domain/trade_metadata.h"

namespace wren::quarry::core::bot {

using Params = std::map<std::string, std::string>;

class BotController {
 public:
  virtual ~BotController() = default;
  virtual void init(const Params& params) = 0;
  virtual bool isBuy(int32_t i) = 0;
  virtual bool isSell(int32_t i) = 0;
  virtual bool isCloseBuyPosition(int32_t) { return false; }
  virtual bool isCloseSellPosition(int32_t) { return false; }
  virtual domain::TradeMetadata buy(int32_t i) = 0;
  virtual domain::TradeMetadata sell(int32_t i) = 0;
};

}  // namespace wren::quarry::core::bot
