/*
 * Derives a run's id on each call when none is stored: ident "a" with x=1, y=2 gives "a_x=1_y=2".
 */
#include "web/db/back_test_run.h"

namespace wren::quarry::web::db {

std::string BackTestRun::getId() const {
  if (id_) return *id_;
  std::string id = ident_.value_or("");
  if (config_) {
    for (const auto& [name, value] : *config_) {
      id += '_';
      id += name;
      id += '=';
      id += value;
    }
  }
  return id;
}

}  // namespace wren::quarry::web::db
