/*
 * Gives each embedded file its content type once, at construction, and answers lookups from the
 * resulting map. The bytes are viewed, not copied, so the arrays handed in must outlive the
 * object.
 */
#include "web/static_files.h"

namespace wren::quarry::web {

std::string contentTypeOf(std::string_view path) {
  static const std::pair<std::string_view, std::string_view> kTypes[] = {
      {".html", "text/html; charset=utf-8"},
      {".htm", "text/html; charset=utf-8"},
      {".js", "text/javascript; charset=utf-8"},
      {".mjs", "text/javascript; charset=utf-8"},
      {".css", "text/css; charset=utf-8"},
      {".json", "application/json"},
      {".map", "application/json"},
      {".svg", "image/svg+xml"},
      {".png", "image/png"},
      {".jpg", "image/jpeg"},
      {".jpeg", "image/jpeg"},
      {".gif", "image/gif"},
      {".ico", "image/x-icon"},
      {".txt", "text/plain; charset=utf-8"},
      {".csv", "text/csv"},
      {".woff", "font/woff"},
      {".woff2", "font/woff2"},
      {".ttf", "font/ttf"},
  };
  const size_t slash = path.rfind('/');
  const size_t dot = path.rfind('.');
  // A dot counts only in the last path segment: /v1.2/readme has its last dot before its last
  // slash and gets the default type. The match is case-sensitive, so .HTML gets it too.
  if (dot != std::string_view::npos && (slash == std::string_view::npos || dot > slash)) {
    const std::string_view extension = path.substr(dot);
    for (const auto& [known, type] : kTypes) {
      if (extension == known) return std::string(type);
    }
  }
  return "application/octet-stream";
}

StaticFiles::StaticFiles(const std::vector<EmbeddedFile>& files) {
  for (const EmbeddedFile& f : files) {
    files_[f.path] =
        StaticFile{std::string_view(reinterpret_cast<const char*>(f.bytes), f.size), contentTypeOf(f.path)};
  }
}

const StaticFiles& StaticFiles::builtIn() {
  // Built on the first call, which the language makes safe across threads; the count leaves out
  // the table's closing empty entry.
  static const StaticFiles files(std::vector<EmbeddedFile>(kEmbeddedFiles, kEmbeddedFiles + kEmbeddedFileCount));
  return files;
}

const StaticFile* StaticFiles::find(std::string_view path) const {
  if (path == "/") path = "/index.html";
  // The map's transparent comparator takes the view without building a string.
  const auto it = files_.find(path);
  return it == files_.end() ? nullptr : &it->second;
}

}  // namespace wren::quarry::web
