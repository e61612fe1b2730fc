// The JSON form of the stored back-test records.
#include "util/errors.h"
#include "web/db/back_test.h"
#include "web/db/back_test_run.h"
#include "web/dto/back_test_run_response.h"
#include "web/json/json.h"

namespace wren::quarry::web::db {
namespace {

using json::Json;
// The number mode handed to the numeric fields spelled out in the two record codecs; the response
// codec further down lies outside this namespace and names the mode itself.
constexpr json::Numbers kStrict = json::Numbers::kStrict;

}  // namespace

// The unnamed pointer is never read: its type alone picks the overload. Reading and writing go
// through BackTest's public getters and setters, so the text carries what the getters return, not
// necessarily the raw members.
const json::Codec<BackTest>& jsonCodec(const BackTest*) {
  using R = BackTest;
  using Field = json::Codec<R>::Field;
  // Built once, on the first call, and kept for the life of the program, so the returned reference
  // stays valid; the language makes this first construction safe between threads. "id" has a null
  // reader: it is written from getId(), but no text sets it. When readText yields no text for
  // "ident", the record gets "", since the ident is a plain string.
  static const json::Codec<R> codec(
      "BackTest", {
                      Field{"id", [](const R& r) { return Json(r.getId()); }, nullptr},
                      Field{"ident", [](const R& r) { return Json(r.getIdent()); },
                            [](R& r, json::Value v) { r.setIdent(json::readText(v).value_or("")); }},
                      Field{"backTestRequest",
                            [](const R& r) {
                              // The reference also holds a value returned by the getter, whose
                              // life it extends to the end of the lambda.
                              const auto& request = r.getBackTestRequest();
                              return request ? json::codecOf<dto::BackTestRequest>().write(*request) : Json(nullptr);
                            },
                            [](R& r, json::Value v) {
                              // The writer stores an unset request as an explicit null, and this
                              // branch turns it back into unset, so "no request" stays distinct
                              // from a request holding only defaults.
                              if (v.is_null()) {
                                r.setBackTestRequest(std::nullopt);
                                return;
                              }
                              // A fresh request is filled first and stored only when complete: if
                              // read throws, the record keeps the request it had, not a half-read
                              // one.
                              dto::BackTestRequest request;
                              json::codecOf<dto::BackTestRequest>().read(v, request);
                              r.setBackTestRequest(std::move(request));
                            }},
                      Field{"botPath", [](const R& r) { return json::text(r.getBotPath()); },
                            [](R& r, json::Value v) { r.setBotPath(json::readText(v)); }},
                      Field{"status", [](const R& r) { return Json(std::string(toString(r.getStatus()))); },
                            [](R& r, json::Value v) {
                              // A record always has a status: null keeps the default.
                              if (auto status = json::readEnum<BackTestStatus>(v, backTestStatusFromName))
                                r.setStatus(*status);
                            }},
                      Field{"priority", [](const R& r) { return Json(r.getPriority()); },
                            [](R& r, json::Value v) { r.setPriority(json::readInt64(v, kStrict)); }},
                      Field{"numberParallelism", [](const R& r) { return Json(r.getNumberParallelism()); },
                            [](R& r, json::Value v) { r.setNumberParallelism(json::readInt32(v, kStrict)); }},
                      Field{"note", [](const R& r) { return json::text(r.getNote()); },
                            [](R& r, json::Value v) { r.setNote(json::readText(v)); }},
                      Field{"totalBackTestRun", [](const R& r) { return Json(r.getTotalBackTestRun()); },
                            [](R& r, json::Value v) { r.setTotalBackTestRun(json::readInt32(v, kStrict)); }},
                      Field{"totalBackTestRunDone", [](const R& r) { return Json(r.getTotalBackTestRunDone()); },
                            [](R& r, json::Value v) { r.setTotalBackTestRunDone(json::readInt32(v, kStrict)); }},
                  });
  return codec;
}

// Unlike the codec above, this one reaches the private members directly, as a friend of
// BackTestRun. Only "id" is written through a getter, so a run without a stored id is written with
// its derived one: ident "a" and config x=1 give "a_x=1". Reading that line puts the text in id_,
// and from then on a changed ident or config no longer alters the id.
const json::Codec<BackTestRun>& jsonCodec(const BackTestRun*) {
  using R = BackTestRun;
  using F = json::Fields<R>;
  using Field = json::Codec<R>::Field;
  using Statistics = dto::RunStatisticsFields<R>;
  // Makes one field list of the run's own fields and the three groups RunStatisticsFields
  // supplies; they are instantiated for R, so that they fit a codec of BackTestRun. The key
  // strings are the format of the run-summary lines already on disk, so changing one parts the
  // code from stored data, while a member can be renamed freely.
  static const json::Codec<R> codec("BackTestRun",
                                    json::joined<R>({
                                        {
                                            Field{"id", [](const R& r) { return Json(r.getId()); },
                                                  [](R& r, json::Value v) { r.id_ = json::readText(v); }},
                                            F::of("ident", &R::ident_),
                                            F::of("config", &R::config_),
                                            F::of("done", &R::isDone_),
                                            F::of("path", &R::Path_),
                                            F::of("position", &R::position_, kStrict),
                                            F::of("len", &R::len_, kStrict),
                                        },
                                        Statistics::trades(),
                                        {
                                            F::of("winStreak", &R::winStreak_, kStrict),
                                            F::of("lossStreak", &R::lossStreak_, kStrict),
                                            F::of("drawDownVal", &R::drawDownVal_, kStrict),
                                            F::of("drawDownPer", &R::drawDownPer_, kStrict),
                                            F::of("runUpVal", &R::runUpVal_, kStrict),
                                            F::of("runUpPer", &R::runUpPer_, kStrict),
                                        },
                                        Statistics::profits(),
                                        Statistics::rates(),
                                    }));
  return codec;
}

}  // namespace wren::quarry::web::db

namespace wren::quarry::web::dto {

// Defined in dto, the namespace of the response type, because argument-dependent lookup on the
// pointer searches there and not in db.
const json::Codec<BackTestRunResponse>& jsonCodec(const BackTestRunResponse*) {
  using R = BackTestRunResponse;
  using F = json::Fields<R>;
  // The runs go through BackTestRun's own codec, so a page of runs carries the same keys as the
  // stored lines, and a change to that codec changes both.
  static const json::Codec<R> codec("BackTestRunResponse",
                                    {
                                        F::of("backTestRuns", &R::backTestRuns_, json::codecOf<db::BackTestRun>()),
                                        F::of("totalBackTestRun", &R::totalBackTestRun_, json::Numbers::kStrict),
                                    });
  return codec;
}

}  // namespace wren::quarry::web::dto
