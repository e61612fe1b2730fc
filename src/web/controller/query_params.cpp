/*
 * Fetches a parameter's text and, for integers, parses it and turns parse failures into request
 * errors that name the parameter. Both integer readers share one template and differ in the parser
 * and the range named in the message.
 */
#include "web/controller/query_params.h"

#include <httplib.h>

#include <cctype>
#include <stdexcept>

#include "util/errors.h"
#include "util/number_text.h"
#include "util/quoted_text.h"

namespace wren::quarry::web::controller {
namespace {

// The digits of an integer text with its sign; a leading "+" is allowed.
std::string_view integerText(std::string_view text) {
  // The plus goes only when a digit follows: "+5" becomes "5", while "+" and "+-5" reach the
  // parser unchanged.
  if (text.size() > 1 && text.front() == '+' && std::isdigit(static_cast<unsigned char>(text[1]))) {
    text.remove_prefix(1);
  }
  return text;
}

// `range` is only wording for the message; the real bounds are those of `parse`.
template <class Parse>
auto integerParam(const httplib::Request& req, const std::string& name, const char* range, Parse parse) {
  // Kept in a local because the parser works on a view into it, and the messages quote it with its
  // sign.
  const std::string text = requiredParam(req, name);
  try {
    return parse(integerText(text));
  } catch (const util::NumberOutOfRangeError&) {
    throw util::InvalidRequestError("Parameter " + name + " " + util::quoted(text) + " is beyond the " + range +
                                    " range");
  } catch (const std::invalid_argument&) {
    throw util::InvalidRequestError("Parameter " + name + " " + util::quoted(text) + " is not a whole number");
  }
}

}  // namespace

std::string requiredParam(const httplib::Request& req, const std::string& name) {
  if (!req.has_param(name.c_str())) throw util::InvalidRequestError("Parameter " + name + " is missing");
  return req.get_param_value(name.c_str());
}

int32_t int32Param(const httplib::Request& req, const std::string& name) {
  return integerParam(req, name, "32-bit", [](std::string_view t) { return util::parseInt32(t); });
}

int64_t int64Param(const httplib::Request& req, const std::string& name) {
  return integerParam(req, name, "64-bit", [](std::string_view t) { return util::parseInt64(t); });
}

}  // namespace wren::quarry::web::controller
