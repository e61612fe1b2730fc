/*
 * A request is saved on the caller's thread, passes through jobs_ to take() on the queue thread,
 * and is started on a pool thread, whose run hands its open stream back through keepStream(). The
 * saver's rounds then drop ended streams and rewrite the live records. The stream list and its
 * release count are shared by these threads under streamsMutex_. Queued runs wait until
 * startQueueThread() has been called.
 */
#include "web/service/online/online_worker.h"

#include <algorithm>
#include <exception>
#include <iterator>
#include <utility>

#include "util/errors.h"
#include "util/failure_text.h"
#include "util/logging.h"
#include "util/text.h"
#include "util/thread_name.h"

namespace wren::quarry::web::service::online {
OnlineWorker::OnlineWorker(util::FileStore appFolder, OnlineRunEnvironment environment, util::Duration saverPeriod)
    : environment_(std::move(environment)),
      collection_(std::move(appFolder), [this](const std::string& ident) { return isLive(ident); }),
      log_(util::getLogger("wren.quarry.web.service.online.OnlineWorker")),
      jobs_("online queue", log_),
      executorService_(std::make_unique<util::ThreadPool>(kStartThreads, util::ThreadNames::numberedPool())) {
  // Started in the body, once every member exists: the first round runs at once and locks
  // streamsMutex_, which is declared after jobs_.
  jobs_.startSaver("online-saver", saverPeriod, [this] {
    releaseEndedStreams();
    saveLiveRecords();
  });
}

OnlineWorker::~OnlineWorker() {
  // Goes first, so that the queue thread cannot hand a run to the pool being reset below.
  jobs_.stop();
  // Starts still running finish (and hand over their streams) first.
  executorService_.reset();
  std::vector<std::unique_ptr<core::online::CandleSubscription>> streams;
  {
    util::MutexLock lock(&streamsMutex_);
    streams.swap(streams_);
  }
  streams.clear();
}

dto::OnlineCreateResponse OnlineWorker::consumeOnlineRequest(const dto::OnlineRequest& request) {
  // Only a limit order is refused here; a request without an order type is stored and fails when
  // its run starts.
  if (request.getBotOrderType() == domain::BotOrderType::LIMIT_ORDER) {
    throw util::InvalidRequestError("Online runs support only the MARKET order type");
  }
  auto online = std::make_shared<db::Online>();
  online->setOnlineRequest(request);
  online->setStartTime(util::toEpochMillis(environment_.clock->now()));
  online->setUpdatedTime(util::toEpochMillis(environment_.clock->now()));
  // The clock is read again here, so the millisecond in the ident can be later than the start
  // time. Bot b on BTCUSDT without an exchange gives b-BTCUSDT-null-1615377600000.
  const std::string ident = util::textOrNull(request.getBotName()) + "-" + util::textOrNull(request.getCoin()) + "-" +
                            util::textOrNull(request.getExchange()) + "-" +
                            std::to_string(util::toEpochMillis(environment_.clock->now()));
  online->setIdent(ident);
  // Live before its file exists, so that no listing shows it FINISHED.
  jobs_.markQueued(ident);
  // A failed save takes the mark back, or the ident would count as live with no run behind it; the
  // queue gets the record only once it is stored.
  try {
    collection_.save(*online);
  } catch (...) {
    jobs_.unmarkQueued(ident);
    throw;
  }
  jobs_.put(online);
  dto::OnlineCreateResponse response;
  response.setIdent(ident);
  return response;
}

void OnlineWorker::startQueueThread() {
  jobs_.start([this](const std::shared_ptr<db::Online>& online) { take(online); });
}

void OnlineWorker::take(const std::shared_ptr<db::Online>& online) {
  log_->info("Pick online : " + online->getIdent());
  auto runnable = std::make_shared<OnlineRunnable>(
      online, environment_, collection_,
      [this](std::unique_ptr<core::online::CandleSubscription> stream) { keepStream(std::move(stream)); });
  executorService_->execute([runnable] { runnable->run(); });
}

void OnlineWorker::keepStream(std::unique_ptr<core::online::CandleSubscription> stream) {
  util::MutexLock lock(&streamsMutex_);
  streams_.push_back(std::move(stream));
}

void OnlineWorker::releaseEndedStreams() {
  std::vector<std::unique_ptr<core::online::CandleSubscription>> ended;
  {
    util::MutexLock lock(&streamsMutex_);
    // Moves the open streams to the front and the ended ones to the back. With five held and two
    // ended, streams_ keeps three and releasing_ rises by two, so heldStreams() still answers five
    // until both are destroyed.
    auto open = std::partition(streams_.begin(), streams_.end(), [](const auto& s) { return !s->hasEnded(); });
    ended.assign(std::make_move_iterator(open), std::make_move_iterator(streams_.end()));
    streams_.erase(open, streams_.end());
    releasing_ += ended.size();
  }
  // Outside the lock: each joins its reader thread, which has delivered the
  // end and is on its way out.
  const size_t released = ended.size();
  ended.clear();
  util::MutexLock lock(&streamsMutex_);
  releasing_ -= released;
}

size_t OnlineWorker::heldStreams() const {
  util::MutexLock lock(&streamsMutex_);
  return streams_.size() + releasing_;
}

bool OnlineWorker::isLive(const std::string& ident) const { return jobs_.isLive(ident); }

std::shared_ptr<db::Online> OnlineWorker::liveRecord(const std::string& ident) const { return jobs_.liveJob(ident); }

void OnlineWorker::saveLiveRecords() {
  for (const auto& [ident, online] : jobs_.liveJobs()) saveOrLog(collection_, *online, *log_);
}

}  // namespace wren::quarry::web::service::online
