// The one JSON layer of the web application's records, in files and in HTTP
// answers: written with nlohmann-json, read with simdjson. (util/json.h is
// the stricter form of the market-data files, which refuse unknown keys.)
// This layer owns every rule of the records' JSON form:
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
// Record headers include web/json/codec.h instead, which declares the codec
// without the JSON libraries; this header is for the files that read or
// write JSON.
#pragma once

#include <algorithm>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include <simdjson.h>
#include <nlohmann/json.hpp>

#include "util/errors.h"
#include "util/quoted_text.h"
#include "web/json/codec.h"
#include "web/json/text_map.h"

namespace wren::quarry::web::json {

// Records are written through nlohmann-json as Json (web/json/codec.h; objects
// keep their keys in insertion order) and read through simdjson's DOM, which
// keeps the keys in document order and parses several hundred MB/s.
// A value being read; valid while the parse that made it is.
using Value = simdjson::dom::element;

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

// Writes compact JSON text piece by piece, byte for byte as toText would
// write the whole value, so that a big record becomes text without a Json
// tree of it in memory. Into one string, or into pieces of about 4 MiB that
// grow without ever copying what is already written (answers of tens of MB).
// Not thread-safe; the target must outlive the writer.
class TextWriter {
 public:
  explicit TextWriter(std::string& out);
  explicit TextWriter(std::vector<std::string>& pieces);
  TextWriter(const TextWriter&) = delete;
  TextWriter& operator=(const TextWriter&) = delete;

  // Text that is already JSON (punctuation, a quoted key).
  void raw(std::string_view text) { out_->write_characters(text.data(), text.size()); }
  void value(const Json& v) { serializer_.dump(v, false, false, 0); }

 private:
  nlohmann::detail::output_adapter_t<char> out_;
  nlohmann::detail::serializer<Json> serializer_;
};

// Parses one whole text and hands its root to `use`, which must not keep it.
// ParseError naming `what` when the text is not JSON.
void parse(std::string_view text, std::string_view what, const std::function<void(Value)>& use);

// ---- Values: writing ----
Json number(double value);
inline Json number(int32_t value) { return value; }
inline Json number(int64_t value) { return value; }
Json text(const std::optional<std::string>& value);
Json texts(const std::optional<std::vector<std::string>>& values);
Json textMap(const std::optional<TextMap>& values);
Json numbers(const std::optional<std::vector<double>>& values);
void writeNumbers(const std::optional<std::vector<double>>& values, TextWriter& out);

// ---- Values: reading. Each throws util::ParseError describing the value. ----
double readDouble(Value value, Numbers mode);
int32_t readInt32(Value value, Numbers mode);
int64_t readInt64(Value value, Numbers mode);
bool readBool(Value value);
std::optional<std::string> readText(Value value);
std::optional<std::vector<std::string>> readTexts(Value value);
std::optional<TextMap> readTextMap(Value value);
std::optional<std::vector<double>> readNumbers(Value value);
// The object of `value`; `record` names it in the message when it is none.
simdjson::dom::object requireObject(Value value, std::string_view record);
// The name of a JSON value's kind, for messages ("the text \"x\"", "a list" ...).
std::string kindOf(Value value);

// The JSON form of one record type: its keys in writing order, each with a
// writer and a reader. Reading walks the object's keys once.
template <class R>
class Codec {
 public:
  using Writer = std::function<Json(const R&)>;
  using Reader = std::function<void(R&, Value)>;
  // Writes the field's value as text; fields of big lists have one, the
  // others are written through `write`.
  using TextWrite = std::function<void(const R&, TextWriter&)>;
  struct Field {
    std::string key;
    Writer write;
    Reader read;
    TextWrite writeText = nullptr;
  };

  Codec(std::string record, std::vector<Field> fields) : record_(std::move(record)), fields_(std::move(fields)) {
    for (size_t i = 0; i < fields_.size(); ++i) {
      index_.emplace(fields_[i].key, i);
      keyTexts_.push_back(toText(Json(fields_[i].key)) + ":");
    }
  }
  Codec(const Codec&) = delete;
  Codec& operator=(const Codec&) = delete;
  Codec(Codec&&) = default;

  const std::string& record() const { return record_; }

  Json write(const R& r) const {
    Json out = Json::object();
    for (const Field& f : fields_) {
      if (f.write) out[f.key] = f.write(r);
    }
    return out;
  }

  // The same text as toText(write(r)), written without the tree.
  void writeText(const R& r, TextWriter& out) const {
    out.raw("{");
    bool first = true;
    for (size_t i = 0; i < fields_.size(); ++i) {
      const Field& f = fields_[i];
      if (!f.write) continue;
      if (!first) out.raw(",");
      first = false;
      out.raw(keyTexts_[i]);
      if (f.writeText) {
        f.writeText(r, out);
      } else {
        out.value(f.write(r));
      }
    }
    out.raw("}");
  }

  // Applies one key's value to `r` as read() does; false for a key the
  // record does not read.
  bool readKey(std::string_view key, Value value, R& r) const {
    const auto found = index_.find(key);
    if (found == index_.end() || !fields_[found->second].read) return false;
    const Field& f = fields_[found->second];
    try {
      f.read(r, value);
    } catch (const FieldParseError& e) {
      const char* joint = e.path().starts_with("[") ? "" : ".";
      throw FieldParseError(record_, f.key + joint + e.path(), e.problem());
    } catch (const util::ParseError& e) {
      throw FieldParseError(record_, f.key, e.what());
    }
    return true;
  }

  // Applies the keys of `value` to `r`; keys the record does not know are ignored.
  void read(Value value, R& r) const {
    size_t next = 0;
    for (const simdjson::dom::key_value_pair item : requireObject(value, record_)) {
      // Keys mostly come in the order this codec writes them.
      size_t at;
      if (next < fields_.size() && fields_[next].key == item.key) {
        at = next;
      } else {
        auto found = index_.find(item.key);
        if (found == index_.end()) continue;
        at = found->second;
      }
      next = at + 1;
      const Field& f = fields_[at];
      if (!f.read) continue;
      try {
        f.read(r, item.value);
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
  std::vector<std::string> keyTexts_;  // "\"key\":"
  struct KeyHash {
    using is_transparent = void;
    size_t operator()(std::string_view key) const { return std::hash<std::string_view>()(key); }
  };
  std::unordered_map<std::string, size_t, KeyHash, std::equal_to<>> index_;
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
void writeList(const std::vector<R>& items, const Codec<R>& codec, TextWriter& out) {
  out.raw("[");
  for (size_t i = 0; i < items.size(); ++i) {
    if (i > 0) out.raw(",");
    codec.writeText(items[i], out);
  }
  out.raw("]");
}
template <class R>
void writeList(const std::optional<std::vector<R>>& items, const Codec<R>& codec, TextWriter& out) {
  if (items) {
    writeList(*items, codec, out);
  } else {
    out.raw("null");
  }
}
template <class R>
std::optional<std::vector<R>> readList(Value value, const Codec<R>& codec) {
  if (value.is_null()) return std::nullopt;
  simdjson::dom::array items;
  if (value.get_array().get(items) != simdjson::SUCCESS) {
    throw util::ParseError("expected a list, got " + kindOf(value));
  }
  std::vector<R> out;
  out.reserve(items.size());
  size_t i = 0;
  for (const Value element : items) {
    R item;
    try {
      codec.read(element, item);
    } catch (const FieldParseError& e) {
      throw FieldParseError(codec.record(), "[" + std::to_string(i) + "]." + e.path(), e.problem());
    } catch (const util::ParseError& e) {
      throw FieldParseError(codec.record(), "[" + std::to_string(i) + "]", e.what());
    }
    out.push_back(std::move(item));
    ++i;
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
            [m, mode](R& r, Value v) { r.*m = readDouble(v, mode); }};
  }
  static Field of(std::string key, int32_t R::*m, Numbers mode) {
    return {std::move(key), [m](const R& r) { return Json(r.*m); },
            [m, mode](R& r, Value v) { r.*m = readInt32(v, mode); }};
  }
  static Field of(std::string key, int64_t R::*m, Numbers mode) {
    return {std::move(key), [m](const R& r) { return Json(r.*m); },
            [m, mode](R& r, Value v) { r.*m = readInt64(v, mode); }};
  }
  static Field of(std::string key, bool R::*m, Numbers = Numbers::kStrict) {
    return {std::move(key), [m](const R& r) { return Json(r.*m); }, [m](R& r, Value v) { r.*m = readBool(v); }};
  }
  static Field of(std::string key, std::optional<std::string> R::*m, Numbers = Numbers::kStrict) {
    return {std::move(key), [m](const R& r) { return text(r.*m); }, [m](R& r, Value v) { r.*m = readText(v); }};
  }
  static Field of(std::string key, std::optional<std::vector<std::string>> R::*m, Numbers = Numbers::kStrict) {
    return {std::move(key), [m](const R& r) { return texts(r.*m); }, [m](R& r, Value v) { r.*m = readTexts(v); }};
  }
  // A list that is never absent: null reads as an empty list.
  static Field of(std::string key, std::vector<std::string> R::*m, Numbers = Numbers::kStrict) {
    return {std::move(key), [m](const R& r) { return texts(r.*m); },
            [m](R& r, Value v) { r.*m = readTexts(v).value_or(std::vector<std::string>{}); }};
  }
  static Field of(std::string key, std::optional<TextMap> R::*m, Numbers = Numbers::kStrict) {
    return {std::move(key), [m](const R& r) { return textMap(r.*m); }, [m](R& r, Value v) { r.*m = readTextMap(v); }};
  }
  static Field of(std::string key, std::optional<std::vector<double>> R::*m, Numbers = Numbers::kStrict) {
    return {std::move(key), [m](const R& r) { return numbers(r.*m); }, [m](R& r, Value v) { r.*m = readNumbers(v); },
            [m](const R& r, TextWriter& out) { writeNumbers(r.*m, out); }};
  }
  // A nested record, absent written and read as null.
  template <class N>
  static Field of(std::string key, std::optional<N> R::*m, const Codec<N>& codec) {
    return {std::move(key), [m, &codec](const R& r) { return (r.*m) ? codec.write(*(r.*m)) : Json(nullptr); },
            [m, &codec](R& r, Value v) {
              if (v.is_null()) {
                (r.*m).reset();
                return;
              }
              N nested;
              codec.read(v, nested);
              r.*m = std::move(nested);
            },
            [m, &codec](const R& r, TextWriter& out) {
              if (r.*m) {
                codec.writeText(*(r.*m), out);
              } else {
                out.raw("null");
              }
            }};
  }
  // A list of records that is never absent: null reads as an empty list.
  template <class N>
  static Field of(std::string key, std::vector<N> R::*m, const Codec<N>& codec) {
    return {std::move(key), [m, &codec](const R& r) { return list(r.*m, codec); },
            [m, &codec](R& r, Value v) { r.*m = readList(v, codec).value_or(std::vector<N>{}); },
            [m, &codec](const R& r, TextWriter& out) { writeList(r.*m, codec, out); }};
  }
  template <class N>
  static Field of(std::string key, std::optional<std::vector<N>> R::*m, const Codec<N>& codec) {
    return {std::move(key), [m, &codec](const R& r) { return list(r.*m, codec); },
            [m, &codec](R& r, Value v) { r.*m = readList(v, codec); },
            [m, &codec](const R& r, TextWriter& out) { writeList(r.*m, codec, out); }};
  }
};

// The fields of several runs, one after the other, for a codec whose keys
// come partly from a shared table: joined<R>({{...}, shared(), {...}}).
template <class R>
std::vector<typename Codec<R>::Field> joined(std::initializer_list<std::vector<typename Codec<R>::Field>> runs) {
  std::vector<typename Codec<R>::Field> out;
  for (const auto& run : runs) out.insert(out.end(), run.begin(), run.end());
  return out;
}

// An enumeration by name: `toName` gives the name, `fromName` the member or
// nullopt for an unknown name (which fails the reading). null reads as absent.
template <class E, class ToName>
Json enumName(const std::optional<E>& value, ToName toName) {
  return value ? Json(std::string(toName(*value))) : Json(nullptr);
}
template <class E, class FromName>
std::optional<E> readEnum(Value value, FromName fromName) {
  if (value.is_null()) return std::nullopt;
  std::string_view name;
  if (value.get_string().get(name) != simdjson::SUCCESS) {
    throw util::ParseError("expected a name, got " + kindOf(value));
  }
  std::optional<E> found = fromName(name);
  if (!found) throw util::ParseError("unknown name " + util::quoted(name));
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
  std::string out;
  TextWriter writer(out);
  codecOf<R>().writeText(record, writer);
  return out;
}
// The same text in pieces of about 4 MiB, for records that run to tens of MB.
template <class R>
std::vector<std::string> writeRecordPieces(const R& record) {
  std::vector<std::string> pieces;
  TextWriter writer(pieces);
  codecOf<R>().writeText(record, writer);
  return pieces;
}
// A fresh record (its defaults) with the keys of `text` applied.
template <class R>
R readRecord(std::string_view text) {
  const Codec<R>& codec = codecOf<R>();
  R record;
  parse(text, codec.record(), [&](Value root) { codec.read(root, record); });
  return record;
}
template <class R>
std::string writeRecords(const std::vector<R>& records) {
  std::string out;
  TextWriter writer(out);
  writeList(records, codecOf<R>(), writer);
  return out;
}
// A JSON list of records; null fails like any other value that is not a list.
template <class R>
std::vector<R> readRecords(std::string_view text) {
  const Codec<R>& codec = codecOf<R>();
  std::vector<R> out;
  parse(text, "list of " + codec.record(), [&](Value root) {
    if (root.is_null()) throw util::ParseError("list of " + codec.record() + ": expected a list, got null");
    out = *readList(root, codec);
  });
  return out;
}

// Hands `use` the text of each element of the JSON list `text`, in order,
// with its index, without parsing the elements themselves (only where each
// one ends). ParseError naming `what` when the text is no list.
void forEachListElement(std::string_view text, std::string_view what,
                        const std::function<void(std::string_view element, size_t index)>& use);
// Parses the text of one list element with `parser`; ParseError naming
// `what` and the index when it is not JSON.
Value parseListElement(simdjson::dom::parser& parser, std::string_view element, std::string_view what, size_t index);

// The same as readRecords, read one element after the other: memory holds
// the text and the records but never a parse tree of the whole list, which
// for a long list (half a million candles) is several times the text.
template <class R>
std::vector<R> readRecordsOneByOne(std::string_view text) {
  const Codec<R>& codec = codecOf<R>();
  const std::string what = "list of " + codec.record();
  std::vector<R> out;
  simdjson::dom::parser parser;
  forEachListElement(text, what, [&](std::string_view element, size_t i) {
    R item;
    try {
      codec.read(parseListElement(parser, element, what, i), item);
    } catch (const FieldParseError& e) {
      throw FieldParseError(codec.record(), "[" + std::to_string(i) + "]." + e.path(), e.problem());
    } catch (const util::ParseError& e) {
      throw FieldParseError(codec.record(), "[" + std::to_string(i) + "]", e.what());
    }
    out.push_back(std::move(item));
  });
  return out;
}

// Reads one record per line of `text` (each line ends with a line feed; the
// last may lack it). Every line must hold one record: an empty line fails.
// ParseError names the line. One parser serves all lines.
class LineReader {
 public:
  explicit LineReader(std::string text);
  // Calls `use` with each line's root, in order; `line` counts from 1.
  void forEach(std::string_view what, const std::function<void(Value, size_t line)>& use);
  // The same, with the line's own text (without its line feed) beside it.
  void forEach(std::string_view what, const std::function<void(Value, size_t line, std::string_view text)>& use);
  // Each line's text, unparsed, with its number.
  void forEachText(const std::function<void(std::string_view text, size_t line)>& use) const;
  // Parses one line that forEachText gave, with forEach's failure.
  Value parse(simdjson::dom::parser& parser, std::string_view what, std::string_view text, size_t line) const;

 private:
  std::string text_;
  size_t length_;
};

template <class R>
std::vector<R> readRecordLines(std::string text) {
  const Codec<R>& codec = codecOf<R>();
  std::vector<R> out;
  out.reserve(static_cast<size_t>(std::count(text.begin(), text.end(), '\n')) + 1);
  LineReader(std::move(text)).forEach(codec.record(), [&](Value root, size_t line) {
    R record;
    try {
      codec.read(root, record);
    } catch (const util::ParseError& e) {
      throw util::ParseError("line " + std::to_string(line) + ": " + e.what());
    }
    out.push_back(std::move(record));
  });
  return out;
}

}  // namespace wren::quarry::web::json
