#include "devbackend/seed.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <vector>

#include "common/time_text.h"
#include "devbackend/auth.h"
#include "devbackend/crypto.h"
#include "devbackend/orders.h"
#include "devbackend/sale_totals.h"
#include "devbackend/seed_catalog.h"
#include "devbackend/stock.h"

namespace zelnar::backend {

namespace {

constexpr long long kDay = 86400;

const DemoAccount kAccounts[] = {
    {"owner", "0712000001", "Amani Mollel"},
    {"pharmacist", "0712000002", "Neema Kweka"},
    {"cashier", "0712000003", "Baraka Mushi"},
};

// splitmix64: small, fast and the same on every platform.
class Random {
 public:
  explicit Random(uint64_t seed) : state_(seed) {}
  uint64_t next() {
    uint64_t z = (state_ += 0x9e3779b97f4a7c15ULL);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
    return z ^ (z >> 31);
  }
  // Whole number in [lo, hi].
  long long range(long long lo, long long hi) {
    return lo + static_cast<long long>(next() % static_cast<uint64_t>(hi - lo + 1));
  }
  bool chance(int percent) { return range(1, 100) <= percent; }
  template <class T>
  const T& pick(const std::vector<T>& items) {
    return items[static_cast<size_t>(range(0, static_cast<long long>(items.size()) - 1))];
  }

 private:
  uint64_t state_;
};

std::string at(long long epoch) {
  return time_from_epoch(static_cast<uint64_t>(epoch));
}

std::string numbered(const char* prefix, long long n, int width = 4) {
  char buf[48];
  std::snprintf(buf, sizeof buf, "%s%0*lld", prefix, width, n);
  return buf;
}

double round_price(double price) {
  return std::max(10.0, std::round(price / 10) * 10);
}

struct PharmacySeed {
  const char* id;
  const char* code;
  const char* name;
  const char* city;
  const char* region;
  const char* address;
  double lat, lng;
  size_t medicines;           // stocks the first N medicines of the catalogue
  size_t extra_batches;       // second batches beyond one per medicine
  int sales_low, sales_high;  // counter sales per day
  int orders;
  int wholesale_customers, retail_customers, invoices, pos_customers, reviews, notifications;
};

const PharmacySeed kPharmacies[] = {
    {kDemoPharmacyDar, "DAR", "Zelnar Demo Pharmacy Kariakoo", "Dar es Salaam", "Dar es Salaam",
     "Msimbazi Street, Kariakoo", -6.8190, 39.2745, 300, 200, 18, 30, 140, 7, 4, 45, 30, 40, 25},
    {kDemoPharmacyArusha, "ARU", "Zelnar Demo Pharmacy Arusha", "Arusha", "Arusha",
     "Sokoine Road, Arusha", -3.3731, 36.6880, 200, 100, 8, 16, 70, 4, 2, 18, 12, 15, 12},
};

struct Batch {
  std::string id;
  std::string medicine_id;
  std::string name;
  long long quantity;   // base units
  std::string expiry;   // date
  double unit_price;    // retail price of the default package; 0 when it has none
  long long pack_size;  // base units in the default package
};

class Seeder {
 public:
  Seeder(db::Connection& conn, long long now)
      : conn_(conn), now_(now), rng_(20261215), stock_(conn) {}

  void run(const std::string& password) {
    medicines_ = demo_medicines(300);
    insert_users(password);
    insert_medicines();
    for (const PharmacySeed& p : kPharmacies) seed_pharmacy(p);
  }

 private:
  void exec(db::Statement& st) {
    st.run();
    st.reset();
  }

  void insert_users(const std::string& password) {
    auto st = conn_.prepare(
        "INSERT INTO users (id, phone, phone_key, full_name, email, password_hash, created_at) "
        "VALUES (?,?,?,?,?,?,?)");
    for (size_t i = 0; i < std::size(kAccounts); ++i) {
      const DemoAccount& a = kAccounts[i];
      user_ids_.push_back(std::string("usr_") + a.role);
      std::string email = std::string(a.role) + "@demo.zelnar.example";
      st.bind(1, user_ids_.back()).bind(2, a.phone).bind(3, phone_key(a.phone));
      st.bind(4, a.full_name).bind(5, email).bind(6, hash_password(password));
      st.bind(7, at(now_ - 400 * kDay));
      exec(st);
    }
  }

  void insert_medicines() {
    auto st = conn_.prepare(
        "INSERT INTO medicines (id, brand_name, generic_name, strength, dosage_form, category, "
        "manufacturer, description, requires_prescription, created_at) VALUES "
        "(?,?,?,?,?,?,?,?,?,?)");
    for (const DemoMedicine& m : medicines_) {
      st.bind(1, m.id).bind(2, m.brand_name).bind(3, m.generic_name).bind(4, m.strength);
      st.bind(5, m.dosage_form).bind(6, m.category).bind(7, m.manufacturer);
      st.bind(8, m.generic_name + " " + m.strength + " " + m.dosage_form);
      st.bind(9, m.requires_prescription ? 1 : 0).bind(10, at(now_ - 400 * kDay));
      exec(st);
    }
  }

  void seed_pharmacy(const PharmacySeed& p) {
    auto st = conn_.prepare(
        "INSERT INTO pharmacies (id, owner_id, name, code, city, region, address, phone, email, "
        "latitude, longitude, created_at) VALUES (?,?,?,?,?,?,?,?,?,?,?,?)");
    st.bind(1, p.id).bind(2, user_ids_[0]).bind(3, p.name).bind(4, p.code).bind(5, p.city);
    st.bind(6, p.region).bind(7, p.address).bind(8, std::string("+255 22 ") + p.code);
    st.bind(9, std::string(p.code) + "@demo.zelnar.example").bind(10, p.lat).bind(11, p.lng);
    st.bind(12, at(now_ - 365 * kDay + (p.id == std::string(kDemoPharmacyDar) ? 0 : 60)));
    exec(st);
    insert_members(p);
    auto batches = insert_stock(p);
    auto pos_customers = insert_pos_customers(p);
    auto credit_accounts = insert_wholesale_customers(p);
    auto order_ids = insert_orders(p);
    insert_sales(p, batches, pos_customers, credit_accounts);
    insert_invoices(p, order_ids);
    insert_reviews(p);
    insert_notifications(p, order_ids);
  }

  void insert_members(const PharmacySeed& p) {
    auto st = conn_.prepare(
        "INSERT INTO memberships (pharmacy_id, user_id, staff_role, joined_at) VALUES (?,?,?,?)");
    const bool main_branch = p.id == std::string(kDemoPharmacyDar);
    for (size_t i = 0; i < user_ids_.size(); ++i) {
      if (i > 0 && !main_branch) continue;  // the staff work at the Dar es Salaam branch
      st.bind(1, p.id).bind(2, user_ids_[i]).bind(3, kAccounts[i].role);
      st.bind(4, at(now_ - (300 - 30 * static_cast<long long>(i)) * kDay));
      exec(st);
    }
  }

  std::vector<Batch> insert_stock(const PharmacySeed& p) {
    auto pack = conn_.prepare(
        "INSERT INTO packages (id, pharmacy_id, medicine_id, pack_name, pack_size, retail_price, "
        "online_price, wholesale_price, is_active, available_retail) VALUES (?,?,?,?,?,?,?,?,?,?)");
    auto batch = conn_.prepare(
        "INSERT INTO inventory (id, pharmacy_id, medicine_id, batch_number, quantity, expiry_date, "
        "buying_price, supplier_name, received_at, is_visible_online) VALUES "
        "(?,?,?,?,0,?,?,?,?,?)");
    static const std::vector<std::string> suppliers = {
        "MSD Tanzania", "Salama Pharmaceuticals", "Laborex Tanzania", "Mansoor Daya Chemicals"};
    std::vector<Batch> batches;
    const size_t total_batches = p.medicines + p.extra_batches;
    for (size_t b = 0; b < total_batches; ++b) {
      const DemoMedicine& m = medicines_[b % p.medicines];
      if (b < p.medicines) {
        // A few medicines are stocked but have no retail price yet.
        const bool priced = (b + 7) % 37 != 0;
        const double unit = round_price(m.unit_price * (p.code == std::string("ARU") ? 1.05 : 1.0));
        const std::string pack_id = std::string("pkg_") + p.code + "_" + m.id;
        const double per_pack = round_price(unit * static_cast<double>(m.unit_size));
        pack.bind(1, pack_id + "_u").bind(2, p.id).bind(3, m.id).bind(4, m.unit_pack);
        pack.bind(5, static_cast<int64_t>(m.unit_size));
        if (priced)
          pack.bind(6, per_pack);
        else
          pack.bind_null(6);
        pack.bind(7, round_price(per_pack * 1.05))
            .bind(8, round_price(per_pack * 0.85))
            .bind(9, 1)
            .bind(10, 1);
        exec(pack);
        pack.bind(1, pack_id + "_b").bind(2, p.id).bind(3, m.id).bind(4, m.bulk_pack);
        pack.bind(5, static_cast<int64_t>(m.bulk_size))
            .bind(6, round_price(unit * m.bulk_size * 0.92));
        pack.bind(7, round_price(unit * m.bulk_size * 0.95));
        pack.bind(8, round_price(unit * m.bulk_size * 0.8)).bind(9, 1).bind(10, priced ? 1 : 0);
        exec(pack);
        unit_prices_[m.id] = priced ? unit : 0;
        pack_prices_[m.id] = priced ? per_pack : 0;
      }
      // Expiry spread: about one batch in ten expired, one in eight within 90 days.
      const long long roll = rng_.range(1, 100);
      const long long days = roll <= 10   ? rng_.range(-120, -1)
                             : roll <= 22 ? rng_.range(1, 90)
                                          : rng_.range(91, 900);
      // As many packs as a batch of single units would hold, so strips sell as long as tablets
      // did.
      Batch bt{std::string("inv_") + p.code + "_" + numbered("", static_cast<long long>(b + 1)),
               m.id,
               m.brand_name,
               rng_.range(60, 600) * m.unit_size,
               at(now_ + days * kDay).substr(0, 10),
               pack_prices_[m.id],
               m.unit_size};
      const long long received = now_ - rng_.range(95, 200) * kDay;
      batch.bind(1, bt.id).bind(2, p.id).bind(3, m.id);
      batch.bind(4, std::string(p.code) + "-" + numbered("B", static_cast<long long>(b + 1), 5));
      batch.bind(5, bt.expiry).bind(6, round_price(unit_prices_[m.id] * 0.65 + 10) / 1.0);
      batch.bind(7, rng_.pick(suppliers)).bind(8, at(received)).bind(9, rng_.chance(90) ? 1 : 0);
      exec(batch);
      stock_.apply(
          {p.id, bt.id, bt.quantity, "receipt", "batch", bt.id, user_ids_[0], at(received)});
      batches.push_back(bt);
    }
    return batches;
  }

  std::vector<std::string> insert_pos_customers(const PharmacySeed& p) {
    static const std::vector<std::string> first = {
        "Juma",     "Fatuma", "Rehema", "Hassan", "Grace",  "Emmanuel", "Zawadi", "Said",
        "Mwanaidi", "Peter",  "Aisha",  "Joseph", "Halima", "Daudi",    "Upendo"};
    static const std::vector<std::string> last = {"Mwakyusa", "Massawe", "Mrema", "Kimaro",
                                                  "Ngowi",    "Shayo",   "Lyimo", "Msuya",
                                                  "Temba",    "Mbwambo"};
    auto st = conn_.prepare(
        "INSERT INTO pos_customers (id, pharmacy_id, type, name, phone, created_at) VALUES "
        "(?,?,?,?,?,?)");
    std::vector<std::string> ids;
    for (int i = 1; i <= p.pos_customers; ++i) {
      ids.push_back(std::string("poscust_") + p.code + numbered("_", i, 3));
      const bool walkin = i % 6 == 0;
      st.bind(1, ids.back()).bind(2, p.id).bind(3, walkin ? "walkin" : "registered");
      st.bind(4, rng_.pick(first) + " " + rng_.pick(last));
      if (walkin)
        st.bind_null(5);
      else
        st.bind(5, "07" + numbered("", rng_.range(10000000, 99999999), 8));
      st.bind(6, at(now_ - rng_.range(100, 300) * kDay));
      exec(st);
    }
    return ids;
  }

  // Returns the retail credit accounts (the counter bills them).
  std::vector<std::string> insert_wholesale_customers(const PharmacySeed& p) {
    static const std::vector<std::string> businesses = {
        "Afya Bora Dispensary", "Tumaini Health Centre",    "Uzima Pharmacy",
        "Neema Clinic",         "Baraka Medical Store",     "Shifa Dispensary",
        "Rafiki Drug Shop",     "Kilimanjaro Care Pharmacy"};
    static const std::vector<std::string> people = {"Mariam Juma", "Omari Hamisi", "Esther Mollel",
                                                    "Ally Mfinanga", "Sophia Urio"};
    auto st = conn_.prepare(
        "INSERT INTO wholesale_customers (id, pharmacy_id, name, phone, customer_type, "
        "business_name, "
        "region, credit_limit, is_suspended, created_at, address) VALUES (?,?,?,?,?,?,?,?,?,?,?)");
    std::vector<std::string> retail;
    const int total = p.wholesale_customers + p.retail_customers;
    for (int i = 0; i < total; ++i) {
      const bool is_retail = i >= p.wholesale_customers;
      const std::string id = std::string("whc_") + p.code + numbered("_", i + 1, 3);
      const std::string name = is_retail ? people[static_cast<size_t>(i) % people.size()]
                                         : businesses[static_cast<size_t>(i) % businesses.size()];
      st.bind(1, id).bind(2, p.id).bind(3, name);
      st.bind(4, "07" + numbered("", rng_.range(10000000, 99999999), 8));
      st.bind(5, is_retail ? "retail" : "wholesale");
      if (is_retail)
        st.bind_null(6);
      else
        st.bind(6, name);
      st.bind(7, p.region).bind(8, is_retail ? 300000.0 : 5000000.0);
      st.bind(9, i == total - 1 ? 1 : 0).bind(10, at(now_ - rng_.range(120, 360) * kDay));
      st.bind(11, p.city);
      exec(st);
      (is_retail ? retail : wholesale_customers_[p.id]).push_back(id);
    }
    if (!retail.empty()) retail.pop_back();  // the last account is suspended
    return retail;
  }

  std::vector<std::string> insert_orders(const PharmacySeed& p) {
    static const std::vector<std::string> names = {
        "Winfrida Swai", "Ibrahim Kombo",  "Lucy Minja",   "Khamis Salum",
        "Agnes Mushi",   "Godfrey Tarimo", "Saida Bakari", "Frank Mallya",
        "Jane Massawe",  "Abdul Rashidi",  "Elia Laizer",  "Tatu Omari"};
    auto order = conn_.prepare(
        "INSERT INTO orders (id, pharmacy_id, order_number, customer_id, customer_name, "
        "customer_phone, "
        "status, delivery_method, delivery_address, subtotal, delivery_fee, total, payment_method, "
        "created_at, updated_at, delivered_at) VALUES (?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?)");
    auto item = conn_.prepare(
        "INSERT INTO order_items (order_id, medicine_id, medicine_name, quantity, unit_price) "
        "VALUES (?,?,?,?,?)");
    const auto& statuses = order_statuses();
    std::vector<std::string> ids;
    for (int i = 0; i < p.orders; ++i) {
      // Every status appears; older orders have mostly finished, recent ones are still moving.
      const long long age = rng_.range(0, 89 * 24) * 3600 + rng_.range(0, 3599);
      std::string status;
      if (i < static_cast<int>(statuses.size())) {
        status = statuses[static_cast<size_t>(i)];
      } else if (age > 5 * kDay) {
        status = rng_.chance(85) ? "delivered"
                                 : (rng_.chance(70) ? "cancelled" : "prescription_rejected");
      } else {
        status = statuses[static_cast<size_t>(
            rng_.range(0, static_cast<long long>(statuses.size()) - 1))];
      }
      const long long created = now_ - std::max<long long>(age, 600);
      const size_t who =
          static_cast<size_t>(rng_.range(0, static_cast<long long>(names.size()) - 1));
      const std::string id = std::string("ord_") + p.code + numbered("_", i + 1, 4);
      double subtotal = 0;
      struct Line {
        const DemoMedicine* m;
        double price;
        long long qty;
      };
      std::vector<Line> lines;
      for (long long l = rng_.range(1, 3); l > 0; --l) {
        const DemoMedicine& m =
            medicines_[static_cast<size_t>(rng_.range(0, static_cast<long long>(p.medicines) - 1))];
        const double price = unit_prices_[m.id] > 0 ? round_price(unit_prices_[m.id] * 1.05) : 1000;
        lines.push_back({&m, price, rng_.range(1, 4)});
        subtotal += price * static_cast<double>(lines.back().qty);
      }
      const bool delivery = rng_.chance(60);
      const double fee = delivery ? 3000.0 : 0.0;
      const long long updated = std::min(now_, created + rng_.range(1, 48) * 3600);
      order.bind(1, id).bind(2, p.id).bind(3,
                                           std::string("ORD-") + p.code + numbered("-", i + 1, 5));
      order.bind(4, "cus_" + numbered("", static_cast<long long>(who + 1), 3)).bind(5, names[who]);
      order.bind(6, "07" + numbered("", 55000000 + static_cast<long long>(who), 8));
      order.bind(7, status).bind(8, delivery ? "delivery" : "pickup");
      if (delivery)
        order.bind(9, std::string(p.city) + ", street " + std::to_string(who + 3));
      else
        order.bind_null(9);
      order.bind(10, subtotal).bind(11, fee).bind(12, subtotal + fee);
      order.bind(13, rng_.chance(70) ? "mobile_money" : "cash");
      order.bind(14, at(created)).bind(15, at(updated));
      if (status == "delivered")
        order.bind(16, at(updated));
      else
        order.bind_null(16);
      exec(order);
      for (const Line& l : lines) {
        item.bind(1, id).bind(2, l.m->id).bind(3, l.m->brand_name);
        item.bind(4, static_cast<int64_t>(l.qty)).bind(5, l.price);
        exec(item);
      }
      ids.push_back(id);
    }
    return ids;
  }

  void insert_sales(const PharmacySeed& p, std::vector<Batch>& batches,
                    const std::vector<std::string>& customers,
                    const std::vector<std::string>& credit_accounts) {
    auto sale = conn_.prepare(
        "INSERT INTO pos_sales (id, pharmacy_id, invoice_number, cashier_id, customer_id, "
        "walk_in_name, "
        "payment_method, payment_reference, billed_to_customer_id, subtotal, discount_percent, "
        "discount_amount, line_discount_amount, total, cash_received, change_given, sold_at) "
        "VALUES (?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?)");
    auto item = conn_.prepare(
        "INSERT INTO pos_sale_items (sale_id, inventory_id, medicine_id, medicine_name, quantity, "
        "unit_price, discount_percent, line_total) VALUES (?,?,?,?,?,?,?,?)");
    const bool main_branch = p.id == std::string(kDemoPharmacyDar);
    long long number = 0;
    for (long long day = 89; day >= 0; --day) {
      const long long day_start = (now_ - day * kDay) - (now_ - day * kDay) % kDay;
      std::vector<long long> times;
      const long long count = rng_.range(p.sales_low, p.sales_high);
      for (long long i = 0; i < count; ++i) {
        const long long t = day_start + 5 * 3600 + rng_.range(0, 13 * 3600);  // 08:00-21:00 EAT
        if (t < now_) times.push_back(t);
      }
      std::sort(times.begin(), times.end());
      for (long long t : times) {
        const std::string when = at(t);
        std::vector<SaleLine> lines;
        std::vector<const Batch*> picked;
        const long long wanted = rng_.range(1, 3);
        for (int tries = 0; tries < 12 && static_cast<long long>(picked.size()) < wanted; ++tries) {
          Batch& b = batches[static_cast<size_t>(
              rng_.range(0, static_cast<long long>(batches.size()) - 1))];
          const long long qty = rng_.range(1, 3);  // packs
          if (b.unit_price <= 0 || b.quantity < qty * b.pack_size || b.expiry < when.substr(0, 10))
            continue;
          if (std::find(picked.begin(), picked.end(), &b) != picked.end()) continue;
          b.quantity -= qty * b.pack_size;
          picked.push_back(&b);
          lines.push_back({b.unit_price, qty, rng_.chance(8) ? 10.0 : 0.0});
        }
        if (picked.empty()) continue;
        const double cart_percent = rng_.chance(5) ? 5.0 : 0.0;
        const SaleTotals totals = compute_sale_totals(lines, cart_percent);
        const long long method_roll = rng_.range(1, 100);
        const std::string method = method_roll <= 68                              ? "cash"
                                   : method_roll <= 95 || credit_accounts.empty() ? "mobile_money"
                                                                                  : "retail_credit";
        const std::string id = std::string("sale_") + p.code + numbered("_", ++number, 6);
        const std::string cashier =
            main_branch ? user_ids_[static_cast<size_t>(rng_.range(0, 2))] : user_ids_[0];
        sale.bind(1, id).bind(2, p.id).bind(
            3, std::string("POS-") + p.code + numbered("-", number, 6));
        sale.bind(4, cashier);
        if (rng_.chance(25))
          sale.bind(5, rng_.pick(customers));
        else
          sale.bind_null(5);
        sale.bind_null(6).bind(7, method);
        if (method == "mobile_money")
          sale.bind(8, "MP" + numbered("", rng_.range(1000000, 9999999), 7));
        else
          sale.bind_null(8);
        if (method == "retail_credit")
          sale.bind(9, rng_.pick(credit_accounts));
        else
          sale.bind_null(9);
        sale.bind(10, totals.subtotal).bind(11, cart_percent).bind(12, totals.discount_amount);
        sale.bind(13, totals.line_discount_amount).bind(14, totals.total);
        if (method == "cash") {
          const double received = std::ceil(totals.total / 1000) * 1000;
          sale.bind(15, received).bind(16, received - totals.total);
        } else {
          sale.bind_null(15).bind_null(16);
        }
        sale.bind(17, when);
        exec(sale);
        for (size_t i = 0; i < picked.size(); ++i) {
          stock_.apply({p.id, picked[i]->id, -lines[i].quantity * picked[i]->pack_size, "sale",
                        "pos_sale", id, cashier, when});
          item.bind(1, id)
              .bind(2, picked[i]->id)
              .bind(3, picked[i]->medicine_id)
              .bind(4, picked[i]->name);
          item.bind(5, static_cast<int64_t>(lines[i].quantity)).bind(6, lines[i].unit_price);
          item.bind(7, lines[i].discount_percent).bind(8, totals.line_totals[i]);
          exec(item);
        }
      }
    }
    set_counter(p.id, "pos_sale", number);
  }

  void insert_invoices(const PharmacySeed& p, const std::vector<std::string>& order_ids) {
    auto inv = conn_.prepare(
        "INSERT INTO wholesale_invoices (id, pharmacy_id, customer_id, invoice_number, order_id, "
        "amount, "
        "issued_at, due_date, created_by) VALUES (?,?,?,?,?,?,?,?,?)");
    auto line = conn_.prepare(
        "INSERT INTO wholesale_invoice_items (invoice_id, medicine_id, description, quantity, "
        "unit_price) "
        "VALUES (?,?,?,?,?)");
    auto pay = conn_.prepare(
        "INSERT INTO wholesale_payments (id, pharmacy_id, invoice_id, customer_id, amount, method, "
        "reference, paid_at, recorded_by) VALUES (?,?,?,?,?,?,?,?,?)");
    static const std::vector<std::string> methods = {"cash", "bank_transfer", "mobile_money",
                                                     "cheque"};
    const auto& customers = wholesale_customers_[p.id];
    long long payments = 0;
    for (int i = 1; i <= p.invoices; ++i) {
      const std::string id = std::string("winv_") + p.code + numbered("_", i, 4);
      const std::string customer = rng_.pick(customers);
      const long long issued = now_ - rng_.range(0, 89 * 24) * 3600 - 1800;
      double amount = 0;
      for (long long l = rng_.range(1, 4); l > 0; --l) {
        const DemoMedicine& m =
            medicines_[static_cast<size_t>(rng_.range(0, static_cast<long long>(p.medicines) - 1))];
        const double price = round_price(std::max(unit_prices_[m.id], 100.0) *
                                         static_cast<double>(std::min(m.bulk_size, 100LL)) * 0.8);
        const long long qty = rng_.range(1, 6);
        amount += price * static_cast<double>(qty);
        line.bind(1, id).bind(2, m.id).bind(
            3, m.brand_name + " " + m.strength + " (" + m.bulk_pack + ")");
        line.bind(4, static_cast<int64_t>(qty)).bind(5, price);
        exec(line);
      }
      inv.bind(1, id)
          .bind(2, p.id)
          .bind(3, customer)
          .bind(4, std::string("INV-") + p.code + numbered("-", i, 6));
      // A few invoices bill an online order; their payments are that order's money.
      if (i % 15 == 0 && !order_ids.empty())
        inv.bind(5, order_ids[static_cast<size_t>(i) % order_ids.size()]);
      else
        inv.bind_null(5);
      inv.bind(6, amount)
          .bind(7, at(issued))
          .bind(8, at(issued + 30 * kDay).substr(0, 10))
          .bind(9, user_ids_[0]);
      exec(inv);
      // Most invoices are paid, in full or in part, in one or two payments.
      const long long roll = rng_.range(1, 100);
      const double paid_share = roll <= 45 ? 1.0 : roll <= 75 ? 0.5 : 0.0;
      const long long parts = paid_share > 0 ? rng_.range(1, 2) : 0;
      for (long long k = 1; k <= parts; ++k) {
        const long long paid_at = std::min(now_ - 60, issued + rng_.range(1, 20) * kDay);
        const std::string method = rng_.chance(10) ? "credit" : rng_.pick(methods);
        pay.bind(1, std::string("wpay_") + p.code + numbered("_", ++payments, 5)).bind(2, p.id);
        pay.bind(3, id)
            .bind(4, customer)
            .bind(5, std::round(amount * paid_share / static_cast<double>(parts)));
        pay.bind(6, method)
            .bind(7, "REF" + numbered("", payments, 6))
            .bind(8, at(paid_at))
            .bind(9, user_ids_[0]);
        exec(pay);
      }
    }
    set_counter(p.id, "wholesale_invoice", p.invoices);
  }

  void insert_reviews(const PharmacySeed& p) {
    static const std::vector<std::string> comments = {"Friendly staff and quick service.",
                                                      "Had everything on my prescription.",
                                                      "Prices are fair.",
                                                      "Waited a bit long at the counter.",
                                                      "Delivery was late.",
                                                      "Very helpful pharmacist.",
                                                      "Clean and well organised.",
                                                      "Out of stock of what I needed."};
    static const std::vector<std::string> reviewers = {"Mussa K.", "Rose T.",      "Yusuf A.",
                                                       "Happy M.", "Catherine L.", "Hamza S."};
    auto st = conn_.prepare(
        "INSERT INTO reviews (id, target_type, target_id, rating, comment, reviewer_name, "
        "created_at) "
        "VALUES (?,?,?,?,?,?,?)");
    for (int i = 1; i <= p.reviews; ++i) {
      const long long roll = rng_.range(1, 100);
      const int rating = roll <= 45 ? 5 : roll <= 70 ? 4 : roll <= 82 ? 3 : roll <= 92 ? 2 : 1;
      st.bind(1, std::string("rev_") + p.code + numbered("_", i, 3))
          .bind(2, "pharmacy")
          .bind(3, p.id);
      st.bind(4, rating).bind(5, rng_.pick(comments)).bind(6, rng_.pick(reviewers));
      st.bind(7, at(now_ - rng_.range(0, 120 * 24) * 3600 - 900));
      exec(st);
    }
  }

  void insert_notifications(const PharmacySeed& p, const std::vector<std::string>& order_ids) {
    struct Kind {
      const char* type;
      const char* title;
      const char* body;
    };
    static const Kind kinds[] = {
        {"new_order", "New online order", "A customer placed an order for pickup."},
        {"order_status", "Order update", "An order is ready for pickup."},
        {"order_delivered", "Order delivered", "The rider delivered an order."},
        {"payment_received", "Payment received", "A wholesale customer paid an invoice."},
        {"stock_low", "Low stock", "Some medicines are running low."},
        {"inventory_expiry", "Batches expiring soon", "Several batches expire within 90 days."},
        {"review_new", "New review", "A customer left a review of your pharmacy."},
        {"prescription_uploaded", "New prescription", "A prescription is waiting for review."},
        {"medicine_request", "New item request",
         "A customer asked for a medicine you do not stock."},
        {"quobin_request", "Quobin request", "A pharmacy asked you for a quote."},
        {"announcement", "Welcome to Zelnar", "Your pharmacy is set up and ready."},
    };
    auto st = conn_.prepare(
        "INSERT INTO notifications (id, pharmacy_id, type, title, body, payload_json, created_at) "
        "VALUES (?,?,?,?,?,?,?)");
    auto read = conn_.prepare(
        "INSERT INTO notification_reads (notification_id, user_id, read_at) VALUES (?,?,?)");
    for (int i = 1; i <= p.notifications; ++i) {
      const Kind& k = kinds[static_cast<size_t>(i - 1) % std::size(kinds)];
      const std::string id = std::string("ntf_") + p.code + numbered("_", i, 3);
      const long long created = now_ - static_cast<long long>(p.notifications - i) * 7 * 3600 - 300;
      std::string payload = "{}";
      if (std::string(k.type).find("order") != std::string::npos && !order_ids.empty()) {
        payload = "{\"order_id\":\"" + order_ids[static_cast<size_t>(i) % order_ids.size()] + "\"}";
      }
      st.bind(1, id)
          .bind(2, p.id)
          .bind(3, k.type)
          .bind(4, k.title)
          .bind(5, k.body)
          .bind(6, payload);
      st.bind(7, at(created));
      exec(st);
      // The owner has read the older half of the feed.
      if (i <= p.notifications / 2) {
        read.bind(1, id).bind(2, user_ids_[0]).bind(3, at(created + 3600));
        exec(read);
      }
    }
  }

  void set_counter(const std::string& pharmacy_id, const char* name, long long value) {
    auto st = conn_.prepare("INSERT INTO counters (pharmacy_id, name, value) VALUES (?,?,?)");
    st.bind(1, pharmacy_id).bind(2, name).bind(3, static_cast<int64_t>(value));
    st.run();
  }

  db::Connection& conn_;
  long long now_;
  Random rng_;
  StockService stock_;
  std::vector<DemoMedicine> medicines_;
  std::vector<std::string> user_ids_;
  std::map<std::string, double> unit_prices_;  // per base unit
  std::map<std::string, double> pack_prices_;  // per default retail package
  std::map<std::string, std::vector<std::string>> wholesale_customers_;
};

}  // namespace

const DemoAccount* demo_accounts(size_t* count) {
  *count = std::size(kAccounts);
  return kAccounts;
}

void seed_demo_data(db::Connection& conn, const std::string& password, long long now) {
  db::Transaction tx(conn);
  Seeder(conn, now).run(password);
  tx.commit();
}

}  // namespace zelnar::backend
