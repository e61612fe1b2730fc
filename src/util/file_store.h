// The one owner of file storage: every store and folder of the system reads
// and writes its files through a FileStore made from a root folder. All paths
// are relative to the root; a path that is absolute after its leading "/",
// or that holds a ".." part, is refused (util::InvalidRequestError), so a
// name built from outside input never reaches outside the root.
//
// Holds only its root: cheap to copy, and safe from any thread. Writes to one
// file from several threads at once are the caller's to order (e.g. with a
// lock per file); writes to different files need nothing.
//
// Errors name the full path: a missing file throws util::NotFoundError, any
// other failure std::runtime_error.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace wren::quarry::util {

// How many more bytes the stores that share it may write: the write that
// reaches the limit puts what still fits on disk and then fails as on a full
// disk (ENOSPC). A seam for tests of full disks; unlimited until set. Safe
// from any thread.
class WriteLimit {
 public:
  static constexpr uint64_t kUnlimited = UINT64_MAX;

  explicit WriteLimit(uint64_t bytes = kUnlimited) : left_(bytes) {}
  void set(uint64_t bytes) { left_.store(bytes); }
  uint64_t left() const { return left_.load(); }
  // Takes up to `wanted` bytes of what is left; returns how many it took.
  uint64_t take(uint64_t wanted);

 private:
  std::atomic<uint64_t> left_;
};

// The most bytes writeAtomically's temporary name adds to the file's own:
// ".tmp-", the process id (10 digits), "-", the thread id (20), "-" and a
// counter (20). Stores keep their names short enough for both to fit.
inline constexpr size_t kTemporaryNameExtraBytes = 5 + 10 + 1 + 20 + 1 + 20;

class FileStore {
 public:
  // Folders are made on first write, not here.
  explicit FileStore(std::filesystem::path root);
  // Writes (atomic ones and appends) count against `limit`, which the
  // store's copies share.
  FileStore(std::filesystem::path root, std::shared_ptr<WriteLimit> limit);

  const std::filesystem::path& root() const { return root_; }
  // The full path of `relative` (leading "/" ignored). Throws
  // util::InvalidRequestError when it would leave the root.
  std::filesystem::path pathOf(std::string_view relative) const;

  // Replaces the file whole: a temporary file in the same folder, fsync,
  // rename, fsync of the folder. Missing parent folders are made. On failure
  // the old file (if any) stands and no temporary file is left.
  void writeAtomically(std::string_view relative, std::string_view bytes) const;
  // Adds the bytes at the end of the file with one write (made with its
  // parents when missing) and returns the file's length before them. A
  // failed append cuts the file back to that length, so that the file never
  // ends in a part of the bytes.
  uint64_t append(std::string_view relative, std::string_view bytes) const;

  std::string read(std::string_view relative) const;
  // `length` bytes from `position`. A range that does not lie within the
  // file throws util::InvalidRequestError naming the path and the range.
  std::string readRange(std::string_view relative, uint64_t position, uint64_t length) const;
  // The size of a regular file; nullopt when nothing or a folder stands there.
  std::optional<uint64_t> size(std::string_view relative) const;
  // True when a file or folder stands there; never throws for a missing one.
  bool exists(std::string_view relative) const;
  // The names of the regular files in the folder, sorted; empty when the
  // folder is missing.
  std::vector<std::string> list(std::string_view folder) const;
  void makeFolders(std::string_view relative) const;
  // Removes a file; no error when it is missing.
  void remove(std::string_view relative) const;

  // Reads a regular file whole (also files the user names by full path, such
  // as CSV bars). Anything else there, a folder, a named pipe or a device, is
  // refused with std::runtime_error naming the path and what stands there,
  // without reading from it or waiting for a writer. Errors as above.
  static std::string readFile(const std::filesystem::path& path);

 private:
  std::filesystem::path root_;
  std::shared_ptr<WriteLimit> limit_;  // null: no limit
};

}  // namespace wren::quarry::util
