// The demo notes of a pharmacy: the deliveries of its demo period, most posted and some only
// verified, and at the end the work still open: a half-checked note with a short line, a
// transfer's follow-up note whose stock the transfer already brought, and today's delivery.
// The earlier notes record the seeded batches' receipts (the catalogue's seed already put
// their stock in), so they move no stock themselves. Two drafts wait on the receiving form.
//
// The area draws from its own random sequence, so the areas after it seed what they did
// before it existed.
#include <map>

#include "devbackend/areas/receiving.h"
#include "devbackend/demo_seed.h"

namespace zelnar::backend::receiving {

namespace {

struct StockedBatch {
  std::string id, medicine_id, number, expiry, label;
  double buying_price = 0;
  const DemoMedicine* medicine = nullptr;
};

// Names for the received-by field: history notes pick one at random, a pending note with ticked
// lines uses the first, and the first draft uses the second.
const char* const kStorekeepers[] = {"Juma Hassan", "Rehema Salim", "Athumani Kisanga"};

// Reads the pharmacy's batches and active suppliers once in the constructor, then run() writes
// notes, lines, purchase rows, year counters and drafts in that order. The three insert statements
// are prepared once and reset after each use, and every choice draws from rng_ in a fixed order.
class NoteSeeder {
 public:
  // The seed adds the pharmacy's medicine count to a fixed constant, so each pharmacy gets its own
  // repeatable sequence and draws here never shift the draws of other areas.
  NoteSeeder(DemoSeed& s, const DemoPharmacy& p)
      : s_(s),
        p_(p),
        rng_(0x67726e5eedULL + p.medicines),
        note_(s.conn.prepare(
            "INSERT INTO grn (id, pharmacy_id, grn_number, status, supplier_id, invoice_number, "
            "received_date, received_by_name, entered_by, verified_by, verified_at, transfer_id, "
            "stock_credited_at, created_at) VALUES (?,?,?,?,?,?,?,?,?,?,?,?,?,?)")),
        line_(s.conn.prepare(
            "INSERT INTO grn_items (id, grn_id, position, medicine_id, medicine_name, "
            "quantity_ordered, quantity_received, unit_cost, batch_number, expiry_date, "
            "storage_location, pack_name, pack_size, retail_price, ws_pack_name, ws_pack_size, "
            "wholesale_price, is_checked, inventory_id) "
            "VALUES (?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?)")),
        purchase_(s.conn.prepare(
            "INSERT INTO purchase_history (pharmacy_id, inventory_id, medicine_id, grn_id, "
            "grn_number, received_date, quantity, unit_cost, created_at) "
            "VALUES (?,?,?,?,?,?,?,?,?)")) {
    std::map<std::string, const DemoMedicine*> medicines;
    for (const DemoMedicine& m : s.medicines) medicines[m.id] = &m;
    // Ordering by rowid keeps batches in insertion order, so the fixed indices used by the
    // transfer note and the drafts pick the same batches on every run. The COALESCEs turn nulls
    // into empty text or 0.
    auto st = s.conn.prepare(
        "SELECT i.id, i.medicine_id, i.batch_number, COALESCE(i.expiry_date, ''), "
        "COALESCE(i.buying_price, 0), m.brand_name, COALESCE(m.strength, ''), "
        "COALESCE(m.generic_name, ''), COALESCE(m.dosage_form, '') "
        "FROM inventory i JOIN medicines m ON m.id = i.medicine_id WHERE i.pharmacy_id = ? "
        "ORDER BY i.rowid");
    st.bind(1, p.id);
    while (st.step()) {
      // The empty braces leave the label empty; it is built on the next line. The medicine pointer
      // comes from the map above and is null for an id the seed does not know.
      StockedBatch b{st.text(0), st.text(1), st.text(2),           st.text(3),
                     {},         st.real(4), medicines[st.text(1)]};
      b.label = st.text(5) + " " + st.text(6) + " — " + st.text(7) + " · " + st.text(8);
      batches_.push_back(b);
      // Collects every batch number per medicine, so next_batch_label gives pending notes and
      // drafts a label no batch of that medicine already uses.
      used_labels_[b.medicine_id].push_back(b.number);
    }
    auto sup = s.conn.prepare(
        "SELECT id FROM suppliers WHERE pharmacy_id = ? AND is_active = 1 ORDER BY id");
    sup.bind(1, p.id);
    while (sup.step()) suppliers_.push_back(sup.text(0));
  }

  void run() {
    // Gives at least 12 notes, more for large catalogues: 300 medicines give 25 notes, while 100
    // give max(12, 8) = 12.
    const int count = std::max(12, static_cast<int>(p_.medicines / 12));
    const int open = 3;  // the last three are still pending
    for (int k = 0; k < count; ++k) {
      const bool pending = k >= count - open;
      // Pending notes fall on the last days: count-3 is two days ago, count-2 yesterday and
      // count-1 today. History notes spread back from days-1: with days 90 and count 12, k=0 gives
      // 89 and k=8 gives 89 - 86*8/9 = 89 - 76 = 13, so they always precede the open work.
      const long long days_ago =
          pending ? count - 1 - k : p_.days - 1 - (p_.days - 4) * k / (count - open);
      // Moves each note a random 1 to 8 hours back, so notes do not share a time of day.
      const long long at = s_.now - days_ago * kDay - rng_.range(1, 8) * 3600;
      if (!pending) {
        // Some history notes stay only verified: with count 12 these are k=3 (k%7==3) and k=8 (the
        // last history note); all others are posted.
        history_note(at, k % 7 == 3 || k == count - open - 1);
      } else if (k == count - 3) {
        open_note(at, 5, 2, true);
      } else if (k == count - 2) {
        transfer_note(at);
      } else {
        open_note(at, 4, 0, false);
      }
    }
    // counters_ holds the last number given in each year, saved under the counter name grn_<year>.
    for (const auto& [year, value] : counters_) {
      set_counter(s_.conn, p_.id, ("grn_" + year).c_str(), value);
    }
    drafts();
  }

 private:
  struct Note {
    std::string id, number, date, at;
  };

  // Inserts the note header and returns what its lines need. Note numbers run per year of `when`,
  // so the first note of a year gets number 1 in it. The id instead counts every note of the
  // pharmacy.
  Note begin_note(long long at, const char* status, bool with_supplier,
                  const std::optional<std::string>& received_by, bool verified,
                  const std::optional<std::string>& transfer) {
    const std::string when = demo_time(at);
    const std::string year = when.substr(0, 4);
    Note n{std::string("grn_") + p_.code + numbered("_", ++notes_, 4),
           "GRN-" + year + numbered("-", ++counters_[year], 4), when.substr(0, 10), when};
    // entered_by alternates between the first two seed users: an odd note count picks user_ids[1],
    // an even count picks user_ids[0]. The same user verifies.
    const std::string& user = s_.user_ids[static_cast<size_t>(notes_ % 2)];
    note_.bind(1, n.id).bind(2, p_.id).bind(3, n.number).bind(4, status);
    if (with_supplier) {
      note_.bind(5, rng_.pick(suppliers_));
      note_.bind(6, (rng_.chance(70) ? "INV-" : "DN-") + numbered("", rng_.range(10000, 99999), 5));
    } else {
      // Only the transfer follow-up has no supplier, so both its supplier and invoice columns are
      // null.
      note_.bind_null(5).bind_null(6);
    }
    note_.bind(7, n.date).bind(8, received_by).bind(9, user);
    if (verified) {
      // Verification comes a random 1 to 5 hours after receipt.
      note_.bind(10, user).bind(11, demo_time(at + rng_.range(1, 5) * 3600));
    } else {
      note_.bind_null(10).bind_null(11);
    }
    note_.bind(12, transfer);
    // Only a transfer note has stock_credited_at set, which is what makes stock_in skip adding its
    // quantities again.
    note_.bind(13, transfer ? std::optional<std::string>(when) : std::nullopt);
    note_.bind(14, when);
    run_and_reset(note_);
    return n;
  }

  // A uniform pick over all batches. The bounds are inclusive, so size-1 is the last index, and
  // there must be at least one batch.
  const StockedBatch& any_batch() {
    return batches_[static_cast<size_t>(
        rng_.range(0, static_cast<long long>(batches_.size()) - 1))];
  }

  // One line; `batch` names the stock it went into (verified notes) or null.
  void add_line(const Note& n, int position, const StockedBatch& b, const std::string& number,
                const std::string& expiry, long long received, long long ordered, bool checked,
                bool stocked) {
    const DemoMedicine& m = *b.medicine;
    const double unit = s_.unit_prices[m.id];
    line_.bind(1, n.id + numbered("_l", position, 2)).bind(2, n.id).bind(3, position);
    line_.bind(4, b.medicine_id).bind(5, b.label);
    line_.bind(6, static_cast<int64_t>(ordered)).bind(7, static_cast<int64_t>(received));
    // The cost is the batch's buying price when positive, otherwise 65% of the seeded unit price
    // rounded; for example, a unit price of 200 gives round_price(130).
    line_.bind(8, b.buying_price > 0 ? b.buying_price : round_price(unit * 0.65));
    line_.bind(9, number).bind(10, expiry);
    line_.bind(11, rng_.chance(75) ? "In-store" : "Godown");
    line_.bind(12, m.unit_pack).bind(13, static_cast<int64_t>(m.unit_size));
    if (s_.pack_prices[m.id] > 0)
      line_.bind(14, s_.pack_prices[m.id]);
    else
      line_.bind_null(14);
    line_.bind(15, m.bulk_pack).bind(16, static_cast<int64_t>(m.bulk_size));
    // The bulk price is 80% of bulk_size units at the unit price, with the unit price floored at
    // 10: a unit price of 5 with bulk_size 100 gives 10*100*0.8 = 800.
    line_.bind(17, round_price(std::max(unit, 10.0) * static_cast<double>(m.bulk_size) * 0.8));
    line_.bind(18, checked ? 1 : 0);
    line_.bind(19, stocked ? std::optional<std::string>(b.id) : std::nullopt);
    run_and_reset(line_);
    // Unstocked (pending) lines keep a null inventory_id and get no purchase row; stock_in
    // supplies both when the note is verified.
    if (!stocked) return;
    purchase_.bind(1, p_.id).bind(2, b.id).bind(3, b.medicine_id).bind(4, n.id).bind(5, n.number);
    purchase_.bind(6, n.date).bind(7, static_cast<int64_t>(received));
    purchase_.bind(8, b.buying_price).bind(9, n.at);
    run_and_reset(purchase_);
  }

  long long received_units(const StockedBatch& b) {
    // Always whole packs: 2 to 30 packs of unit_size base units, so a pack of 10 gives 20 to 300.
    return rng_.range(2, 30) * b.medicine->unit_size;
  }

  // Records the receipt of batches the catalogue seed already stocked. Each line reuses the
  // batch's number and expiry and is both ticked and linked, so only purchase history rows are
  // added, not stock.
  void history_note(long long at, bool only_verified) {
    const std::optional<std::string> by =
        rng_.chance(80) ? std::optional<std::string>(rng_.pick(storekeepers())) : std::nullopt;
    const Note n = begin_note(at, only_verified ? "verified" : "posted", true, by, true, {});
    const long long lines = rng_.range(3, 8);
    for (int i = 0; i < lines; ++i) {
      const StockedBatch& b = any_batch();
      const long long received = received_units(b);
      // One line in ten was ordered five packs more than arrived, leaving a recorded shortfall.
      const long long ordered = rng_.chance(10) ? received + b.medicine->unit_size * 5 : received;
      add_line(n, i, b, b.number, b.expiry, received, ordered, true, true);
    }
  }

  // A delivery still being checked: new batches labelled as the form suggests, `checked`
  // lines ticked, and, when `short_line`, one line that came short of its order.
  void open_note(long long at, int lines, int checked, bool short_line) {
    // A received-by name is set only when someone has started ticking lines.
    const Note n = begin_note(
        at, "pending", true,
        checked > 0 ? std::optional<std::string>(storekeepers()[0]) : std::nullopt, false, {});
    for (int i = 0; i < lines; ++i) {
      const StockedBatch& b = any_batch();
      auto& used = used_labels_[b.medicine_id];
      const std::string number = next_batch_label(used);
      // Recording the new label right away means a second line for the same medicine gets the
      // following label rather than a duplicate.
      used.push_back(number);
      const long long received = received_units(b);
      const long long ordered =
          short_line && i == 1 ? received + 4 * b.medicine->unit_size : received;
      // New batches expire 200 to 700 days after now.
      add_line(n, i, b, number, demo_time(s_.now + rng_.range(200, 700) * kDay).substr(0, 10),
               received, ordered, i < checked, false);
    }
  }

  // The follow-up of a transfer from the other branch: the transfer already put the goods
  // into these batches; the note brings their cost and prices once verified.
  void transfer_note(long long at) {
    // Each pharmacy has one transfer id, with the fixed suffix 0001. Passing it both sets
    // transfer_id and marks the stock as already credited.
    const Note n = begin_note(at, "pending", false, std::nullopt, false,
                              std::string("trf_") + p_.code + "_0001");
    for (int i = 0; i < 3; ++i) {
      // Takes the fixed batch indices 3, 10 and 17, wrapped by the batch count, so the transfer
      // always names the same batches.
      const StockedBatch& b = batches_[static_cast<size_t>(i * 7 + 3) % batches_.size()];
      // Keeps the batch's expiry unless it is empty or already past (YYYY-MM-DD strings compare in
      // date order); otherwise the expiry is set 400 days ahead.
      const std::string expiry = b.expiry.empty() || b.expiry < demo_time(s_.now).substr(0, 10)
                                     ? demo_time(s_.now + 400 * kDay).substr(0, 10)
                                     : b.expiry;
      // Ordered is 0 and the line is neither ticked nor linked; the quantity is informational
      // since the transfer already moved the stock.
      add_line(n, i, b, b.number, expiry, received_units(b), 0, false, false);
    }
  }

  void drafts() {
    auto st = s_.conn.prepare(
        "INSERT INTO grn_drafts (id, pharmacy_id, payload, created_by, created_at, updated_at) "
        "VALUES (?,?,?,?,?,?)");
    // Builds a line the way the receiving form saves it, with quantities and cost held as strings.
    // Its batch label is suggested but not added to used_labels_.
    auto line = [&](const StockedBatch& b, const char* received, const char* cost) {
      return Json{{"medicineId", b.medicine_id},
                  {"inventoryId", b.id},
                  {"itemLabel", b.label},
                  {"strength", b.medicine->strength},
                  {"existing", true},
                  {"image", nullptr},
                  {"batch", next_batch_label(used_labels_[b.medicine_id])},
                  {"ordered", received},
                  {"received", received},
                  {"cost", cost},
                  {"expiry", ""},
                  {"pricing", {{"location", "In-store"}, {"pricingOpen", false}}}};
    };
    // One filled-in draft and one barely started, whose single line has empty quantity and cost.
    // Together they need at least one supplier and ten batches.
    const Json payloads[] = {
        {{"v", 1},
         {"supplier", suppliers_[0]},
         {"supplierLabel", "MSD Tanzania"},
         {"invoiceRef", "INV-88231"},
         {"receivedDate", demo_time(s_.now).substr(0, 10)},
         {"receivedBy", storekeepers()[1]},
         {"notes", "Two cartons still at the gate"},
         {"lines", {line(batches_[1], "40", "350"), line(batches_[5], "12", "1200")}}},
        {{"v", 1},
         {"supplier", ""},
         {"supplierLabel", ""},
         {"invoiceRef", ""},
         {"receivedDate", demo_time(s_.now - 2 * kDay).substr(0, 10)},
         {"receivedBy", ""},
         {"notes", ""},
         {"lines", {line(batches_[9], "", "")}}},
    };
    // The first draft was saved 3 hours ago and the second 2 days and 3 hours ago.
    long long age = 3 * 3600;
    int k = 0;
    // Taken by value so the fields added below go into a copy and the array stays untouched.
    for (Json payload : payloads) {
      const std::string id = std::string("grnd_") + p_.code + numbered("_", ++k, 2);
      const long long saved = s_.now - age;
      // savedAt is in milliseconds, while saved is in seconds.
      payload["savedAt"] = saved * 1000;
      payload["serverId"] = id;
      st.bind(1, id).bind(2, p_.id).bind(3, payload.dump()).bind(4, s_.user_ids[1]);
      st.bind(5, demo_time(saved)).bind(6, demo_time(saved));
      run_and_reset(st);
      age += 2 * kDay;
    }
  }

  // Built once from kStorekeepers so rng_.pick can take a vector.
  static const std::vector<std::string>& storekeepers() {
    static const std::vector<std::string> names(std::begin(kStorekeepers), std::end(kStorekeepers));
    return names;
  }

  DemoSeed& s_;
  const DemoPharmacy& p_;
  Random rng_;
  db::Statement note_, line_, purchase_;
  std::vector<StockedBatch> batches_;
  std::vector<std::string> suppliers_;
  std::map<std::string, std::vector<std::string>> used_labels_;
  // The last note number given per year, kept as begin_note numbers each note.
  std::map<std::string, long long> counters_;
  // Counts every note of this pharmacy; used for the note ids and to alternate between users.
  long long notes_ = 0;
};

}  // namespace

void seed_notes(DemoSeed& s, const DemoPharmacy& p) {
  NoteSeeder(s, p).run();
}

}  // namespace zelnar::backend::receiving
