// Where the running system keeps its files: the app folder and the data folder
// under the user's home folder ($HOME), both created once per process on first
// use, each with a util::FileStore that owns its reads and writes. Code that
// stores files takes a util::FileStore, so tests hand it a temporary root; only
// the program reaches for these process-wide ones.
// The data-file operations work inside the data folder only and take no lock:
// callers keep different threads on different names.
#pragma once

#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "util/file_store.h"

namespace wren::quarry::core::data {

class WorkingFolder {
 public:
  // "<home>/.quillharbor/app" and "<home>/.quillharbor/data".
  static const std::string& APP_FOLDER();
  // Despite its name, the data folder (the market-data cache): not temporary.
  static const std::string& TMP_FOLDER();
  // The stores rooted at the two folders (made on first use, as above).
  static const util::FileStore& appStore();
  static const util::FileStore& dataStore();

  // The path of a data file: TMP_FOLDER, "/" and the name (names may begin
  // with "/" and reach into sub-folders).
  static std::string dataFilePath(const std::string& name);

  // Writes compact JSON to the data file, through a temporary file in the same
  // folder renamed into place, so a crash never leaves a truncated file.
  // Missing parent folders are made. Throws std::runtime_error naming the path
  // (util::FileStore::writeAtomically).
  static void saveJson(const std::string& name, const nlohmann::json& value);
  // Throws util::NotFoundError when the file is missing, std::runtime_error
  // when it cannot be read and util::ParseError when it is not JSON.
  static nlohmann::json loadJson(const std::string& name);
  // The same for text already written (for formats with their own writer):
  // saveText replaces the file atomically; loadText throws std::runtime_error
  // naming the path when the file is missing or unreadable.
  static void saveText(const std::string& name, std::string_view text);
  static std::string loadText(const std::string& name);
  // True when a file or folder stands at the data-file path; never throws.
  static bool exist(const std::string& name);

  // Typed forms: T maps through nlohmann's to_json / from_json, whose
  // from_json refuses unknown members (util::requireKnownMembers).
  template <typename T>
  static void save(const std::string& name, const T& value) {
    saveJson(name, nlohmann::json(value));
  }
  template <typename T>
  static T load(const std::string& name) {
    return loadJson(name).get<T>();
  }
};

}  // namespace wren::quarry::core::data
