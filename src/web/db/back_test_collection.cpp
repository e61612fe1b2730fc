#include "web/db/back_test_collection.h"

namespace wren::quarry::web::db {

BackTestCollection::BackTestCollection(util::FileStore appFolder, LiveTest isLive)
    : store_(std::move(appFolder)), isLive_(std::move(isLive)) {}

}  // namespace wren::quarry::web::db
