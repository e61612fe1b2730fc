/*
 * Keeps the state of one online run behind a mutex, together with its JSON form. Getters copy
 * under the lock and return by value, so no reference into the record escapes. Every call locks
 * for itself, so a getter followed by a setter is not one atomic step; changes that depend on the
 * present state have methods that test and write under a single lock. Trade points are a shared
 * pointer to a constant vector, replaced whole and never altered, so handing them out copies only
 * the pointer.
 */
#include "web/db/online.h"

#include <utility>

#include "web/json/json.h"

namespace wren::quarry::web::db {
namespace {

using Guard = util::MutexLock;

// One empty list shared by the records without trade points. The constructor and the setter put it
// where a pointer would be null, so tradePointCount and the codec dereference without a test.
const Online::TradePoints& noTradePoints() {
  static const Online::TradePoints empty = std::make_shared<const std::vector<dto::TradePointDto>>();
  return empty;
}

}  // namespace

Online::Online() : tradePointDtos_(noTradePoints()) {}

// The lock is a temporary argument of the delegated constructor and lives until that constructor
// returns, so all members are copied under one lock of the source.
Online::Online(const Online& other) : Online(other, util::MutexLock(&other.mutex_)) {}

// The unnamed lock only shows that the source is held; the new object starts with a mutex of its
// own.
Online::Online(const Online& other, const util::MutexLock&)
    : ident_(other.ident_),
      onlineId_(other.onlineId_),
      onlineRequest_(other.onlineRequest_),
      tradePointDtos_(other.tradePointDtos_),
      status_(other.status_),
      startTime_(other.startTime_),
      updatedTime_(other.updatedTime_),
      endTime_(other.endTime_),
      note_(other.note_) {}

Online& Online::operator=(const Online& other) {
  if (this == &other) return *this;
  // The source is copied under its lock alone, which is released before this object's is taken.
  // Holding both could deadlock: with a = b in one thread and b = a in another, each would wait
  // for the lock the other holds.
  Online copy(other);
  Guard copyHeld(&copy.mutex_);  // nobody else sees the copy: no wait, no deadlock
  Guard guard(&mutex_);
  ident_ = std::move(copy.ident_);
  onlineId_ = std::move(copy.onlineId_);
  onlineRequest_ = std::move(copy.onlineRequest_);
  tradePointDtos_ = std::move(copy.tradePointDtos_);
  status_ = copy.status_;
  startTime_ = copy.startTime_;
  updatedTime_ = copy.updatedTime_;
  endTime_ = copy.endTime_;
  note_ = std::move(copy.note_);
  return *this;
}

std::string Online::getIdent() const {
  Guard g(&mutex_);
  return ident_;
}
std::optional<std::string> Online::getOnlineId() const {
  Guard g(&mutex_);
  return onlineId_;
}
std::optional<dto::OnlineRequest> Online::getOnlineRequest() const {
  Guard g(&mutex_);
  return onlineRequest_;
}
// The caller gets a snapshot: a later setTradePointDtos puts another list in the record and leaves
// this one as it is.
Online::TradePoints Online::getTradePointDtos() const {
  Guard g(&mutex_);
  return tradePointDtos_;
}
size_t Online::tradePointCount() const {
  Guard g(&mutex_);
  return tradePointDtos_->size();
}
std::optional<OnlineStatus> Online::getStatus() const {
  Guard g(&mutex_);
  return status_;
}
int64_t Online::getStartTime() const {
  Guard g(&mutex_);
  return startTime_;
}
int64_t Online::getUpdatedTime() const {
  Guard g(&mutex_);
  return updatedTime_;
}
int64_t Online::getEndTime() const {
  Guard g(&mutex_);
  return endTime_;
}
std::optional<std::string> Online::getNote() const {
  Guard g(&mutex_);
  return note_;
}

void Online::setIdent(std::string v) {
  Guard g(&mutex_);
  ident_ = std::move(v);
}
void Online::setOnlineId(std::optional<std::string> v) {
  Guard g(&mutex_);
  onlineId_ = std::move(v);
}
void Online::setOnlineRequest(std::optional<dto::OnlineRequest> v) {
  Guard g(&mutex_);
  onlineRequest_ = std::move(v);
}

// The test and the three writes share one lock, so no reader sees only some of the precisions
// changed, and a request set by another thread meanwhile is not overwritten with an older copy.
// Without a request nothing happens.
void Online::setRequestPrecisions(int32_t pricePrecision, int32_t quantityPrecision, int32_t tickSize) {
  Guard g(&mutex_);
  if (!onlineRequest_) return;
  onlineRequest_->setPricePrecision(pricePrecision);
  onlineRequest_->setQuantityPrecision(quantityPrecision);
  onlineRequest_->setTickSize(tickSize);
}

void Online::setTradePointDtos(std::vector<dto::TradePointDto> v) {
  // The vector is wrapped before the lock is taken, so the allocation does not hold up other
  // threads.
  setTradePointDtos(std::make_shared<const std::vector<dto::TradePointDto>>(std::move(v)));
}

void Online::setTradePointDtos(TradePoints v) {
  Guard g(&mutex_);
  tradePointDtos_ = v ? std::move(v) : noTradePoints();
}

void Online::setStatus(std::optional<OnlineStatus> v) {
  Guard g(&mutex_);
  status_ = v;
}

bool Online::markRunningUnlessFailed() {
  Guard g(&mutex_);
  // Were this a getStatus followed by a setStatus, an ERROR set between the two would be lost
  // under RUNNING. An unset status compares unequal to ERROR and so becomes RUNNING.
  if (status_ == OnlineStatus::ERROR) return false;
  status_ = OnlineStatus::RUNNING;
  return true;
}

void Online::setStartTime(int64_t v) {
  Guard g(&mutex_);
  startTime_ = v;
}
void Online::setUpdatedTime(int64_t v) {
  Guard g(&mutex_);
  updatedTime_ = v;
}
void Online::setEndTime(int64_t v) {
  Guard g(&mutex_);
  endTime_ = v;
}
void Online::setNote(std::optional<std::string> v) {
  Guard g(&mutex_);
  note_ = std::move(v);
}

// Each field locks the record separately, so writing one that another thread is changing can mix
// old and new values; a copy, taken under one lock, gives a consistent picture.
const json::Codec<Online>& jsonCodec(const Online*) {
  using R = Online;
  using Field = json::Codec<R>::Field;
  using json::Json;
  constexpr json::Numbers kStrict = json::Numbers::kStrict;
  // The result of readEnum is stored as it comes, so reading no status clears the one held,
  // whereas a back-test keeps its default.
  static const json::Codec<R> codec(
      "Online",
      {
          Field{"ident", [](const R& r) { return Json(r.getIdent()); },
                [](R& r, json::Value v) { r.setIdent(json::readText(v).value_or("")); }},
          Field{"onlineId", [](const R& r) { return json::text(r.getOnlineId()); },
                [](R& r, json::Value v) { r.setOnlineId(json::readText(v)); }},
          Field{"onlineRequest",
                [](const R& r) {
                  // A copy, so the request being written cannot change when another thread
                  // replaces the record's.
                  const auto request = r.getOnlineRequest();
                  return request ? json::codecOf<dto::OnlineRequest>().write(*request) : Json(nullptr);
                },
                [](R& r, json::Value v) {
                  if (v.is_null()) {
                    r.setOnlineRequest(std::nullopt);
                    return;
                  }
                  // Parsed without the lock and stored in one step, so other threads see the old
                  // request or the whole new one.
                  dto::OnlineRequest request;
                  json::codecOf<dto::OnlineRequest>().read(v, request);
                  r.setOnlineRequest(std::move(request));
                }},
          Field{
              "tradePointDtos",
              [](const R& r) { return json::list(*r.getTradePointDtos(), json::codecOf<dto::TradePointDto>()); },
              [](R& r, json::Value v) {
                // When readList yields no list, an empty one is stored.
                r.setTradePointDtos(
                    json::readList(v, json::codecOf<dto::TradePointDto>()).value_or(std::vector<dto::TradePointDto>{}));
              }},
          Field{"status",
                [](const R& r) { return json::enumName(r.getStatus(), [](OnlineStatus s) { return toString(s); }); },
                [](R& r, json::Value v) { r.setStatus(json::readEnum<OnlineStatus>(v, onlineStatusFromName)); }},
          Field{"startTime", [](const R& r) { return Json(r.getStartTime()); },
                [](R& r, json::Value v) { r.setStartTime(json::readInt64(v, kStrict)); }},
          Field{"updatedTime", [](const R& r) { return Json(r.getUpdatedTime()); },
                [](R& r, json::Value v) { r.setUpdatedTime(json::readInt64(v, kStrict)); }},
          Field{"endTime", [](const R& r) { return Json(r.getEndTime()); },
                [](R& r, json::Value v) { r.setEndTime(json::readInt64(v, kStrict)); }},
          Field{"note", [](const R& r) { return json::text(r.getNote()); },
                [](R& r, json::Value v) { r.setNote(json::readText(v)); }},
      });
  return codec;
}

}  // namespace wren::quarry::web::db
