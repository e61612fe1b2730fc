// Turns an accepted online request into a stored record and a live run.
// consumeOnlineRequest stores a new record and queues it; the queue thread
// takes the queued runs one at a time into the live map (historyOnline) and
// hands each to a pool of three threads ("pool-N-thread-M"), where an
// OnlineRunnable starts it. Three limit how many runs start at once, not how
// many stay live. A saver writes every live record every 5 seconds.
//
// A run is live from its submission on (queued, then in the live map) until
// the worker goes, whatever becomes of its start or its stream. The worker
// holds each run's stream handle while the stream is open; the saver's round
// releases the handles of streams that have ended (their reader threads
// joined, their channels and services freed), so an ended run holds only its
// record. Owns its job queue (queue, queue thread, live map, saver), its
// pool and the stream handles. Every public operation is safe from any
// thread. Destroying a worker stops its threads and cancels its streams
// (the program never does: it ends with the worker still running).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <spdlog/logger.h>

#include "util/file_store.h"
#include "util/mutex.h"
#include "util/thread_annotations.h"
#include "util/thread_pool.h"
#include "web/db/online.h"
#include "web/db/online_collection.h"
#include "web/dto/online_request.h"
#include "web/dto/responses.h"
#include "web/service/job_queue.h"
#include "web/service/online/online_runnable.h"

namespace wren::quarry::web::service::online {

class OnlineWorker {
 public:
  static constexpr util::Duration kSaverPeriod = util::Duration(5000);
  static constexpr size_t kStartThreads = 3;

  // `appFolder` is rooted at the app folder. Starts the saver (its first
  // round at once); the queue thread waits for startQueueThread().
  OnlineWorker(util::FileStore appFolder, OnlineRunEnvironment environment, util::Duration saverPeriod = kSaverPeriod);
  ~OnlineWorker();
  OnlineWorker(const OnlineWorker&) = delete;
  OnlineWorker& operator=(const OnlineWorker&) = delete;

  // Stores a new record (ident: bot name, coin, exchange and the epoch
  // millisecond, joined by "-", "null" for an absent one) and queues it.
  // A limit-order request, a bad ident or a record that cannot be stored
  // throws; nothing is then stored or queued. The answer's onlineId is null.
  dto::OnlineCreateResponse consumeOnlineRequest(const dto::OnlineRequest& request);

  // Starts the queue thread; later calls do nothing.
  void startQueueThread();

  // The live test of the listing: queued or in the live map.
  bool isLive(const std::string& ident) const;
  // The live record of an ident taken from the queue; null otherwise.
  std::shared_ptr<db::Online> liveRecord(const std::string& ident) const;
  // The store, whose listing asks this worker's live test.
  const db::OnlineCollection& collection() const { return collection_; }

  // One round of the saver: every record of the live map, each on its own.
  void saveLiveRecords();
  // Drops the handles of the streams that have ended; the saver does it at
  // the start of every round.
  void releaseEndedStreams() LOCKS_EXCLUDED(streamsMutex_);
  // The stream handles held: streams open, or ended and not yet released.
  size_t heldStreams() const LOCKS_EXCLUDED(streamsMutex_);

 private:
  void take(const std::shared_ptr<db::Online>& online);
  void keepStream(std::unique_ptr<core::online::CandleSubscription> stream) LOCKS_EXCLUDED(streamsMutex_);

  const OnlineRunEnvironment environment_;
  const db::OnlineCollection collection_;
  const std::shared_ptr<spdlog::logger> log_;

  JobQueue<db::Online> jobs_;

  mutable util::Mutex streamsMutex_;
  std::vector<std::unique_ptr<core::online::CandleSubscription>> streams_ GUARDED_BY(streamsMutex_);
  size_t releasing_ GUARDED_BY(streamsMutex_) = 0;  // taken out of streams_, not yet destroyed

  std::unique_ptr<util::ThreadPool> executorService_;
};

}  // namespace wren::quarry::web::service::online
