#include "devbackend/router.h"

namespace zelnar::backend {

void Router::add(const std::string& method, const std::string& pattern, Gate gate,
                 Handler handler) {
  static const std::regex kParam(R"(\{([a-z_]+)\})");
  Route route{method, pattern, {}, {}, std::move(gate), std::move(handler)};
  std::string regex_text;
  auto begin = std::sregex_iterator(pattern.begin(), pattern.end(), kParam);
  size_t last = 0;
  for (auto it = begin; it != std::sregex_iterator(); ++it) {
    regex_text += pattern.substr(last, it->position() - last);
    regex_text += "([^/]+)";
    route.names.push_back((*it)[1]);
    last = it->position() + it->length();
  }
  regex_text += pattern.substr(last);
  route.regex = std::regex(regex_text);
  routes_.push_back(std::move(route));
}

RouteMatch Router::match(const std::string& method, const std::string& path) const {
  RouteMatch result;
  std::smatch m;
  for (const Route& route : routes_) {
    if (!std::regex_match(path, m, route.regex)) continue;
    if (route.method != method) {
      result.path_known = true;
      continue;
    }
    result.route = &route;
    for (size_t i = 0; i < route.names.size(); ++i) result.params[route.names[i]] = m[i + 1];
    return result;
  }
  return result;
}

}  // namespace zelnar::backend
