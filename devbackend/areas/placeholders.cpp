// Reads of areas whose screens come later: each answers an honest empty value of the shape
// the pages expect, so a full pull of the pharmacy never fails on them.
#include "devbackend/areas/areas.h"
#include "devbackend/periods.h"
#include "devbackend/text_helpers.h"

namespace zelnar::backend {

namespace {

void register_routes(Router& r) {
  const char* const member_lists[] = {"/pharmacies/{id}/my-suppliers",
                                      "/pharmacies/{id}/wholesale-orders",
                                      "/pharmacies/{id}/transfer",
                                      "/pharmacies/{id}/stocktake",
                                      "/pharmacies/{id}/expenses",
                                      "/pharmacies/{id}/catalogue-copies",
                                      "/pharmacies/{id}/customers/history",
                                      "/pharmacies/{id}/medicine-requests",
                                      "/pharmacies/{id}/supplier-complaints",
                                      "/pharmacies/{id}/reports/cash-reports",
                                      "/pharmacies/{id}/reports/cohort-retention",
                                      "/pharmacies/{id}/quobin/inbox"};
  for (const char* path : member_lists) r.get(path, Gate::member(), empty_page);
  for (const char* path : {"/companies", "/supplier-directory"}) {
    r.get(path, Gate::signed_in(), empty_page);
  }
  r.get("/storefront/platform-assets", Gate::signed_in(), [](Context&) {
    // The regulator's mark that verified medicines carry.
    return ok({{"banners", Json::array()},
               {"categories", Json::array()},
               {"tmda_icon_url", "images/tmda-mark.svg"}});
  });
  r.get("/pharmacies/{id}/deal-room/status", Gate::member(), [](Context&) {
    return ok({{"enabled", false}, {"open_deals", 0}});
  });
  r.get("/pharmacies/{id}/reports/performance-score", Gate::member(), [](Context& c) {
    const Window w = window_from_query(c);
    return ok({{"period", w.period}, {"score", nullptr}, {"components", Json::array()}});
  });
  // Push delivery is not part of the development backend: the registration is accepted and
  // nothing is sent.
  r.post("/notifications/device-token", Gate::signed_in(), [](Context& c) {
    body_text(c.body, "token");
    return no_content();
  });
}

}  // namespace

Area placeholders_area() {
  return {"placeholders", nullptr, nullptr, nullptr, register_routes};
}

}  // namespace zelnar::backend
