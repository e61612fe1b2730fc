/*
 * Keeps a ready-made vector of combinations behind the CombinationList interface; listOf moves the
 * vector in and shares it as constant.
 */
#include "web/db/combination_list.h"

namespace wren::quarry::web::db {
namespace {

class HeldCombinations final : public CombinationList {
 public:
  explicit HeldCombinations(std::vector<json::TextMap> combinations) : combinations_(std::move(combinations)) {}
  size_t size() const override { return combinations_.size(); }
  // Returns a copy; the vector's at throws std::out_of_range for an index at or past size().
  json::TextMap at(size_t index) const override { return combinations_.at(index); }

 private:
  const std::vector<json::TextMap> combinations_;
};

}  // namespace

std::shared_ptr<const CombinationList> listOf(std::vector<json::TextMap> combinations) {
  return std::make_shared<const HeldCombinations>(std::move(combinations));
}

}  // namespace wren::quarry::web::db
