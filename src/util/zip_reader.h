// Reads one named entry out of a ZIP archive (libzip). Stateless; safe from
// any thread as long as threads use different files.
#pragma once

#include <cstdint>
#include <string>

namespace wren::quarry::util {

// Copies the entry named exactly `entryName` of the archive at `zipPath` into
// the file at `outPath` (replaced), checking its CRC-32 and length. An entry
// larger than `maxBytes` is refused before anything is read. Throws
// std::runtime_error naming the archive, the entry and what was wrong.
void extractZipEntry(const std::string& zipPath, const std::string& entryName, const std::string& outPath,
                     uint64_t maxBytes);

}  // namespace wren::quarry::util
