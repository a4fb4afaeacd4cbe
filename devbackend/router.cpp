/*
 * Matches request paths against registered patterns. add parses a pattern into literal and
 * parameter segments and refuses any pattern with the same method and shape as an earlier route.
 * match splits the path in the same way, keeps the routes whose segments fit, picks the most
 * literal one through preferred, and copies parameter values by position.
 */
#include "devbackend/router.h"

#include <stdexcept>

namespace zelnar::backend {

namespace {

// "/a/b" -> {"a", "b"}; empty segments are kept, so "/a//b" and "/a/" never fit "/a/b".
std::vector<std::string> split_path(const std::string& path) {
  std::vector<std::string> parts;
  // A leading slash is skipped: "/a//b" gives {"a", "", "b"}, while both "/" and "" give {""}.
  size_t start = path.empty() || path[0] != '/' ? 0 : 1;
  while (true) {
    const size_t slash = path.find('/', start);
    parts.push_back(path.substr(start, slash - start));
    if (slash == std::string::npos) return parts;
    start = slash + 1;
  }
}

bool is_param_name(const std::string& name) {
  if (name.empty()) return false;
  for (char c : name) {
    if (!((c >= 'a' && c <= 'z') || c == '_')) return false;
  }
  return true;
}

std::vector<Segment> parse_pattern(const std::string& pattern) {
  if (pattern.empty() || pattern[0] != '/') {
    throw std::invalid_argument("Route pattern must start with /: " + pattern);
  }
  std::vector<Segment> segments;
  for (const std::string& part : split_path(pattern)) {
    // Requiring size > 2 sends "{}" to the malformed branch.
    const bool braced = part.size() > 2 && part.front() == '{' && part.back() == '}';
    if (braced && is_param_name(part.substr(1, part.size() - 2))) {
      segments.push_back({part.substr(1, part.size() - 2), true});
    } else if (part.find_first_of("{}") != std::string::npos) {
      throw std::invalid_argument("Route pattern has a malformed parameter: " + pattern);
    } else {
      segments.push_back({part, false});
    }
  }
  return segments;
}

bool fits(const Route& route, const std::vector<std::string>& parts) {
  if (route.segments.size() != parts.size()) return false;
  for (size_t i = 0; i < parts.size(); ++i) {
    const Segment& s = route.segments[i];
    // A parameter takes any text except an empty segment; a literal must be equal.
    if (s.is_param ? parts[i].empty() : s.text != parts[i]) return false;
  }
  return true;
}

// For two routes that fit the same path: true when `a` has a literal at the first position
// where one has a literal and the other a parameter.
bool preferred(const Route& a, const Route& b) {
  // Both routes fit the same parts, so their segment counts are equal.
  for (size_t i = 0; i < a.segments.size(); ++i) {
    if (a.segments[i].is_param != b.segments[i].is_param) return !a.segments[i].is_param;
  }
  return false;
}

// No position tells the two apart: they could answer the same request and neither is
// preferred.
bool same_shape(const std::vector<Segment>& a, const std::vector<Segment>& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (a[i].is_param != b[i].is_param) return false;
    if (!a[i].is_param && a[i].text != b[i].text) return false;
  }
  return true;
}

}  // namespace

void Router::add(const std::string& method, const std::string& pattern, Gate gate,
                 Handler handler) {
  std::vector<Segment> segments = parse_pattern(pattern);
  for (const Route& other : routes_) {
    // For example, "/orders/{a}" and "/orders/{b}" have the same shape and would be refused.
    if (other.method == method && same_shape(other.segments, segments)) {
      throw std::invalid_argument("Ambiguous routes: " + method + " " + other.pattern + " and " +
                                  method + " " + pattern);
    }
  }
  routes_.push_back({method, pattern, std::move(segments), std::move(gate), std::move(handler)});
}

RouteMatch Router::match(const std::string& method, const std::string& path) const {
  const std::vector<std::string> parts = split_path(path);
  RouteMatch result;
  for (const Route& route : routes_) {
    if (!fits(route, parts)) continue;
    // A route that fits under another method is remembered so the caller can tell a wrong method
    // from an unknown path.
    if (route.method != method) {
      result.path_known = true;
      continue;
    }
    // Since add refuses same shapes, two fitting routes of one method differ in is_param at some
    // position, so the winner does not depend on registration order.
    if (!result.route || preferred(route, *result.route)) result.route = &route;
  }
  if (result.route) {
    // Parameter names come from the winning route, and their values come from the path parts at
    // the same positions.
    for (size_t i = 0; i < parts.size(); ++i) {
      const Segment& s = result.route->segments[i];
      if (s.is_param) result.params[s.text] = parts[i];
    }
  }
  return result;
}

}  // namespace zelnar::backend
