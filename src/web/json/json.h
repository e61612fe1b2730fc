// The one JSON layer of the web application's records, in files and in HTTP
// answers, on nlohmann-json. It owns every rule of their JSON form:
//  - compact output, keys in the record's own order, UTF-8 (bytes that are
//    not UTF-8 are written as U+FFFD rather than failing the write);
//  - numbers and booleans always written; an absent text, list, map, record
//    or status written as null; enumerations by name;
//  - a double that is not finite is the string "NaN", "Infinity" or
//    "-Infinity", and reads back as that value (never null);
//  - reading: key order free, unknown keys ignored, an absent key keeps the
//    record's default, a value of the wrong kind fails with util::ParseError
//    naming the record and the key;
//  - text maps keep their insertion order both ways;
//  - request records only (Codec built with Numbers::kFromText): a number may
//    also come as a text, strictly parsed; "" and null read as 0.
// Codecs are immutable once built and safe to use from any thread.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "util/errors.h"

namespace wren::quarry::web::json {

// Objects keep their keys in insertion order, on writing and on reading.
using Json = nlohmann::ordered_json;
// A map of text to text in insertion order (strategy parameters, a run's config).
using TextMap = nlohmann::ordered_map<std::string, std::string>;

// A reading failure with the path of keys that led to it ("backTestRequest.makerFee").
class FieldParseError : public util::ParseError {
 public:
  FieldParseError(const std::string& record, std::string path, std::string problem);
  const std::string& path() const { return path_; }
  const std::string& problem() const { return problem_; }

 private:
  std::string path_;
  std::string problem_;
};

// Compact text of a value.
std::string toText(const Json& value);
// Parses a whole text; ParseError naming `what` when it is not JSON.
Json parse(std::string_view text, std::string_view what);

// How a record reads its numbers.
enum class Numbers {
  kStrict,    // JSON numbers (and the three non-finite strings for doubles)
  kFromText,  // also number texts; "" and null read as 0
};

// ---- Values: writing ----
Json number(double value);
inline Json number(int32_t value) { return value; }
inline Json number(int64_t value) { return value; }
Json text(const std::optional<std::string>& value);
Json texts(const std::optional<std::vector<std::string>>& values);
Json textMap(const std::optional<TextMap>& values);
Json numbers(const std::optional<std::vector<double>>& values);

// ---- Values: reading. Each throws util::ParseError describing the value. ----
double readDouble(const Json& value, Numbers mode);
int32_t readInt32(const Json& value, Numbers mode);
int64_t readInt64(const Json& value, Numbers mode);
bool readBool(const Json& value);
std::optional<std::string> readText(const Json& value);
std::optional<std::vector<std::string>> readTexts(const Json& value);
std::optional<TextMap> readTextMap(const Json& value);
std::optional<std::vector<double>> readNumbers(const Json& value);
// Checks that `value` is an object; `record` names it in the message.
void requireObject(const Json& value, std::string_view record);
// The name of a JSON value's kind, for messages ("text", "number", ...).
std::string kindOf(const Json& value);

// The JSON form of one record type: its keys in writing order, each with a
// writer and a reader. Reading walks the object's keys once.
template <class R>
class Codec {
 public:
  using Writer = std::function<Json(const R&)>;
  using Reader = std::function<void(R&, const Json&)>;
  struct Field {
    std::string key;
    Writer write;
    Reader read;
  };

  Codec(std::string record, std::vector<Field> fields) : record_(std::move(record)), fields_(std::move(fields)) {
    for (size_t i = 0; i < fields_.size(); ++i) index_.emplace(fields_[i].key, i);
  }

  const std::string& record() const { return record_; }

  Json write(const R& r) const {
    Json out = Json::object();
    for (const Field& f : fields_) {
      if (f.write) out[f.key] = f.write(r);
    }
    return out;
  }

  // Applies the keys of `value` to `r`; keys the record does not know are ignored.
  void read(const Json& value, R& r) const {
    requireObject(value, record_);
    for (const auto& item : value.items()) {
      auto found = index_.find(item.key());
      if (found == index_.end()) continue;
      const Field& f = fields_[found->second];
      if (!f.read) continue;
      try {
        f.read(r, item.value());
      } catch (const FieldParseError& e) {
        const char* joint = e.path().starts_with("[") ? "" : ".";
        throw FieldParseError(record_, f.key + joint + e.path(), e.problem());
      } catch (const util::ParseError& e) {
        throw FieldParseError(record_, f.key, e.what());
      }
    }
  }

 private:
  std::string record_;
  std::vector<Field> fields_;
  std::unordered_map<std::string, size_t> index_;
};

// Lists of records through a codec; an absent list is written null and a
// null list reads as absent. Elements are named "[i]" in failures.
template <class R>
Json list(const std::vector<R>& items, const Codec<R>& codec) {
  Json out = Json::array();
  for (const R& item : items) out.push_back(codec.write(item));
  return out;
}
template <class R>
Json list(const std::optional<std::vector<R>>& items, const Codec<R>& codec) {
  return items ? list(*items, codec) : Json(nullptr);
}
template <class R>
std::optional<std::vector<R>> readList(const Json& value, const Codec<R>& codec) {
  if (value.is_null()) return std::nullopt;
  if (!value.is_array()) throw util::ParseError("expected a list, got " + kindOf(value));
  std::vector<R> out;
  out.reserve(value.size());
  for (size_t i = 0; i < value.size(); ++i) {
    R item;
    try {
      codec.read(value[i], item);
    } catch (const FieldParseError& e) {
      throw FieldParseError(codec.record(), "[" + std::to_string(i) + "]." + e.path(), e.problem());
    } catch (const util::ParseError& e) {
      throw FieldParseError(codec.record(), "[" + std::to_string(i) + "]", e.what());
    }
    out.push_back(std::move(item));
  }
  return out;
}

// Field builders for members that map one to one onto a key. `mode` is the
// record's way of reading numbers.
template <class R>
struct Fields {
  using Field = typename Codec<R>::Field;

  static Field of(std::string key, double R::*m, Numbers mode) {
    return {std::move(key), [m](const R& r) { return number(r.*m); },
            [m, mode](R& r, const Json& v) { r.*m = readDouble(v, mode); }};
  }
  static Field of(std::string key, int32_t R::*m, Numbers mode) {
    return {std::move(key), [m](const R& r) { return Json(r.*m); },
            [m, mode](R& r, const Json& v) { r.*m = readInt32(v, mode); }};
  }
  static Field of(std::string key, int64_t R::*m, Numbers mode) {
    return {std::move(key), [m](const R& r) { return Json(r.*m); },
            [m, mode](R& r, const Json& v) { r.*m = readInt64(v, mode); }};
  }
  static Field of(std::string key, bool R::*m, Numbers = Numbers::kStrict) {
    return {std::move(key), [m](const R& r) { return Json(r.*m); },
            [m](R& r, const Json& v) { r.*m = readBool(v); }};
  }
  static Field of(std::string key, std::optional<std::string> R::*m, Numbers = Numbers::kStrict) {
    return {std::move(key), [m](const R& r) { return text(r.*m); },
            [m](R& r, const Json& v) { r.*m = readText(v); }};
  }
  static Field of(std::string key, std::optional<std::vector<std::string>> R::*m, Numbers = Numbers::kStrict) {
    return {std::move(key), [m](const R& r) { return texts(r.*m); },
            [m](R& r, const Json& v) { r.*m = readTexts(v); }};
  }
  // A list that is never absent: null reads as an empty list.
  static Field of(std::string key, std::vector<std::string> R::*m, Numbers = Numbers::kStrict) {
    return {std::move(key), [m](const R& r) { return texts(r.*m); },
            [m](R& r, const Json& v) { r.*m = readTexts(v).value_or(std::vector<std::string>{}); }};
  }
  static Field of(std::string key, std::optional<TextMap> R::*m, Numbers = Numbers::kStrict) {
    return {std::move(key), [m](const R& r) { return textMap(r.*m); },
            [m](R& r, const Json& v) { r.*m = readTextMap(v); }};
  }
  static Field of(std::string key, std::optional<std::vector<double>> R::*m, Numbers = Numbers::kStrict) {
    return {std::move(key), [m](const R& r) { return numbers(r.*m); },
            [m](R& r, const Json& v) { r.*m = readNumbers(v); }};
  }
  // A nested record, absent written and read as null.
  template <class N>
  static Field of(std::string key, std::optional<N> R::*m, const Codec<N>& codec) {
    return {std::move(key),
            [m, &codec](const R& r) { return (r.*m) ? codec.write(*(r.*m)) : Json(nullptr); },
            [m, &codec](R& r, const Json& v) {
              if (v.is_null()) {
                (r.*m).reset();
                return;
              }
              N nested;
              codec.read(v, nested);
              r.*m = std::move(nested);
            }};
  }
  // A list of records that is never absent: null reads as an empty list.
  template <class N>
  static Field of(std::string key, std::vector<N> R::*m, const Codec<N>& codec) {
    return {std::move(key), [m, &codec](const R& r) { return list(r.*m, codec); },
            [m, &codec](R& r, const Json& v) { r.*m = readList(v, codec).value_or(std::vector<N>{}); }};
  }
  template <class N>
  static Field of(std::string key, std::optional<std::vector<N>> R::*m, const Codec<N>& codec) {
    return {std::move(key), [m, &codec](const R& r) { return list(r.*m, codec); },
            [m, &codec](R& r, const Json& v) { r.*m = readList(v, codec); }};
  }
};

// An enumeration by name: `toName` gives the name, `fromName` the member or
// nullopt for an unknown name (which fails the reading). null reads as absent.
template <class E, class ToName>
Json enumName(const std::optional<E>& value, ToName toName) {
  return value ? Json(std::string(toName(*value))) : Json(nullptr);
}
template <class E, class FromName>
std::optional<E> readEnum(const Json& value, FromName fromName) {
  if (value.is_null()) return std::nullopt;
  if (!value.is_string()) throw util::ParseError("expected a name, got " + kindOf(value));
  const std::string& name = value.template get_ref<const std::string&>();
  std::optional<E> found = fromName(name);
  if (!found) throw util::ParseError("unknown name \"" + name + "\"");
  return found;
}

// Whole texts of records. Each record type R declares, in its own namespace,
// `const json::Codec<R>& jsonCodec(const R*)`, found by argument lookup.
template <class R>
const Codec<R>& codecOf() {
  return jsonCodec(static_cast<const R*>(nullptr));
}
template <class R>
std::string writeRecord(const R& record) {
  return toText(codecOf<R>().write(record));
}
// A fresh record (its defaults) with the keys of `text` applied.
template <class R>
R readRecord(std::string_view text) {
  const Codec<R>& codec = codecOf<R>();
  R record;
  codec.read(parse(text, codec.record()), record);
  return record;
}
template <class R>
std::string writeRecords(const std::vector<R>& records) {
  return toText(list(records, codecOf<R>()));
}
// A JSON list of records; null fails like any other value that is not a list.
template <class R>
std::vector<R> readRecords(std::string_view text) {
  const Codec<R>& codec = codecOf<R>();
  const Json value = parse(text, codec.record());
  if (!value.is_array()) {
    throw util::ParseError("list of " + codec.record() + ": expected a list, got " + kindOf(value));
  }
  return *readList(value, codec);
}

}  // namespace wren::quarry::web::json
