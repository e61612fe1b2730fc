// A fresh folder under the system's temporary folder for one test, removed
// with everything in it when the object goes. Hand `store()` (or `path()`)
// to the code under test in place of the user's folders. Not thread-safe to
// make; the folder itself is the test's to share.
#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include "util/file_store.h"

namespace wren::quarry::test_support {

class TempFolder {
 public:
  explicit TempFolder(const std::string& prefix = "quarry-test");
  ~TempFolder();
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  const std::filesystem::path& path() const { return path_; }
  // `path() / relative`, as a text.
  std::string file(const std::string& relative) const { return (path_ / relative).string(); }
  util::FileStore store() const { return util::FileStore(path_); }
  // A store whose writes count against `limit` (a full disk at a chosen byte).
  util::FileStore store(std::shared_ptr<util::WriteLimit> limit) const {
    return util::FileStore(path_, std::move(limit));
  }

 private:
  std::filesystem::path path_;
};

}  // namespace wren::quarry::test_support
