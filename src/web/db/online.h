// One submitted online run: its request, its trade points and how it stands.
//
// A live record is shared (std::shared_ptr) by the pool thread that starts
// the run, the run's candle thread and the saver. Every member is read and
// written under the record's own mutex, so any thread may call anything.
// Writers that change what the saver stores (status, note, end time, online
// id, the request's precisions) also hold the ident's lock from
// onlineLocks() (online_collection.h), which save takes, so that a save
// writes either all of a change or none of it. The trade-point list is never
// changed in place: a new list replaces it whole, and readers keep the list
// they got. Copies take a consistent snapshot.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "util/mutex.h"
#include "web/db/online_status.h"
#include "web/dto/online_request.h"
#include "web/dto/report_records.h"
#include "web/json/codec.h"

namespace wren::quarry::web::db {

class Online {
 public:
  using TradePoints = std::shared_ptr<const std::vector<dto::TradePointDto>>;

  // A new record: ident "", no request, no trade points, no status, times 0.
  Online();
  Online(const Online& other);
  Online& operator=(const Online& other) LOCKS_EXCLUDED(mutex_);

  std::string getIdent() const LOCKS_EXCLUDED(mutex_);
  std::optional<std::string> getOnlineId() const LOCKS_EXCLUDED(mutex_);
  std::optional<dto::OnlineRequest> getOnlineRequest() const LOCKS_EXCLUDED(mutex_);
  // Never null.
  TradePoints getTradePointDtos() const LOCKS_EXCLUDED(mutex_);
  size_t tradePointCount() const LOCKS_EXCLUDED(mutex_);
  std::optional<OnlineStatus> getStatus() const LOCKS_EXCLUDED(mutex_);
  int64_t getStartTime() const LOCKS_EXCLUDED(mutex_);
  int64_t getUpdatedTime() const LOCKS_EXCLUDED(mutex_);
  int64_t getEndTime() const LOCKS_EXCLUDED(mutex_);
  std::optional<std::string> getNote() const LOCKS_EXCLUDED(mutex_);

  void setIdent(std::string v) LOCKS_EXCLUDED(mutex_);
  void setOnlineId(std::optional<std::string> v) LOCKS_EXCLUDED(mutex_);
  void setOnlineRequest(std::optional<dto::OnlineRequest> v) LOCKS_EXCLUDED(mutex_);
  // The coin's three precisions into the request (nothing without a request).
  void setRequestPrecisions(int32_t pricePrecision, int32_t quantityPrecision, int32_t tickSize) LOCKS_EXCLUDED(mutex_);
  void setTradePointDtos(std::vector<dto::TradePointDto> v) LOCKS_EXCLUDED(mutex_);
  void setTradePointDtos(TradePoints v) LOCKS_EXCLUDED(mutex_);
  void setStatus(std::optional<OnlineStatus> v) LOCKS_EXCLUDED(mutex_);
  // Sets RUNNING unless the record already reads ERROR; true when it did.
  bool markRunningUnlessFailed() LOCKS_EXCLUDED(mutex_);
  void setStartTime(int64_t v) LOCKS_EXCLUDED(mutex_);
  void setUpdatedTime(int64_t v) LOCKS_EXCLUDED(mutex_);
  void setEndTime(int64_t v) LOCKS_EXCLUDED(mutex_);
  void setNote(std::optional<std::string> v) LOCKS_EXCLUDED(mutex_);

 private:
  // Copies `other`, whose mutex the caller holds.
  Online(const Online& other, const util::MutexLock& otherHeld) EXCLUSIVE_LOCKS_REQUIRED(other.mutex_);

  mutable util::Mutex mutex_;
  std::string ident_ GUARDED_BY(mutex_);
  std::optional<std::string> onlineId_ GUARDED_BY(mutex_);
  std::optional<dto::OnlineRequest> onlineRequest_ GUARDED_BY(mutex_);
  TradePoints tradePointDtos_ GUARDED_BY(mutex_);
  std::optional<OnlineStatus> status_ GUARDED_BY(mutex_);
  int64_t startTime_ GUARDED_BY(mutex_) = 0;
  int64_t updatedTime_ GUARDED_BY(mutex_) = 0;
  int64_t endTime_ GUARDED_BY(mutex_) = 0;
  std::optional<std::string> note_ GUARDED_BY(mutex_);
};

// Keys ident, onlineId, onlineRequest, tradePointDtos, status (by name),
// startTime, updatedTime, endTime, note. Writing a record whose request lacks
// one of its four required numbers throws (dto::OnlineRequest's codec).
const json::Codec<Online>& jsonCodec(const Online*);

}  // namespace wren::quarry::web::db
