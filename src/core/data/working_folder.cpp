#include "core/data/working_folder.h"

#include <fcntl.h>
#include <pwd.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <mutex>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "util/logging.h"

namespace wren::quarry::core::data {
namespace {

namespace fs = std::filesystem;

struct Folders {
  std::string app;
  std::string data;
};

std::string homeFolder() {
  if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0') return home;
  if (const passwd* pw = getpwuid(getuid()); pw != nullptr && pw->pw_dir != nullptr) return pw->pw_dir;
  return ".";
}

void ensureFolder(const std::string& path, const char* existsLine, const char* createdLine) {
  auto logger = util::getLogger("WorkingFolder");
  std::error_code ec;
  if (fs::exists(path, ec)) {
    logger->info(fmt::runtime(existsLine), path);
    return;
  }
  const bool created = fs::create_directories(path, ec) && !ec;
  logger->info(fmt::runtime(createdLine), created ? "true" : "false");
}

const Folders& folders() {
  static Folders value;
  static std::once_flag once;
  std::call_once(once, [] {
    const std::string home = homeFolder();
    value.app = home + "/.quillharbor/app";
    value.data = home + "/.quillharbor/data";
    ensureFolder(value.app, "APP Folder exists : {}", "App folder created : {}");
    ensureFolder(value.data, "Temp Folder exists : {}", "Temp folder created : {}");
  });
  return value;
}

std::string temporarySibling(const std::string& path) {
  static std::atomic<uint64_t> counter{0};
  std::ostringstream name;
  name << path << ".tmp-" << getpid() << '-' << std::this_thread::get_id() << '-' << counter++;
  return name.str();
}

}  // namespace

const std::string& WorkingFolder::APP_FOLDER() { return folders().app; }
const std::string& WorkingFolder::TMP_FOLDER() { return folders().data; }

std::string WorkingFolder::dataFilePath(const std::string& name) { return TMP_FOLDER() + "/" + name; }

void WorkingFolder::saveJson(const std::string& name, const nlohmann::json& value) { saveText(name, value.dump()); }

nlohmann::json WorkingFolder::loadJson(const std::string& name) {
  const std::string text = loadText(name);
  try {
    return nlohmann::json::parse(text);
  } catch (const nlohmann::json::exception& e) {
    throw std::runtime_error("Data file " + dataFilePath(name) + " is not valid JSON: " + e.what());
  }
}

void WorkingFolder::saveText(const std::string& name, std::string_view text) {
  const std::string path = dataFilePath(name);
  std::error_code ec;
  fs::create_directories(fs::path(path).parent_path(), ec);  // a failure shows in the write below
  const std::string tmp = temporarySibling(path);
  auto fail = [&](const std::string& what) {
    std::error_code ignored;
    fs::remove(tmp, ignored);
    throw std::runtime_error("Cannot write data file " + path + ": " + what);
  };
  const int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) fail(std::strerror(errno));
  size_t written = 0;
  while (written < text.size()) {
    const ssize_t n = ::write(fd, text.data() + written, text.size() - written);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      const std::string reason = std::strerror(errno);
      ::close(fd);
      fail(reason);
    }
    written += static_cast<size_t>(n);
  }
  // On disk before the rename, so that a power cut never leaves an empty file
  // under the final name.
  if (::fsync(fd) != 0 || ::close(fd) != 0) fail(std::strerror(errno));
  fs::rename(tmp, path, ec);
  if (ec) fail(ec.message());
  const int dir = ::open(fs::path(path).parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    ::fsync(dir);  // best effort: the rename itself is already visible
    ::close(dir);
  }
}

std::string WorkingFolder::loadText(const std::string& name) {
  const std::string path = dataFilePath(name);
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path.c_str(), "rb"), std::fclose);
  if (!file) throw std::runtime_error("Cannot read data file " + path);
  std::string text;
  std::error_code ec;
  const auto size = fs::file_size(path, ec);
  if (!ec) text.resize(static_cast<size_t>(size));
  size_t length = std::fread(text.data(), 1, text.size(), file.get());
  // The size read above is a hint only: read on until the end of the file.
  char buffer[4096];
  for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, file.get())) > 0;) {
    text.resize(length);
    text.append(buffer, n);
    length = text.size();
  }
  if (std::ferror(file.get())) throw std::runtime_error("Cannot read data file " + path);
  text.resize(length);
  return text;
}

bool WorkingFolder::exist(const std::string& name) {
  std::error_code ec;
  return fs::exists(dataFilePath(name), ec);
}

}  // namespace wren::quarry::core::data
