#pragma once
// The route table of "/api/v1": each route names its method, its path pattern ("{name}"
// segments become parameters; "{id}" is always the pharmacy) and who may call it.
//
// A request goes to the route whose segments fit it, and where several fit, to the one with a
// literal segment at the first position where they differ ("/inventory/summary" before
// "/inventory/{inventory_id}"), so the order of registration never decides. Two routes of one
// method that no position tells apart could answer the same request: adding the second throws.
#include <map>
#include <string>
#include <vector>

#include "devbackend/api.h"

namespace zelnar::backend {

// Who may call a route. Routes with "{id}" are always checked for membership first.
struct Gate {
  enum class Kind { kPublic, kSignedIn, kMember, kOwner, kAnyOf };
  Kind kind = Kind::kSignedIn;
  std::vector<std::string> permissions;  // kAnyOf: any one of these (owners pass all)

  static Gate open() { return {Kind::kPublic, {}}; }
  static Gate signed_in() { return {Kind::kSignedIn, {}}; }
  static Gate member() { return {Kind::kMember, {}}; }
  static Gate owner() { return {Kind::kOwner, {}}; }
  static Gate any_of(std::vector<std::string> keys) { return {Kind::kAnyOf, std::move(keys)}; }
};

// One segment of a pattern: a literal text, or a parameter ("{name}") that takes any
// non-empty segment.
struct Segment {
  std::string text;  // the literal, or the parameter's name
  bool is_param = false;
};

struct Route {
  std::string method;
  std::string pattern;
  std::vector<Segment> segments;
  Gate gate;
  Handler handler;
};

struct RouteMatch {
  const Route* route = nullptr;
  std::map<std::string, std::string> params;
  bool path_known = false;  // some route has this path under another method
};

class Router {
 public:
  // Throws std::invalid_argument for a malformed pattern or one ambiguous with a route added
  // before (the message names both).
  void add(const std::string& method, const std::string& pattern, Gate gate, Handler handler);
  void get(const std::string& p, Gate g, Handler h) { add("GET", p, std::move(g), std::move(h)); }
  void post(const std::string& p, Gate g, Handler h) { add("POST", p, std::move(g), std::move(h)); }
  void put(const std::string& p, Gate g, Handler h) { add("PUT", p, std::move(g), std::move(h)); }
  void patch(const std::string& p, Gate g, Handler h) {
    add("PATCH", p, std::move(g), std::move(h));
  }
  void del(const std::string& p, Gate g, Handler h) {
    add("DELETE", p, std::move(g), std::move(h));
  }

  // `path` is relative to "/api/v1".
  RouteMatch match(const std::string& method, const std::string& path) const;
  const std::vector<Route>& routes() const { return routes_; }

 private:
  std::vector<Route> routes_;
};

}  // namespace zelnar::backend
