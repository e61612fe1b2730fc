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
#include <mutex>
#include <optional>
#include <string>
#include <vector>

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
  Online& operator=(const Online& other);

  std::string getIdent() const;
  std::optional<std::string> getOnlineId() const;
  std::optional<dto::OnlineRequest> getOnlineRequest() const;
  // Never null.
  TradePoints getTradePointDtos() const;
  size_t tradePointCount() const;
  std::optional<OnlineStatus> getStatus() const;
  int64_t getStartTime() const;
  int64_t getUpdatedTime() const;
  int64_t getEndTime() const;
  std::optional<std::string> getNote() const;

  void setIdent(std::string v);
  void setOnlineId(std::optional<std::string> v);
  void setOnlineRequest(std::optional<dto::OnlineRequest> v);
  // The coin's three precisions into the request (nothing without a request).
  void setRequestPrecisions(int32_t pricePrecision, int32_t quantityPrecision, int32_t tickSize);
  void setTradePointDtos(std::vector<dto::TradePointDto> v);
  void setTradePointDtos(TradePoints v);
  void setStatus(std::optional<OnlineStatus> v);
  // Sets RUNNING unless the record already reads ERROR; true when it did.
  bool markRunningUnlessFailed();
  void setStartTime(int64_t v);
  void setUpdatedTime(int64_t v);
  void setEndTime(int64_t v);
  void setNote(std::optional<std::string> v);

 private:
  // Copies `other`, whose mutex the caller holds.
  Online(const Online& other, const std::lock_guard<std::mutex>& otherHeld);

  mutable std::mutex mutex_;
  std::string ident_;
  std::optional<std::string> onlineId_;
  std::optional<dto::OnlineRequest> onlineRequest_;
  TradePoints tradePointDtos_;
  std::optional<OnlineStatus> status_;
  int64_t startTime_ = 0;
  int64_t updatedTime_ = 0;
  int64_t endTime_ = 0;
  std::optional<std::string> note_;
};

// Keys ident, onlineId, onlineRequest, tradePointDtos, status (by name),
// startTime, updatedTime, endTime, note. Writing a record whose request lacks
// one of its four required numbers throws (dto::OnlineRequest's codec).
const json::Codec<Online>& jsonCodec(const Online*);

}  // namespace wren::quarry::web::db
