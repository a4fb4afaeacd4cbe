// The route table: a literal segment wins over a parameter whatever the order routes were
// added in, two routes no segment tells apart are refused when the second is added, and the
// backend's own table loads and lists itself.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "devbackend/router.h"
#include "devbackend/server.h"

namespace zelnar::backend {
namespace {

// The handler every test route shares: it answers with no_content, because these tests only ask
// which route a path picks, never what that route answers.
ApiResponse nothing(Context&) {
  return no_content();
}

// A router holding `patterns` (all GET unless "POST " leads), added in the order given.
Router router_of(const std::vector<std::string>& patterns) {
  Router r;
  for (const std::string& p : patterns) {
    // rfind at position 0 tests for a "POST " prefix, and substr(5) drops those five characters.
    // Any other text, "PUT /x" included, is added whole as a GET pattern.
    if (p.rfind("POST ", 0) == 0) {
      r.post(p.substr(5), Gate::signed_in(), nothing);
    } else {
      r.get(p, Gate::signed_in(), nothing);
    }
  }
  return r;
}

struct MatchCase {
  const char* name;
  std::vector<std::string> patterns;
  std::string path;
  std::string expected;  // the pattern that answers; empty: none
};

TEST(Router, PrefersLiteralSegmentsWhateverTheOrderOfRegistration) {
  const std::vector<MatchCase> cases = {
      {"a literal last segment",
       {"/pharmacies/{id}/inventory/{inventory_id}", "/pharmacies/{id}/inventory/summary"},
       "/pharmacies/ph_dar/inventory/summary",
       "/pharmacies/{id}/inventory/summary"},
      {"the parameter still takes every other value",
       {"/pharmacies/{id}/inventory/{inventory_id}", "/pharmacies/{id}/inventory/summary"},
       "/pharmacies/ph_dar/inventory/inv_1",
       "/pharmacies/{id}/inventory/{inventory_id}"},
      {"a literal in the middle",
       {"/pharmacies/{id}/{area}/customers", "/pharmacies/{id}/pos/customers"},
       "/pharmacies/ph_dar/pos/customers",
       "/pharmacies/{id}/pos/customers"},
      {"the first position that differs decides",
       {"/a/{x}/c", "/a/b/{y}"},
       "/a/b/c",
       "/a/b/{y}"},
      {"a route whose literal does not fit is no candidate",
       {"/a/{x}/c", "/a/b/{y}"},
       "/a/z/c",
       "/a/{x}/c"},
      {"segments are counted, not run together",
       {"/medicines/{medicine_id}", "/medicines/taxonomy"},
       "/medicines/taxonomy/extra",
       ""},
      {"a parameter never takes an empty segment",
       {"/pharmacies/{id}/inventory"},
       "/pharmacies//inventory",
       ""},
      {"a trailing slash is another path",
       {"/pharmacies/{id}"},
       "/pharmacies/ph_dar/",
       ""},
  };
  // Each case is built in the written order and then reversed, so a pass cannot depend on which of
  // two competing routes was added first.
  for (const MatchCase& c : cases) {
    for (bool reversed : {false, true}) {
      std::vector<std::string> order = c.patterns;
      if (reversed) std::reverse(order.begin(), order.end());
      const Router r = router_of(order);
      // route is null when no pattern fits the method and path; otherwise it points at the chosen
      // route.
      const RouteMatch m = r.match("GET", c.path);
      const std::string label = std::string(c.name) + (reversed ? " (reversed)" : "");
      if (c.expected.empty()) {
        EXPECT_EQ(m.route, nullptr) << label << ": " << m.route->pattern;
      } else {
        ASSERT_NE(m.route, nullptr) << label;
        EXPECT_EQ(m.route->pattern, c.expected) << label;
      }
    }
  }
}

// params holds only the chosen route's names filled from the path, so "/g-1/attachments/at-2/raw"
// gives grant and attachment, and nothing from the other route's {visit}.
TEST(Router, NamesTheParametersOfTheChosenRoute) {
  const Router r = router_of({"/salvira/{grant}/attachments/{attachment}/raw",
                              "/salvira/{grant}/visits/{visit}/attachments"});
  const RouteMatch m = r.match("GET", "/salvira/g-1/attachments/at-2/raw");
  ASSERT_NE(m.route, nullptr);
  EXPECT_EQ(m.params, (std::map<std::string, std::string>{{"grant", "g-1"}, {"attachment", "at-2"}}));
}

// A null route alone cannot tell a wrong method from a wrong path. path_known is true when some
// route fits the path under another method, as GET does here against the POST route.
TEST(Router, TellsAnotherMethodOnAKnownPathFromAnUnknownPath) {
  const Router r = router_of({"POST /pharmacies/{id}/pos/sales", "/pharmacies/{id}/pos/sales/{sale_id}"});
  const RouteMatch post = r.match("POST", "/pharmacies/p/pos/sales");
  ASSERT_NE(post.route, nullptr);
  EXPECT_EQ(post.route->method, "POST");
  const RouteMatch get = r.match("GET", "/pharmacies/p/pos/sales");
  EXPECT_EQ(get.route, nullptr);
  EXPECT_TRUE(get.path_known);
  const RouteMatch unknown = r.match("GET", "/pharmacies/p/pos/refunds");
  EXPECT_EQ(unknown.route, nullptr);
  EXPECT_FALSE(unknown.path_known);
}

struct PairCase {
  const char* name;
  std::string first;
  std::string second;
  bool refused;
};

// A refused pair throws std::invalid_argument when the second route is added. Its message names
// both routes as "GET " plus the pattern, in whatever order they were added.
TEST(Router, RefusesRoutesNoSegmentTellsApart) {
  const std::vector<PairCase> cases = {
      {"the same pattern twice", "/pharmacies/{id}/staff", "/pharmacies/{id}/staff", true},
      {"parameters of other names in the same places", "/wholesale/{customer_id}/notes",
       "/wholesale/{invoice_id}/notes", true},
      {"other methods", "/pharmacies/{id}/staff", "POST /pharmacies/{id}/staff", false},
      {"a literal against a parameter", "/medicines/{medicine_id}", "/medicines/taxonomy", false},
      {"parameters in crossed places", "/a/{x}/c", "/a/b/{y}", false},
      {"other literals", "/pharmacies/{id}/grn", "/pharmacies/{id}/stocktake", false},
      {"other segment counts", "/pharmacies/{id}", "/pharmacies/{id}/{area}", false},
  };
  for (const PairCase& c : cases) {
    for (bool reversed : {false, true}) {
      const std::vector<std::string> order =
          reversed ? std::vector<std::string>{c.second, c.first}
                   : std::vector<std::string>{c.first, c.second};
      const std::string label = std::string(c.name) + (reversed ? " (reversed)" : "");
      if (!c.refused) {
        // These pairs differ in the method, in a literal, in where a parameter stands, or in
        // segment count, so both routes load.
        EXPECT_NO_THROW(router_of(order)) << label;
        continue;
      }
      try {
        router_of(order);
        ADD_FAILURE() << label << ": accepted";
      } catch (const std::invalid_argument& e) {
        const std::string text = e.what();
        EXPECT_NE(text.find("GET " + order[0]), std::string::npos) << label << ": " << text;
        EXPECT_NE(text.find("GET " + order[1]), std::string::npos) << label << ": " << text;
      }
    }
  }
}

// The malformed patterns, in order: no leading slash, an upper-case parameter name, a parameter
// joined to literal text, an empty name, and an unclosed brace.
TEST(Router, RefusesMalformedPatterns) {
  for (const char* pattern : {"pharmacies/{id}", "/pharmacies/{Id}", "/pharmacies/x{id}",
                              "/pharmacies/{}", "/pharmacies/{id"}) {
    EXPECT_THROW(router_of({pattern}), std::invalid_argument) << pattern;
  }
}

// The backend's own table, added in its order and in the reverse order: each route answers
// its own paths (every parameter filled in), so "/inventory/summary" is never taken for a
// batch id, whichever of the two came first.
TEST(Router, EveryRouteOfTheBackendAnswersItsOwnPathsInEitherOrder) {
  // Constructing the server with default Options builds its full route table, so the table can be
  // inspected without starting a process.
  const BackendServer server(Options{}, ":memory:");
  const std::vector<Route>& table = server.router().routes();
  Router reversed;
  for (auto it = table.rbegin(); it != table.rend(); ++it) {
    // add takes the same method, pattern, gate and handler in reverse order, so a clash that only
    // one order exposed would throw here.
    reversed.add(it->method, it->pattern, it->gate, it->handler);
  }
  const Router* const routers[] = {&server.router(), &reversed};
  for (const Router* router : routers) {
    for (const Route& route : table) {
      std::string path;
      // A concrete path is built from the route's own segments, with "x1" for each parameter. For
      // example, "/pharmacies/{id}/inventory/summary" becomes "/pharmacies/x1/inventory/summary",
      // which must still pick the summary route and not a parameter in the last place.
      for (const Segment& s : route.segments) path += "/" + (s.is_param ? "x1" : s.text);
      const RouteMatch m = router->match(route.method, path);
      ASSERT_NE(m.route, nullptr) << path;
      EXPECT_EQ(m.route->pattern, route.pattern) << route.method << " " << path
                                                 << (router == &reversed ? " (reversed)" : "");
    }
  }
}

// The backend's own table: it loads (no two routes clash) and prints one "METHOD PATTERN"
// line per route, the care files among them.
TEST(Router, TheBackendListsItsRoutes) {
  // ZELNAR_BACKEND_BIN names the built backend binary. It is run with --list-routes, and its
  // standard output is read through a pipe.
  FILE* out = popen((std::string(ZELNAR_BACKEND_BIN) + " --list-routes").c_str(), "r");
  ASSERT_NE(out, nullptr);
  std::string text;
  std::array<char, 4096> buffer{};
  // Reads in 4096-byte chunks until fread returns 0, at end of output or on error.
  for (size_t n; (n = fread(buffer.data(), 1, buffer.size(), out)) > 0;) text.append(buffer.data(), n);
  // pclose yields the child's exit status. A nonzero status, for instance from a clash while
  // loading the table, fails the test with whatever was printed.
  const int status = pclose(out);
  ASSERT_EQ(status, 0) << text;
  std::vector<std::string> lines;
  // The output is split on '\n'. Text after the last newline is not kept as a line.
  for (size_t start = 0, end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
    lines.push_back(text.substr(start, end - start));
  }
  ASSERT_GT(lines.size(), 50u);
  for (const std::string& line : lines) {
    const size_t space = line.find(' ');
    ASSERT_NE(space, std::string::npos) << line;
    const std::string method = line.substr(0, space);
    EXPECT_TRUE(method == "GET" || method == "POST" || method == "PUT" || method == "PATCH" ||
                method == "DELETE")
        << line;
    // After the first space, the pattern must begin with "/".
    EXPECT_EQ(line.substr(space + 1, 1), "/") << line;
  }
  // Each listed route must appear as an exact whole line.
  for (const char* expected : {"GET /pharmacies/{id}/inventory/summary",
                               "POST /salvira/{grant}/visits/{visit}/attachments",
                               "GET /salvira/{grant}/attachments/{attachment}/raw"}) {
    EXPECT_NE(std::find(lines.begin(), lines.end(), expected), lines.end()) << expected;
  }
}

}  // namespace
}  // namespace zelnar::backend
