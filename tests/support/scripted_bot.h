// A bot that answers from a script of signals by bar index and records every
// call it gets, for tests of the run loop and of the services built on it.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/bot/base_bot.h"

namespace wren::quarry::test_support {

// Each scripting method returns the bot itself, so a test can chain a whole script in one
// expression. The run loop's questions are answered from maps and sets keyed by bar index, and a
// bar with no entry answers false. Every override records its call before it does anything else,
// so a call that then throws still shows up in `calls`.
class ScriptedBot : public core::bot::BaseBot {
 public:
  // Scripting a second buy for the same bar replaces the first one's metadata.
  ScriptedBot& buyAt(int32_t i, domain::TradeMetadata metadata) {
    buys_[i] = std::move(metadata);
    return *this;
  }
  ScriptedBot& sellAt(int32_t i, domain::TradeMetadata metadata) {
    sells_[i] = std::move(metadata);
    return *this;
  }
  ScriptedBot& closeBuyAt(int32_t i) {
    closeBuys_.insert(i);
    return *this;
  }
  ScriptedBot& closeSellAt(int32_t i) {
    closeSells_.insert(i);
    return *this;
  }
  ScriptedBot& failInit() {
    failInit_ = true;
    return *this;
  }

  // Keeps the parameters before the scripted failure is thrown, so a test of a failed start can
  // still look at them.
  void init(const core::bot::Params& params) override {
    record("init");
    initParams = params;
    if (failInit_) throw std::runtime_error("strategy service unreachable");
  }
  bool isBuy(int32_t i) override {
    record("isBuy", i);
    return buys_.count(i) > 0;
  }
  bool isSell(int32_t i) override {
    record("isSell", i);
    return sells_.count(i) > 0;
  }
  bool isCloseBuyPosition(int32_t i) override {
    record("isCloseBuyPosition", i);
    return closeBuys_.count(i) > 0;
  }
  bool isCloseSellPosition(int32_t i) override {
    record("isCloseSellPosition", i);
    return closeSells_.count(i) > 0;
  }
  // On a bar without a scripted buy, at() throws std::out_of_range.
  domain::TradeMetadata buy(int32_t i) override {
    record("buy", i);
    return buys_.at(i);
  }
  domain::TradeMetadata sell(int32_t i) override {
    record("sell", i);
    return sells_.at(i);
  }

  // "init", "isSell(3)", "buy(3)", ... in call order.
  std::vector<std::string> calls;
  core::bot::Params initParams;

  // The calls for one bar index.
  std::vector<std::string> callsAt(int32_t i) const {
    std::vector<std::string> out;
    // The opening bracket belongs to the suffix so that bar 3 does not match "isBuy(13)".
    const std::string suffix = "(" + std::to_string(i) + ")";
    for (const std::string& call : calls) {
      // The size test comes first because the subtraction is unsigned: for "init" and the suffix
      // "(100)", 4 - 5 would wrap and compare() would throw.
      if (call.size() > suffix.size() && call.compare(call.size() - suffix.size(), suffix.size(), suffix) == 0) {
        out.push_back(call);
      }
    }
    return out;
  }

 private:
  void record(const std::string& name) { calls.push_back(name); }
  void record(const std::string& name, int32_t i) { calls.push_back(name + "(" + std::to_string(i) + ")"); }

  std::map<int32_t, domain::TradeMetadata> buys_;
  std::map<int32_t, domain::TradeMetadata> sells_;
  std::set<int32_t> closeBuys_;
  std::set<int32_t> closeSells_;
  bool failInit_ = false;
};

}  // namespace wren::quarry::test_support
