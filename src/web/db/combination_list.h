// The parameter combinations of one back-test, in the order they run. A grid
// may be large, so a list can make each combination when it is asked for
// instead of holding them all. Lists are immutable: safe from any thread.
#pragma once

#include <cstddef>
#include <memory>
#include <vector>

#include "web/json/codec.h"

namespace wren::quarry::web::db {

class CombinationList {
 public:
  virtual ~CombinationList() = default;
  virtual size_t size() const = 0;
  // The combination at `index`, which must be below size().
  virtual json::TextMap at(size_t index) const = 0;
};

// A list holding the combinations it is given.
std::shared_ptr<const CombinationList> listOf(std::vector<json::TextMap> combinations);

}  // namespace wren::quarry::web::db
