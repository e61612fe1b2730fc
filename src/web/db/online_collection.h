// The store of online runs: one file per record, "online/<ident>.ol" under
// the app folder, holding the record as compact JSON, replaced whole (a
// temporary file renamed into place) on every save.
//
// Every call goes to the files; the only shared state is onlineLocks(), one
// process-wide re-entrant lock per ident, which save holds and the online job
// takes while it changes a live record. Any number of collections may be
// made; all are safe from any thread. Idents are checked (ident_check.h)
// before any file is touched.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "util/file_store.h"
#include "util/keyed_locks.h"
#include "web/db/online.h"

namespace wren::quarry::web::db {

// The lock of every online ident, made on first use, never removed.
util::KeyedLocks& onlineLocks();

class OnlineCollection {
 public:
  // Whether a run is live (held by the online worker); asked by the listing.
  using LiveTest = std::function<bool(const std::string& ident)>;

  static constexpr std::string_view kFolder = "online";
  static constexpr std::string_view kSuffix = ".ol";

  // `appFolder` is rooted at the app folder.
  OnlineCollection(util::FileStore appFolder, LiveTest isLive);

  // Writes the whole record under its ident's lock. A bad ident throws
  // util::InvalidRequestError and a record that cannot be written as JSON
  // std::runtime_error, both before any file is touched; a failed write
  // leaves the old file standing.
  void save(const Online& record) const;

  // One page (pages from 1) of every stored record, newest start time first,
  // each with the status to show: FINISHED for a record that is not live and
  // not ERROR (its file unchanged). A file that cannot be read, parsed or
  // shown is logged and left out. A page outside the list throws
  // util::InvalidRequestError; a page size of 0 gives an empty page.
  std::vector<Online> getOnlineList(int32_t page, int32_t pageSize) const;

  // The record as stored; none for an absent ident or a record without file.
  // A bad ident throws util::InvalidRequestError before any file is opened;
  // a file that cannot be read, parsed or shown (a request without its
  // required numbers) throws std::runtime_error naming the file.
  std::optional<Online> getOnlineById(const std::optional<std::string>& ident) const;

  // "online/<ident>.ol"
  static std::string recordPath(const std::string& ident);

 private:
  // The record of the file, checked to be one the answers can show.
  Online read(const std::string& path) const;

  util::FileStore store_;
  LiveTest isLive_;
};

}  // namespace wren::quarry::web::db
