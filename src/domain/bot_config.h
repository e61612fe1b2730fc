// The configuration of one run. A plain value, read by many threads at once.
#pragma once

#include <cstdint>

namespace wren::quarry::domain {

class BotConfig {
 public:
  BotConfig() = default;
  BotConfig(int32_t botOrderType, bool isEnableCloseMode, int32_t initBar, double initBalance, double makerFee,
            double takerFee)
      : botOrderType_(botOrderType),
        isEnableCloseMode_(isEnableCloseMode),
        initBar_(initBar),
        initBalance_(initBalance),
        makerFee_(makerFee),
        takerFee_(takerFee) {}

  // The number of a BotOrderType: 0 market entries, 1 limit entries.
  int32_t getBotOrderType() const { return botOrderType_; }
  bool isEnableCloseMode() const { return isEnableCloseMode_; }
  // Index of the first bar a back-test loop steps on (the warm-up count).
  int32_t getInitBar() const { return initBar_; }
  double getInitBalance() const { return initBalance_; }
  double getMakerFee() const { return makerFee_; }
  double getTakerFee() const { return takerFee_; }

  void setBotOrderType(int32_t v) { botOrderType_ = v; }
  void setEnableCloseMode(bool v) { isEnableCloseMode_ = v; }
  void setInitBar(int32_t v) { initBar_ = v; }
  void setInitBalance(double v) { initBalance_ = v; }
  void setMakerFee(double v) { makerFee_ = v; }
  void setTakerFee(double v) { takerFee_ = v; }

 private:
  int32_t botOrderType_ = 0;
  bool isEnableCloseMode_ = false;
  int32_t initBar_ = 0;
  double initBalance_ = 0;
  double makerFee_ = 0;
  double takerFee_ = 0;
};

}  // namespace wren::quarry::domain
