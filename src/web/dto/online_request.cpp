/*
 * Reads the four numbers an online request must carry through one shared check, which returns the
 * value or throws; requireNumbers runs that check on them in turn.
 */
#include "web/dto/online_request.h"

#include "util/errors.h"

namespace wren::quarry::web::dto {
namespace {

template <class T>
T required(const std::optional<T>& value, const char* key) {
  // Tests presence, not value: a fee of 0 passes.
  if (!value) throw util::InvalidRequestError(std::string("OnlineRequest: ") + key + " is not set");
  return *value;
}

}  // namespace

int32_t OnlineRequest::getPreFetchBar() const { return required(preFetchBar_, "preFetchBar"); }
double OnlineRequest::getInitBalance() const { return required(initBalance_, "initBalance"); }
double OnlineRequest::getMakerFee() const { return required(makerFee_, "makerFee"); }
double OnlineRequest::getTakerFee() const { return required(takerFee_, "takerFee"); }

void OnlineRequest::requireNumbers() const {
  // Called only for their throw; with both fees unset, makerFee is the one named.
  getPreFetchBar();
  getInitBalance();
  getMakerFee();
  getTakerFee();
}

}  // namespace wren::quarry::web::dto
