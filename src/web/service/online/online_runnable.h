// The start of one online run, on a thread of the online worker's pool: the
// coin from the exchange's list, CreateOnlineRun on the run's connector, the
// bar series from its answer, and the online run service on them, with a
// trade listener that keeps the record's trade points and a run-end listener
// that marks the record ERROR. run() returns once the candle stream is open;
// the run then lives on the stream's thread, and the stream's handle goes to
// the worker, which keeps it until the stream has ended.
//
// A runnable is used once, on one thread. The record it holds is the live
// one, shared with the worker's map and saver (see db::Online for the rules).
// The environment and the collection must outlive the run's stream.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <spdlog/logger.h>

#include "core/data/exchange_extractor.h"
#include "core/online/exchange_connector.h"
#include "core/online/signal_client.h"
#include "core/trader/trade.h"
#include "util/file_store.h"
#include "util/time.h"
#include "web/db/online.h"
#include "web/db/online_collection.h"
#include "web/dto/report_records.h"

namespace wren::quarry::web::service::online {

namespace pb = ::wren::quarry::grpc::service::generated;

// What online runs take from outside: the exchange's coins, the two
// connections to the strategy service, and time. Tests put fakes here, so
// they never reach the exchange or a real service. Every member must be safe
// to call from several threads.
struct OnlineRunEnvironment {
  using CoinSource = std::function<core::data::CoinList()>;
  // The run's exchange connector for the service at `botPath`.
  using ConnectorFactory = std::function<std::shared_ptr<core::online::ExchangeConnector>(const std::string& botPath)>;
  // The run's signal client for the service at `botPath` and the run's id.
  using SignalClientFactory = std::function<std::shared_ptr<core::online::SignalClient>(const std::string& botPath,
                                                                                        const std::string& onlineId)>;

  CoinSource coins;
  ConnectorFactory connectors;
  SignalClientFactory signalClients;
  const util::Clock* clock = &util::SystemClock::instance();
  // The waits between the retries of an order.
  const util::Sleeper* sleeper = &util::ThreadSleeper::instance();

  // The exchange's coin list (cached in the data folder's extractor) and
  // real gRPC connections.
  static OnlineRunEnvironment real(util::FileStore dataFolder);
};

// Saves the record; a failure is logged "Error when persit online : " with
// its short text, the trace attached, and goes no further.
void saveOrLog(const db::OnlineCollection& collection, const db::Online& record, spdlog::logger& log);

class OnlineRunnable {
 public:
  // Takes the handle of the run's open stream, which must be kept for as
  // long as the run should live.
  using KeepStream = std::function<void(std::unique_ptr<core::online::CandleSubscription>)>;

  OnlineRunnable(std::shared_ptr<db::Online> online, const OnlineRunEnvironment& environment,
                 const db::OnlineCollection& collection, KeepStream keepStream);

  // Starts the run. Never throws: a failed start is logged, and the record
  // gets status ERROR, the trace as note and an end time, and is saved.
  void run();

  // CreateOnlineRun with the request's settings (intervals in whole
  // minutes, an unknown name counting 5). A null interval or order type
  // throws util::InvalidRequestError before anything is sent.
  pb::CreateOnlineResponse getCreateOnlineResponse(core::online::ExchangeConnector& connector) const;

  // One trade as the UI shows it; prices and amounts with `pricePrecision`
  // decimals (rounded half up).
  static dto::TradePointDto createTradePointDto(const core::trader::Trade& trade, int32_t pricePrecision);
  // The trade listener: when the run holds more trades than the record has
  // trade points, the whole list converted replaces the record's.
  static void updateTradePoints(db::Online& online, const std::vector<core::trader::TradePtr>& trades,
                                int32_t pricePrecision);

 private:
  void start();
  void markFailed(const std::string& note);
  // Runs `change` under the ident's lock, the lock save takes.
  template <class F>
  void underLock(F change);

  std::shared_ptr<db::Online> online_;
  dto::OnlineRequest request_;  // the record's request, precisions set at the start
  const OnlineRunEnvironment& environment_;
  const db::OnlineCollection& collection_;
  KeepStream keepStream_;
  std::shared_ptr<spdlog::logger> log_;
};

}  // namespace wren::quarry::web::service::online
