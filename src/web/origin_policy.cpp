#include "web/origin_policy.h"

#include <algorithm>
#include <cctype>

namespace wren::quarry::web {
namespace {

std::string lower(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::tolower(c); });
  return out;
}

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
  if (!contains(hosts_, lower(*host))) return Verdict::kForbidden;
  if (origin && !contains(origins_, lower(*origin))) return Verdict::kForbidden;
  return Verdict::kAllowed;
}

}  // namespace wren::quarry::web
