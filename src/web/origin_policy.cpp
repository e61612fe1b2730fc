/*
 * Builds the host names and origins the server answers to from its port, then compares a request's
 * headers with them whole and in lower case, Host before Origin.
 */
#include "web/origin_policy.h"

#include <algorithm>

#include "util/text.h"

namespace wren::quarry::web {
namespace {

bool contains(const std::vector<std::string>& list, const std::string& value) {
  return std::find(list.begin(), list.end(), value) != list.end();
}

}  // namespace

OriginPolicy::OriginPolicy(int port) {
  for (const char* name : {"localhost", "127.0.0.1"}) {
    hosts_.push_back(std::string(name) + ":" + std::to_string(port));
    origins_.push_back("http://" + hosts_.back());
  }
}

OriginPolicy::Verdict OriginPolicy::check(std::optional<std::string_view> host,
                                          std::optional<std::string_view> origin) const {
  if (!host || host->empty()) return Verdict::kNoHost;
  if (!contains(hosts_, util::asciiLowerCase(*host))) return Verdict::kForbidden;
  // A missing Origin passes, but one that is present must match: "null" or an empty value is
  // refused.
  if (origin && !contains(origins_, util::asciiLowerCase(*origin))) return Verdict::kForbidden;
  return Verdict::kAllowed;
}

}  // namespace wren::quarry::web
