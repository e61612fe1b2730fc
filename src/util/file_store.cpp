/*
 * Maps relative names to paths under a root and does the file work there with POSIX calls. Public
 * methods first pass through pathOf, which refuses paths with ".." parts, while the static
 * readFile takes a full path as given. Both kinds of write go through writeAll, which charges the
 * shared WriteLimit before touching the disk. Failed system calls mostly end in failOn, which
 * picks the exception type from the error number. The store keeps no open files between calls: a
 * Descriptor closes each one on the way out.
 */
#include "util/file_store.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <sstream>
#include <thread>

#include "util/errors.h"
#include "util/quoted_text.h"

namespace wren::quarry::util {
namespace {

namespace fs = std::filesystem;

// Closes the descriptor when it leaves scope.
class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  ~Descriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int get() const { return fd_; }
  bool ok() const { return fd_ >= 0; }
  // Closes now, so that a failing close can be reported.
  bool close() {
    // The member is cleared before the call, so the destructor never closes the same number again;
    // by then another thread could have been given it for a different file.
    const int fd = fd_;
    fd_ = -1;
    return ::close(fd) == 0;
  }

 private:
  int fd_;
};

// The error number comes in as an argument because later library calls may overwrite errno. ENOENT
// gets a type of its own, so callers can tell a missing file from other failures.
[[noreturn]] void failOn(const std::string& what, const fs::path& path, int error) {
  const std::string message = "Cannot " + what + " " + path.string() + ": " + std::strerror(error);
  if (error == ENOENT) throw NotFoundError(message);
  throw std::runtime_error(message);
}

// Loops because write() may accept fewer bytes than asked. Empty input writes nothing and takes
// nothing from the limit.
void writeAll(int fd, std::string_view bytes, const fs::path& path, const char* what, WriteLimit* limit) {
  size_t written = 0;
  while (written < bytes.size()) {
    size_t chunk = bytes.size() - written;
    if (limit != nullptr) {
      // With 10 bytes left and 25 to write, the first round takes and writes 10; the second is
      // granted 0 and fails with ENOSPC, as a full disk would after a partial write.
      chunk = static_cast<size_t>(limit->take(chunk));
      if (chunk == 0) failOn(what, path, ENOSPC);
    }
    const ssize_t n = ::write(fd, bytes.data() + written, chunk);
    if (n < 0 && errno == EINTR) continue;
    // A write that returns 0 sets no errno, so EIO stands in for it; without this the loop could
    // spin forever.
    if (n <= 0) failOn(what, path, n < 0 ? errno : EIO);
    written += static_cast<size_t>(n);
  }
}

// Stays in the target's folder because rename() cannot cross file systems. Process id, thread id
// and counter together keep writers of the same file from sharing a temporary one.
fs::path temporarySibling(const fs::path& path) {
  static std::atomic<uint64_t> counter{0};
  std::ostringstream name;
  name << path.filename().string() << ".tmp-" << ::getpid() << '-' << std::this_thread::get_id() << '-' << counter++;
  return path.parent_path() / name.str();
}

void makeParents(const fs::path& path) {
  std::error_code ec;
  fs::create_directories(path.parent_path(), ec);  // a failure shows in the open that follows
}

// What stands at a path that is not a regular file, for messages.
const char* kindOf(mode_t mode) {
  if (S_ISDIR(mode)) return "a folder";
  if (S_ISFIFO(mode)) return "a named pipe";
  if (S_ISCHR(mode)) return "a character device";
  if (S_ISBLK(mode)) return "a block device";
  if (S_ISSOCK(mode)) return "a socket";
  return "something else";
}

// Reads until read() returns 0. For an unchanged 100-byte file the first read normally fills the
// string and the second, into the small buffer, finds the end. A file that reports size 0 but has
// content arrives wholly through the buffer.
std::string readWhole(int fd, const fs::path& path) {
  struct stat info {};
  if (::fstat(fd, &info) != 0) failOn("read file", path, errno);
  if (S_ISDIR(info.st_mode)) failOn("read file", path, EISDIR);
  std::string text(static_cast<size_t>(info.st_size), '\0');
  size_t length = 0;
  // The size is a hint only: read on until the end of the file, through a
  // small buffer once the expected bytes are in (the usual case ends there).
  char more[4096];
  for (;;) {
    // Once false it stays false: appending grows the string by the same amount as the length.
    const bool inPlace = length < text.size();
    const ssize_t n = inPlace ? ::read(fd, text.data() + length, text.size() - length) : ::read(fd, more, sizeof more);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) failOn("read file", path, errno);
    if (n == 0) break;
    if (!inPlace) text.append(more, static_cast<size_t>(n));
    length += static_cast<size_t>(n);
  }
  // Cuts off the zero bytes left over when the file turned out shorter than its reported size.
  text.resize(length);
  return text;
}

}  // namespace

// Lock-free: a failed exchange reloads `left`, and the amount is worked out anew, so concurrent
// writers together never take more than was left. The unlimited value is returned early and so is
// never counted down.
uint64_t WriteLimit::take(uint64_t wanted) {
  uint64_t left = left_.load();
  for (;;) {
    if (left == kUnlimited) return wanted;
    const uint64_t taken = std::min(left, wanted);
    if (left_.compare_exchange_weak(left, left - taken)) return taken;
  }
}

FileStore::FileStore(fs::path root) : root_(std::move(root)) {}

FileStore::FileStore(fs::path root, std::shared_ptr<WriteLimit> limit)
    : root_(std::move(root)), limit_(std::move(limit)) {}

// The check looks at whole path elements, so "a..b" passes while "a/../b" is refused, even though
// it would stay inside the root. It works on the text alone and does not resolve symbolic links.
fs::path FileStore::pathOf(std::string_view relative) const {
  while (!relative.empty() && relative.front() == '/') relative.remove_prefix(1);
  const fs::path part(relative);
  for (const fs::path& element : part) {
    if (element == "..") {
      throw InvalidRequestError("Path " + util::quoted(relative) + " reaches outside " + root_.string());
    }
  }
  // Joining an empty part would add a trailing separator to the root, so "" and "/" give the root
  // itself.
  return relative.empty() ? root_ : root_ / part;
}

// The order matters: write, fsync, close, rename, then fsync of the folder. Readers see either the
// old content or the new, since the final name changes only in the rename.
void FileStore::writeAtomically(std::string_view relative, std::string_view bytes) const {
  const fs::path path = pathOf(relative);
  makeParents(path);
  const fs::path tmp = temporarySibling(path);
  try {
    Descriptor fd(::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
    if (!fd.ok()) failOn("write file", path, errno);
    writeAll(fd.get(), bytes, path, "write file", limit_.get());
    // On disk before the rename, so that a power cut never leaves an empty
    // file under the final name.
    if (::fsync(fd.get()) != 0) failOn("write file", path, errno);
    // Closed by hand because the destructor drops the result, and a late write error may only show
    // here, while the old file can still be kept.
    if (!fd.close()) failOn("write file", path, errno);
    if (::rename(tmp.c_str(), path.c_str()) != 0) failOn("write file", path, errno);
  } catch (...) {
    std::error_code ignored;
    // Uses the non-throwing form so that the original failure is the one that leaves; the
    // temporary file may not exist if the open failed.
    fs::remove(tmp, ignored);
    throw;
  }
  Descriptor folder(::open(path.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (folder.ok()) ::fsync(folder.get());  // best effort: the rename itself is already visible
}

// The returned offset is where these bytes start, so it can later be given to readRange. It holds
// only if nobody else appends between the lseek and the write, hence the caller's ordering.
uint64_t FileStore::append(std::string_view relative, std::string_view bytes) const {
  const fs::path path = pathOf(relative);
  makeParents(path);
  Descriptor fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644));
  if (!fd.ok()) failOn("append to file", path, errno);
  // O_APPEND writes at the end; the length before is where they begin.
  const off_t before = ::lseek(fd.get(), 0, SEEK_END);
  if (before < 0) failOn("append to file", path, errno);
  try {
    writeAll(fd.get(), bytes, path, "append to file", limit_.get());
  } catch (const std::exception& failure) {
    // A part of the bytes (a torn line, half a piece) would have the next
    // append land inside it: cut the file back to what stood before.
    if (::ftruncate(fd.get(), before) != 0) {
      throw std::runtime_error(std::string(failure.what()) + "; cannot cut it back to " + std::to_string(before) +
                               " bytes: " + std::strerror(errno));
    }
    throw;
  }
  if (!fd.close()) {
    // Saved first, because the truncate below may change errno. That call goes by path since the
    // descriptor is already gone.
    const int error = errno;
    [[maybe_unused]] const int cut = ::truncate(path.c_str(), before);  // best effort, as above
    failOn("append to file", path, error);
  }
  return static_cast<uint64_t>(before);
}

std::string FileStore::read(std::string_view relative) const { return readFile(pathOf(relative)); }

// The type is checked on the open descriptor, not on the path, so the file examined is the one
// then read, even if the name is replaced in between.
std::string FileStore::readFile(const fs::path& path) {
  // Non-blocking, so that opening a named pipe does not wait for a writer;
  // a device is not made the controlling terminal.
  Descriptor fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (!fd.ok()) failOn("read file", path, errno);
  struct stat info {};
  if (::fstat(fd.get(), &info) != 0) failOn("read file", path, errno);
  if (!S_ISREG(info.st_mode)) {
    throw std::runtime_error("Cannot read file " + path.string() + ": it is " + kindOf(info.st_mode) +
                             ", not a regular file");
  }
  return readWhole(fd.get(), path);
}

// Unlike readFile, this fetches only the wanted bytes, and pread takes its offset explicitly, so
// no seek is needed.
std::string FileStore::readRange(std::string_view relative, uint64_t position, uint64_t length) const {
  const fs::path path = pathOf(relative);
  Descriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd.ok()) failOn("read file", path, errno);
  struct stat info {};
  if (::fstat(fd.get(), &info) != 0) failOn("read file", path, errno);
  if (S_ISDIR(info.st_mode)) failOn("read file", path, EISDIR);
  const uint64_t fileSize = static_cast<uint64_t>(info.st_size);
  // Subtracting instead of adding avoids overflow for huge values, and the first test keeps the
  // subtraction from wrapping. In a 100-byte file, 20 bytes at 90 are refused because 20 > 10,
  // while 0 bytes at 100 give an empty string.
  if (position > fileSize || length > fileSize - position) {
    throw InvalidRequestError("Range of " + std::to_string(length) + " bytes at " + std::to_string(position) +
                              " lies outside " + path.string() + " (" + std::to_string(fileSize) + " bytes)");
  }
  std::string bytes(static_cast<size_t>(length), '\0');
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::pread(fd.get(), bytes.data() + done, bytes.size() - done, static_cast<off_t>(position + done));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) failOn("read file", path, errno);
    // The range fitted when the size was taken, so an early end means the file was cut meanwhile;
    // without this check the loop would never finish.
    if (n == 0) throw std::runtime_error("Cannot read file " + path.string() + ": it became shorter");
    done += static_cast<size_t>(n);
  }
  return bytes;
}

// Errors from the file system also give nullopt, yet a path with ".." still throws from pathOf.
std::optional<uint64_t> FileStore::size(std::string_view relative) const {
  std::error_code ec;
  const fs::path path = pathOf(relative);
  if (!fs::is_regular_file(path, ec)) return std::nullopt;
  const auto bytes = fs::file_size(path, ec);
  if (ec) return std::nullopt;
  return static_cast<uint64_t>(bytes);
}

bool FileStore::exists(std::string_view relative) const {
  std::error_code ec;
  return fs::exists(pathOf(relative), ec);
}

std::vector<std::string> FileStore::list(std::string_view folder) const {
  const fs::path path = pathOf(folder);
  std::vector<std::string> names;
  std::error_code ec;
  if (!fs::exists(path, ec)) return names;
  fs::directory_iterator it(path, ec);
  if (ec) throw std::runtime_error("Cannot list folder " + path.string() + ": " + ec.message());
  for (const fs::directory_entry& entry : it) {
    std::error_code typeError;
    // An entry whose type cannot be read, such as one removed during the listing, is left out
    // instead of failing the whole call.
    if (entry.is_regular_file(typeError)) names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

void FileStore::makeFolders(std::string_view relative) const {
  const fs::path path = pathOf(relative);
  std::error_code ec;
  fs::create_directories(path, ec);
  if (ec) throw std::runtime_error("Cannot make folder " + path.string() + ": " + ec.message());
}

void FileStore::remove(std::string_view relative) const {
  const fs::path path = pathOf(relative);
  std::error_code ec;
  // A missing path returns false without setting the error code, so it passes silently. An empty
  // folder is removed too; one with content is an error.
  fs::remove(path, ec);
  if (ec) throw std::runtime_error("Cannot remove " + path.string() + ": " + ec.message());
}

}  // namespace wren::quarry::util
