// The API's description: an OpenAPI 3 document of the routes, their
// parameters and the records they take and answer with, kept beside this
// header as openapi.json and built into the program. It is the reference for
// scripting the API; the server does not publish it. Immutable; safe from any
// thread.
#pragma once

#include <string_view>

namespace wren::quarry::web::api {

// The document's JSON text, byte for byte as the file holds it.
std::string_view apiDescription();

}  // namespace wren::quarry::web::api
