// The web UI's files built into the program (every file under public/,
// generated into byte arrays at build time), found by their exact path.
// Immutable after construction; safe from any thread.
#pragma once

#include <cstddef>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace wren::quarry::web {

struct EmbeddedFile {
  const char* path;  // "/backtest/run.html"
  const unsigned char* bytes;
  size_t size;
};

// The generated table: kEmbeddedFileCount entries, then an empty one.
extern const EmbeddedFile kEmbeddedFiles[];
extern const size_t kEmbeddedFileCount;

// "text/html; charset=utf-8" and the like, by the path's extension;
// "application/octet-stream" for one it does not know.
std::string contentTypeOf(std::string_view path);

struct StaticFile {
  std::string_view bytes;
  std::string contentType;
};

class StaticFiles {
 public:
  // The files built into the program.
  static const StaticFiles& builtIn();
  explicit StaticFiles(const std::vector<EmbeddedFile>& files);

  // The file of exactly this path ("/" is "/index.html"); null when none.
  const StaticFile* find(std::string_view path) const;

 private:
  std::map<std::string, StaticFile, std::less<>> files_;
};

}  // namespace wren::quarry::web
