// The summary of one finished parameter combination of a back-test: its
// statistics and where its result piece lies in the result file. One line of
// the run-summary file. A plain record, made and appended by one run thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "web/dto/run_statistics.h"
#include "web/json/codec.h"

namespace wren::quarry::web::db {

class BackTestRun : public dto::RunStatistics {
 public:
  BackTestRun() = default;

  // The stored id, or for a record without one the ident, "_" and the
  // config's pairs "name=value" joined by "_" in the config's order.
  std::string getId() const;
  const std::optional<std::string>& getStoredId() const { return id_; }
  const std::optional<std::string>& getIdent() const { return ident_; }
  const std::optional<json::TextMap>& getConfig() const { return config_; }
  bool isDone() const { return isDone_; }
  // Never set: always "".
  const std::optional<std::string>& getPath() const { return Path_; }
  int64_t getPosition() const { return position_; }
  int64_t getLen() const { return len_; }

  void setId(std::optional<std::string> v) { id_ = std::move(v); }
  void setIdent(std::optional<std::string> v) { ident_ = std::move(v); }
  void setConfig(std::optional<json::TextMap> v) { config_ = std::move(v); }
  void setDone(bool v) { isDone_ = v; }
  void setPosition(int64_t v) { position_ = v; }
  void setLen(int64_t v) { len_ = v; }

  // The single numbers of the longest streaks, largest drawdowns and run-ups;
  // the other statistics are RunStatistics'.
  int32_t getWinStreak() const { return winStreak_; }
  void setWinStreak(int32_t v) { winStreak_ = v; }
  int32_t getLossStreak() const { return lossStreak_; }
  void setLossStreak(int32_t v) { lossStreak_ = v; }
  double getDrawDownVal() const { return drawDownVal_; }
  void setDrawDownVal(double v) { drawDownVal_ = v; }
  double getDrawDownPer() const { return drawDownPer_; }
  void setDrawDownPer(double v) { drawDownPer_ = v; }
  double getRunUpVal() const { return runUpVal_; }
  void setRunUpVal(double v) { runUpVal_ = v; }
  double getRunUpPer() const { return runUpPer_; }
  void setRunUpPer(double v) { runUpPer_ = v; }

 private:
  friend const json::Codec<BackTestRun>& jsonCodec(const BackTestRun*);
  friend class BackTestRunSort;

  std::optional<std::string> id_;
  std::optional<std::string> ident_;
  std::optional<json::TextMap> config_;
  bool isDone_ = false;                             // key "done"
  std::optional<std::string> Path_{std::string()};  // key "path"
  int64_t position_ = 0;
  int64_t len_ = 0;
  int32_t winStreak_ = 0;
  int32_t lossStreak_ = 0;
  double drawDownVal_ = 0;
  double drawDownPer_ = 0;
  double runUpVal_ = 0;
  double runUpPer_ = 0;
};

// Keys as the members, but "done" for isDone and "path" for Path.
const json::Codec<BackTestRun>& jsonCodec(const BackTestRun*);

}  // namespace wren::quarry::web::db
