/*
 * Builds trade records and the exits that close them, draws random order ids, and stores the text
 * fields so that common values share one table. A builder collects values and build() copies them
 * into a new trade, passing type, status and bar through setters that also derive the flags and
 * the time the loops read. Exits take the same route: each public variant ends in
 * createClosingTrade, which uses the builder. Writing type, status or bar past their setters would
 * leave those derived values stale.
 */
#include "core/trader/trade.h"

#include <openssl/err.h>
#include <openssl/rand.h>

#include <array>
#include <stdexcept>

#include "util/time.h"

namespace wren::quarry::core::trader {
namespace {

// Throws before the caller assigns, so a builder given a null map keeps the one it had.
MiscPtr requireMisc(MiscPtr misc) {
  if (!misc) throw std::logic_error("A trade's misc map must not be null");
  return misc;
}

// The texts most trades carry; set to one of them, a field takes no storage.
enum CommonText { kAbsent, kEmpty, kBuy, kSell, kEntry, kExit, kWaitFill, kTg1 };
// The list must follow the order of CommonText, which indexes it: kExit is 5 and picks the sixth
// text. The table is a function-local static, built once on first use, and its elements keep their
// addresses, which the fields rely on when they point into it. A new common text also needs a case
// for its length in TradeText::set.
const std::array<OptionalText, 8>& commonTexts() {
  static const std::array<OptionalText, 8> texts = {
      std::nullopt,
      std::string(),
      std::string(Trade::BUY),
      std::string(Trade::SELL),
      std::string(Trade::ENTRY),
      std::string(Trade::EXIT),
      std::string(Trade::WAIT_FILL),
      std::string(Trade::TG1),
  };
  return texts;
}

}  // namespace

const OptionalText& TradeText::absent() { return commonTexts()[kAbsent]; }

// Points the field at a table entry when the text matches one, else at a copy of its own.
void TradeText::set(OptionalText value) {
  const std::array<OptionalText, 8>& common = commonTexts();
  const OptionalText* shared = nullptr;
  if (!value) {
    shared = &common[kAbsent];
  } else {
    // Picked by length first: this runs for every field of every trade.
    const std::string& text = *value;
    // "exit" has 4 letters, so it is compared with "sell" and then "exit" and shares kExit.
    // Another text of 4 letters, such as "long", matches neither, leaves `shared` null and gets
    // its own storage.
    switch (text.size()) {
      case 0:
        shared = &common[kEmpty];
        break;
      case 3:
        shared = text == Trade::BUY ? &common[kBuy] : text == Trade::TG1 ? &common[kTg1] : nullptr;
        break;
      case 4:
        shared = text == Trade::SELL ? &common[kSell] : text == Trade::EXIT ? &common[kExit] : nullptr;
        break;
      case 5:
        shared = text == Trade::ENTRY ? &common[kEntry] : nullptr;
        break;
      case 9:
        shared = text == Trade::WAIT_FILL ? &common[kWaitFill] : nullptr;
        break;
      default:
        break;
    }
  }
  // The pointer moves to the shared text before the old storage is freed, so it does not dangle in
  // between.
  if (shared != nullptr) {
    value_ = shared;
    own_.reset();
    return;
  }
  // value_ points into own_ from here on, so the two must change together; a plain member-wise
  // copy of the field would point into another object's storage.
  own_ = std::make_unique<const OptionalText>(std::move(value));
  value_ = own_.get();
}

std::string Trade::generateRandomId() {
  static_assert(CHARACTERS.size() == 62);
  // Bytes from 248 up are drawn again: 248 = 4 x 62, so every letter has
  // exactly four byte values and none is favoured.
  constexpr unsigned kLimit = 256 - 256 % CHARACTERS.size();
  std::string id;
  id.reserve(LENGTH);
  // 64 bytes for 32 letters leave room for rejected ones, so one draw nearly always suffices; the
  // outer loop covers the rest.
  std::array<unsigned char, 64> bytes;
  while (id.size() < static_cast<size_t>(LENGTH)) {
    // OpenSSL's default generator is seeded by the operating system and safe
    // to call from any thread.
    if (RAND_bytes(bytes.data(), static_cast<int>(bytes.size())) != 1) {
      throw std::runtime_error("Secure random source failed: " + std::to_string(ERR_get_error()));
    }
    for (unsigned char b : bytes) {
      // With 62 letters, byte 247 gives index 61, the last letter "9", while 248 would start a
      // fifth round at "A" and is skipped.
      if (b >= kLimit) continue;
      id += CHARACTERS[b % CHARACTERS.size()];
      if (id.size() == static_cast<size_t>(LENGTH)) break;
    }
  }
  return id;
}

TradePtr Trade::createStopLossTrade(const series::Bar& bar, MiscPtr misc, double fee) const {
  return createStopLossTrade(std::make_shared<const series::Bar>(bar), std::move(misc), fee);
}

TradePtr Trade::createTakeProfitTrade(const series::Bar& bar, MiscPtr misc, double fee) const {
  return createTakeProfitTrade(std::make_shared<const series::Bar>(bar), std::move(misc), fee);
}

TradePtr Trade::createExitTrade(const series::Bar& bar, MiscPtr misc, double fee, double exitPrice) const {
  return createExitTrade(std::make_shared<const series::Bar>(bar), std::move(misc), fee, exitPrice);
}

// Passes filled as true, like the take-profit variant: the exchange trader then books the exit
// without sending an order.
TradePtr Trade::createStopLossTrade(BarPtr bar, MiscPtr misc, double fee) const {
  return createClosingTrade(std::move(bar), std::move(misc), fee, stoplossPrice_, true);
}

TradePtr Trade::createTakeProfitTrade(BarPtr bar, MiscPtr misc, double fee) const {
  return createClosingTrade(std::move(bar), std::move(misc), fee, takeProfitPrice_, true);
}

// Not filled, so the exchange trader sends a market order for it before booking.
TradePtr Trade::createExitTrade(BarPtr bar, MiscPtr misc, double fee, double exitPrice) const {
  return createClosingTrade(std::move(bar), std::move(misc), fee, exitPrice, false);
}

TradePtr Trade::createClosingTrade(BarPtr bar, MiscPtr misc, double fee, double exitPrice, bool filled) const {
  // Any side but "sell" is treated as a long.
  const bool shortEntry = isSell();
  // With an amount of 2, an entry at 100 and an exit at 110 give +20 for a long and -20 for a
  // short.
  const double pnl = shortEntry ? (price_ - exitPrice) * amount_ : (exitPrice - price_) * amount_;
  // No id is set, so it stays absent, and the exchange trader chooses the client id of the closing
  // order itself.
  return TradeBuilder::createTrade()
      .withType(shortEntry ? BUY : SELL)
      .withStatus(EXIT)
      .withSymbol(symbol_)
      .withPrice(exitPrice)
      .withAmount(amount_)
      .withFee(fee)
      .withPnl(pnl)
      .withFilled(filled)
      .withMisc(std::move(misc))
      .withTradeBar(std::move(bar))
      .build();
}

void Trade::throwNoTradeBar() { throw std::logic_error("Trade without a trade bar has no time"); }

// The text is stored first because hasType reads it back. A type that is absent or neither side
// gives kOther, for which isBuy and isSell are both false.
void Trade::setType(OptionalText v) {
  type_.set(std::move(v));
  side_ = hasType(BUY) ? Side::kBuy : hasType(SELL) ? Side::kSell : Side::kOther;
}

// Same pattern as setType; "entry" has no stage of its own and falls under kOther.
void Trade::setStatus(OptionalText v) {
  status_.set(std::move(v));
  stage_ = hasStatus(EXIT) || hasStatus(TG1) ? Stage::kClosing
           : hasStatus(WAIT_FILL)            ? Stage::kWaitFill
                                             : Stage::kOther;
}

// The time is computed once here. A missing bar gets 0, which is also a valid epoch time, so
// readers must go by hasTradeBar_.
void Trade::setTradeBar(BarPtr v) {
  tradeBar_ = std::move(v);
  hasTradeBar_ = tradeBar_ != nullptr;
  tradeTimeMillis_ = hasTradeBar_ ? util::toEpochMillis(tradeBar_->getBeginTime()) : 0;
}

Trade::TradeBuilder& Trade::TradeBuilder::withMisc(MiscPtr v) {
  misc_ = requireMisc(std::move(v));
  return *this;
}

TradePtr Trade::TradeBuilder::build() const {
  auto trade = std::make_shared<Trade>(BuildKey());
  // Stored in the builder, not just in the trade, so that later builds share this map too.
  if (!misc_) misc_ = std::make_shared<MiscMap>();
  trade->id_.set(id_);
  // Type, status and bar go through the setters to fill side_, stage_ and the cached time; the
  // plain values are copied directly.
  trade->setType(type_);
  trade->setStatus(status_);
  trade->symbol_ = symbol_;
  trade->filled_ = filled_;
  trade->price_ = price_;
  trade->amount_ = amount_;
  trade->fee_ = fee_;
  trade->takeProfitPrice_ = takeProfitPrice_;
  trade->stoplossPrice_ = stoplossPrice_;
  trade->setTradeBar(tradeBar_);
  trade->pnl_ = pnl_;
  trade->misc_ = misc_;
  trade->waitingMinutes_ = waitingMinutes_;
  trade->takeProfitId_.set(takeProfitId_);
  trade->stoplossId_.set(stoplossId_);
  return trade;
}

}  // namespace wren::quarry::core::trader
