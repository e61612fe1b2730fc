/*
 * Copies one archive entry to a file in chunks of up to 64 KiB, so memory use does not grow with
 * the entry. The entry's stated size and CRC are read first, then the copied bytes are counted and
 * summed against them. Failures leave through failEntry, and the owning pointers close whatever is
 * open. The output counts as complete only on a normal return; a throw during the copy leaves the
 * bytes written so far.
 */
#include "util/zip_reader.h"

#include <zip.h>
#include <zlib.h>

#include <cstdio>
#include <memory>
#include <stdexcept>
#include <vector>

namespace wren::quarry::util {
namespace {

struct ArchiveCloser {
  // Discarding closes the archive without writing anything back to it.
  void operator()(zip_t* archive) const { zip_discard(archive); }
};
struct EntryCloser {
  void operator()(zip_file_t* file) const { zip_fclose(file); }
};
struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};

[[noreturn]] void failEntry(const std::string& what, const std::string& reason) {
  throw std::runtime_error("Cannot read " + what + ": " + reason);
}

}  // namespace

void extractZipEntry(const std::string& zipPath, const std::string& entryName, const std::string& outPath,
                     uint64_t maxBytes) {
  const std::string what = "entry " + entryName + " of " + zipPath;

  int openError = 0;
  std::unique_ptr<zip_t, ArchiveCloser> archive(zip_open(zipPath.c_str(), ZIP_RDONLY, &openError));
  if (!archive) {
    // With no archive to ask, the reason comes from the error code alone. The text belongs to the
    // error object, so it is copied before zip_error_fini.
    zip_error_t error;
    zip_error_init_with_code(&error, openError);
    std::string reason = zip_error_strerror(&error);
    zip_error_fini(&error);
    failEntry(what, reason);
  }
  const zip_int64_t index = zip_name_locate(archive.get(), entryName.c_str(), 0);
  if (index < 0) failEntry(what, "no such entry");
  zip_stat_t stat;
  zip_stat_init(&stat);
  if (zip_stat_index(archive.get(), static_cast<zip_uint64_t>(index), 0, &stat) != 0) {
    failEntry(what, zip_strerror(archive.get()));
  }
  // A stat field has meaning only when its valid bit is set, and the checks below need both.
  if ((stat.valid & ZIP_STAT_SIZE) == 0 || (stat.valid & ZIP_STAT_CRC) == 0) failEntry(what, "size or CRC unknown");
  if (stat.size > maxBytes) {
    failEntry(what,
              "its size " + std::to_string(stat.size) + " is over the limit of " + std::to_string(maxBytes) + " bytes");
  }

  // Declared after the archive, so it is destroyed first: an entry must be closed before the
  // archive it reads from.
  std::unique_ptr<zip_file_t, EntryCloser> entry(zip_fopen_index(archive.get(), static_cast<zip_uint64_t>(index), 0));
  if (!entry) failEntry(what, zip_strerror(archive.get()));
  std::unique_ptr<std::FILE, FileCloser> out(std::fopen(outPath.c_str(), "wb"));
  if (!out) failEntry(what, "cannot write " + outPath);

  std::vector<char> buffer(64 * 1024);
  uint64_t total = 0;
  uLong crc = crc32(0L, Z_NULL, 0);
  for (;;) {
    const zip_int64_t n = zip_fread(entry.get(), buffer.data(), buffer.size());
    if (n < 0) failEntry(what, zip_file_strerror(entry.get()));
    if (n == 0) break;
    total += static_cast<uint64_t>(n);
    // Checked before the write, so the output never grows past the stated size, which is already
    // within maxBytes.
    if (total > stat.size) failEntry(what, "more data than its stated size");
    crc = crc32(crc, reinterpret_cast<const Bytef*>(buffer.data()), static_cast<uInt>(n));
    if (std::fwrite(buffer.data(), 1, static_cast<size_t>(n), out.get()) != static_cast<size_t>(n)) {
      failEntry(what, "cannot write " + outPath);
    }
  }
  if (total != stat.size) failEntry(what, "it ends before its stated size");
  if (crc != stat.crc) failEntry(what, "CRC mismatch");
  // Closing flushes buffered bytes, so a write failure may show only here. The release hands the
  // file over, so the deleter does not close it twice.
  if (std::fclose(out.release()) != 0) failEntry(what, "cannot write " + outPath);
}

}  // namespace wren::quarry::util
