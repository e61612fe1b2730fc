/*
 * Locates the home folder, creates the app and data folders below it on first use and serves data
 * files through the store rooted at the data folder. The public functions reach their state
 * through folders(), which fills one process-wide record that is only read afterwards. The JSON
 * functions are layers over the text ones.
 */
#include "core/data/working_folder.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <stdexcept>

#include "util/errors.h"
#include "util/logging.h"

namespace wren::quarry::core::data {
namespace {

namespace fs = std::filesystem;

const std::shared_ptr<spdlog::logger>& logger() {
  static const auto log = util::getLogger("wren.quarry.core.data.WorkingFolder");
  return log;
}

struct Folders {
  std::string app;
  std::string data;
  util::FileStore appStore{""};
  util::FileStore dataStore{""};
};

// An unset or empty HOME falls back to the user database, then to the current folder.
std::string homeFolder() {
  if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0') return home;
  if (const passwd* pw = getpwuid(getuid()); pw != nullptr && pw->pw_dir != nullptr) return pw->pw_dir;
  return ".";
}

// A failed creation is only logged as "false", not thrown. Each line needs one placeholder, since
// fmt::runtime skips the compile-time check.
void ensureFolder(const std::string& path, const char* existsLine, const char* createdLine) {
  std::error_code ec;
  if (fs::exists(path, ec)) {
    logger()->info(fmt::runtime(existsLine), path);
    return;
  }
  const bool created = fs::create_directories(path, ec) && !ec;
  logger()->info(fmt::runtime(createdLine), created ? "true" : "false");
}

const Folders& folders() {
  static Folders value;
  static std::once_flag once;
  // Threads arriving during the first call wait until the record is filled. The references handed
  // out stay valid because the record is static.
  std::call_once(once, [] {
    const std::string home = homeFolder();
    value.app = home + "/.quillharbor/app";
    value.data = home + "/.quillharbor/data";
    value.appStore = util::FileStore(value.app);
    value.dataStore = util::FileStore(value.data);
    ensureFolder(value.app, "APP Folder exists : {}", "App folder created : {}");
    ensureFolder(value.data, "Temp Folder exists : {}", "Temp folder created : {}");
  });
  return value;
}

}  // namespace

const std::string& WorkingFolder::APP_FOLDER() { return folders().app; }
const std::string& WorkingFolder::TMP_FOLDER() { return folders().data; }
const util::FileStore& WorkingFolder::appStore() { return folders().appStore; }
const util::FileStore& WorkingFolder::dataStore() { return folders().dataStore; }

std::string WorkingFolder::dataFilePath(const std::string& name) { return dataStore().pathOf(name).string(); }

void WorkingFolder::saveJson(const std::string& name, const nlohmann::json& value) { saveText(name, value.dump()); }

nlohmann::json WorkingFolder::loadJson(const std::string& name) {
  // Read outside the try block, so a missing file keeps its own error type.
  const std::string text = loadText(name);
  try {
    return nlohmann::json::parse(text);
  } catch (const nlohmann::json::exception& e) {
    throw util::ParseError("Data file " + dataFilePath(name) + " is not valid JSON: " + e.what());
  }
}

void WorkingFolder::saveText(const std::string& name, std::string_view text) {
  dataStore().writeAtomically(name, text);
}

std::string WorkingFolder::loadText(const std::string& name) { return dataStore().read(name); }

bool WorkingFolder::exist(const std::string& name) { return dataStore().exists(name); }

}  // namespace wren::quarry::core::data
