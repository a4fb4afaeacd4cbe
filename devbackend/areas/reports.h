#pragma once
// The figures the dashboard and the report reads show. Revenue has one definition here:
// revenue-eligible online orders (neither pending nor cancelled) by creation time, counter
// sales by sale time, and payments on wholesale invoices that have no online order behind
// them by payment time, except payments by method "credit".
#include "devbackend/api.h"
#include "devbackend/periods.h"

namespace zelnar::backend {

struct DashboardFigures {
  double revenue = 0;
  double pos_revenue = 0;
  double online_revenue = 0;
  double wholesale_collected = 0;
  long long order_count = 0;
  long long customer_count = 0;
  long long pos_count = 0;
  double credit_issued = 0;
};

DashboardFigures dashboard_figures(db::Connection& conn, const std::string& pharmacy_id,
                                   const Window& window);

}  // namespace zelnar::backend
