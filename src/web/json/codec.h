// What a record's header needs to name its JSON form, without the JSON
// libraries: the codec and field-builder templates (declared only), how a
// record reads its numbers, the Json value type (declared only) and TextMap.
// The codec itself, with nlohmann-json and simdjson, is in web/json/json.h,
// which only the files that read or write JSON include.
#pragma once

#include <nlohmann/json_fwd.hpp>

#include "web/json/text_map.h"

namespace wren::quarry::web::json {

// Records are written through nlohmann-json (objects keep their keys in
// insertion order); see web/json/json.h.
using Json = nlohmann::ordered_json;

// How a record reads its numbers.
enum class Numbers {
  kStrict,    // JSON numbers (and the three non-finite strings for doubles)
  kFromText,  // also number texts; "" and null read as 0
};

// The JSON form of one record type; defined in web/json/json.h.
template <class R>
class Codec;
// Field builders for a codec's members; defined in web/json/json.h.
template <class R>
struct Fields;

}  // namespace wren::quarry::web::json
