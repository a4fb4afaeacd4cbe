// Verifying a note puts its delivery into stock: per line one batch, found by medicine and
// batch number or created, topped up through the stock service; the medicine's packs take the
// line's prices; the purchase is remembered for the batch's history.
#include <optional>

#include "devbackend/areas/catalog.h"
#include "devbackend/areas/receiving.h"
#include "devbackend/crypto.h"
#include "devbackend/stock.h"

namespace zelnar::backend::receiving {

namespace {

// Any non-positive number or non-number counts as absent, so a price of 0 is never written and
// leaves the stored one.
std::optional<double> positive(const Json& value) {
  if (!value.is_number() || value.get<double>() <= 0) return std::nullopt;
  return value.get<double>();
}

// Only JSON strings yield a value; null, numbers and the rest give nullopt.
std::optional<std::string> text(const Json& value) {
  if (!value.is_string()) return std::nullopt;
  return value.get<std::string>();
}

// Only integral JSON numbers count, so 12.5 or "12" yield nullopt.
std::optional<long long> whole(const Json& value) {
  if (!value.is_number_integer()) return std::nullopt;
  return value.get<long long>();
}

// Unlike positive(), this accepts 0 and negative numbers.
std::optional<double> number(const Json& value) {
  if (!value.is_number()) return std::nullopt;
  return value.get<double>();
}

void bind_opt(db::Statement& st, int index, const std::optional<long long>& value) {
  if (value)
    st.bind(index, static_cast<int64_t>(*value));
  else
    st.bind_null(index);
}

// Every statement of the stock-in, prepared once and reused for each line.
class StockIn {
 public:
  // Keeps `note` by reference, so the note must outlive this object. Every statement is prepared
  // here once and is reset before each reuse.
  StockIn(db::Connection& conn, std::string pharmacy_id, const Json& note, std::string actor,
          std::string at)
      : conn_(conn),
        pid_(std::move(pharmacy_id)),
        note_(note),
        actor_(std::move(actor)),
        at_(std::move(at)),
        stock_(conn),
        find_batch_(
            conn.prepare("SELECT id FROM inventory WHERE pharmacy_id = ? AND medicine_id = ? "
                         "AND batch_number = ? ORDER BY rowid LIMIT 1")),
        insert_batch_(conn.prepare(
            "INSERT INTO inventory (id, pharmacy_id, medicine_id, batch_number, quantity, "
            "received_at) VALUES (?,?,?,?,0,?)")),
        update_batch_(conn.prepare(
            "UPDATE inventory SET buying_price = COALESCE(?1, buying_price), "
            "expiry_date = COALESCE(?2, expiry_date), "
            "clearance_discount_percent = COALESCE(?3, clearance_discount_percent), "
            "storage_location = ?4, supplier_name = COALESCE(?5, supplier_name), is_active = 1 "
            "WHERE id = ?6")),
        find_pack_(conn.prepare(
            "SELECT id, pack_name FROM packages WHERE pharmacy_id = ? AND medicine_id = ? "
            "AND pack_name = ? COLLATE NOCASE AND pack_size = ? ORDER BY rowid LIMIT 1")),
        find_pack_by_size_(conn.prepare(
            "SELECT id, pack_name FROM packages WHERE pharmacy_id = ? AND medicine_id = ? "
            "AND pack_size = ? "
            "ORDER BY available_retail DESC, rowid LIMIT 1")),
        insert_pack_(conn.prepare(
            "INSERT INTO packages (id, pharmacy_id, medicine_id, pack_name, pack_size, "
            "available_retail, available_online, available_wholesale) VALUES (?,?,?,?,?,?,?,0)")),
        old_retail_(conn.prepare("SELECT retail_price FROM packages WHERE id = ?")),
        set_retail_(conn.prepare(
            "UPDATE packages SET retail_price = ?, available_retail = 1, is_active = 1 "
            "WHERE id = ?")),
        set_online_(conn.prepare(
            "UPDATE packages SET online_price = COALESCE(?1, online_price), "
            "online_pack_name = ?2, online_pack_size = ?3, "
            "online_min_qty = COALESCE(?4, online_min_qty), "
            "online_discount_percent = COALESCE(?5, online_discount_percent) WHERE id = ?6")),
        set_wholesale_(conn.prepare(
            "UPDATE packages SET wholesale_price = COALESCE(?1, wholesale_price), "
            "discount_percent = COALESCE(?2, discount_percent), available_wholesale = 1, "
            "is_active = 1 WHERE id = ?3")),
        purchase_(conn.prepare(
            "INSERT INTO purchase_history (pharmacy_id, inventory_id, medicine_id, grn_id, "
            "grn_number, received_date, quantity, unit_cost, created_at) "
            "VALUES (?,?,?,?,?,?,?,?,?)")),
        set_line_(conn.prepare("UPDATE grn_items SET inventory_id = ? WHERE id = ?")) {}

  // The batch is resolved first so the stock movement, purchase row and line link all point at a
  // row that exists. Before this is called, medicine_id, batch_number and id must be strings and
  // quantity_received an integer, or get() throws.
  void line(const Json& line) {
    const std::string medicine = line["medicine_id"];
    const std::string batch = batch_for(line, medicine);
    // A transfer's follow-up note whose stock the accepted transfer already credited brings
    // prices, packs and place only; adding its quantity again would count the goods twice.
    if (note_["stock_credited_at"].is_null()) {
      // Adds quantity_received base units to the batch as a receipt movement tagged with the
      // grn_item id.
      stock_.apply({pid_, batch, line["quantity_received"].get<long long>(), "receipt", "grn_item",
                    line["id"].get<std::string>(), actor_, at_});
    }
    packs_for(line, medicine);
    purchase_.reset();
    purchase_.bind(1, pid_)
        .bind(2, batch)
        .bind(3, medicine)
        .bind(4, note_["id"].get<std::string>());
    purchase_.bind(5, note_["grn_number"].get<std::string>());
    purchase_.bind(6, note_["received_date"].get<std::string>());
    // The unit cost is bound as null when the line's cost is not a number.
    purchase_.bind(7, line["quantity_received"].get<int64_t>()).bind(8, number(line["unit_cost"]));
    purchase_.bind(9, at_);
    purchase_.run();
    set_line_.reset();
    // Links the note's line to the batch it went into.
    set_line_.bind(1, batch).bind(2, line["id"].get<std::string>());
    set_line_.run();
  }

 private:
  // The batch of this medicine with the line's batch number, created empty when there is
  // none (its stock arrives through the movement log), and given the line's cost, expiry,
  // clearance discount and place.
  std::string batch_for(const Json& line, const std::string& medicine) {
    // When several batches share the number, the earliest by rowid is used.
    const std::string label = line["batch_number"];
    find_batch_.reset();
    find_batch_.bind(1, pid_).bind(2, medicine).bind(3, label);
    std::string id;
    if (find_batch_.step()) {
      id = find_batch_.text(0);
    } else {
      // A new batch starts at quantity 0; its quantity comes only from the stock service's apply
      // call in line().
      id = new_id("inv");
      insert_batch_.reset();
      insert_batch_.bind(1, id).bind(2, pid_).bind(3, medicine).bind(4, label).bind(5, at_);
      insert_batch_.run();
    }
    // Reset after the read so the statement holds no open result while the batch is updated.
    find_batch_.reset();
    update_batch_.reset();
    // The COALESCEs keep stored cost, expiry, discount and supplier when the line leaves them
    // absent. The storage location is always overwritten, defaulting to In-store, and is_active =
    // 1 revives an inactive batch.
    update_batch_.bind(1, number(line["unit_cost"]));
    update_batch_.bind(2, text(line["expiry_date"]));
    update_batch_.bind(3, number(line["discount_percent"]));
    update_batch_.bind(4, text(line["storage_location"]).value_or("In-store"));
    update_batch_.bind(5, text(note_["supplier_name"])).bind(6, id);
    update_batch_.run();
    return id;
  }

  // The pack of this name and size, or of this size when the line names none; created when
  // missing ("Unit" or "Pack of N" when unnamed).
  struct Pack {
    std::string id;
    std::string name;
  };

  Pack pack(const std::string& medicine, const std::optional<std::string>& name, long long size,
            bool retail) {
    // With a name, the match is case-insensitive on name and exact on size. Without one, the match
    // is on size alone, preferring a retail pack and then the earliest row.
    db::Statement& find = name ? find_pack_ : find_pack_by_size_;
    find.reset();
    find.bind(1, pid_).bind(2, medicine);
    if (name) {
      find.bind(3, *name).bind(4, static_cast<int64_t>(size));
    } else {
      find.bind(3, static_cast<int64_t>(size));
    }
    if (find.step()) {
      // Returns the stored name, so an existing pack keeps its own spelling.
      Pack found{find.text(0), find.text(1)};
      find.reset();
      return found;
    }
    find.reset();
    const Pack made{new_id("pkg"),
                    name.value_or(size == 1 ? "Unit" : "Pack of " + std::to_string(size))};
    insert_pack_.reset();
    insert_pack_.bind(1, made.id).bind(2, pid_).bind(3, medicine).bind(4, made.name);
    // A retail pack is created available both at the counter and online; wholesale availability
    // always starts at 0 and is set by wholesale_on.
    insert_pack_.bind(5, static_cast<int64_t>(size))
        .bind(6, retail ? 1 : 0)
        .bind(7, retail ? 1 : 0);
    insert_pack_.run();
    return made;
  }

  // The retail pack takes the counter and online prices (blank online values are the
  // counter's); the wholesale price goes on its own pack when the line names one whole
  // (name and size), else on the retail pack: one pack sold at two prices.
  void packs_for(const Json& line, const std::string& medicine) {
    const auto retail_price = positive(line["retail_price"]);
    const auto online_price = positive(line["online_price"]);
    const auto wholesale_price = positive(line["wholesale_price"]);
    const auto ws_name = text(line["ws_pack_name"]);
    const auto ws_size = whole(line["ws_pack_size"]);
    const bool own_ws_pack = ws_name && ws_size;
    // Leaves early when nothing belongs on a retail pack: no counter price, no online price, and
    // wholesale is absent or has its own pack. In that branch a wholesale price implies
    // own_ws_pack, so *ws_size holds a value.
    if (!retail_price && !online_price && !(wholesale_price && !own_ws_pack)) {
      if (wholesale_price) wholesale_on(pack(medicine, ws_name, *ws_size, false).id, line);
      return;
    }
    const auto name = text(line["pack_name"]);
    // A line without an integral pack size is treated as single units.
    const long long size = whole(line["pack_size"]).value_or(1);
    const Pack retail_pack = pack(medicine, name, size, true);
    const std::string& retail = retail_pack.id;
    if (retail_price) {
      old_retail_.reset();
      old_retail_.bind(1, retail);
      std::optional<double> old;
      // Reads the old price before it is overwritten so note_retail_price gets both old and new
      // values; old stays empty when there was no price.
      if (old_retail_.step() && !old_retail_.is_null(0)) old = old_retail_.real(0);
      old_retail_.reset();
      set_retail_.reset();
      set_retail_.bind(1, *retail_price).bind(2, retail);
      set_retail_.run();
      note_retail_price(conn_, retail, old, retail_price, at_);
    }
    set_online_.reset();
    // The online price falls back to the retail price; when both are absent, COALESCE keeps the
    // stored one. The online pack name and size are always overwritten, defaulting to the retail
    // pack's.
    set_online_.bind(1, online_price ? online_price : retail_price);
    set_online_.bind(2, text(line["online_pack_name"]).value_or(retail_pack.name));
    set_online_.bind(3, static_cast<int64_t>(whole(line["online_pack_size"]).value_or(size)));
    bind_opt(set_online_, 4, whole(line["online_min_qty"]));
    set_online_.bind(5, number(line["online_discount_percent"]));
    set_online_.bind(6, retail);
    set_online_.run();
    if (wholesale_price) {
      // The wholesale price goes on a pack of its own only when the line gives both its name and
      // its size; otherwise it goes on the retail pack.
      wholesale_on(own_ws_pack ? pack(medicine, ws_name, *ws_size, false).id : retail, line);
    }
  }

  void wholesale_on(const std::string& pack_id, const Json& line) {
    set_wholesale_.reset();
    // positive() is applied again here, so this is only called when a wholesale price exists. A
    // discount of 0 is still written.
    set_wholesale_.bind(1, positive(line["wholesale_price"]));
    set_wholesale_.bind(2, number(line["ws_discount_percent"])).bind(3, pack_id);
    set_wholesale_.run();
  }

  db::Connection& conn_;
  const std::string pid_;
  const Json& note_;
  const std::string actor_;
  const std::string at_;
  StockService stock_;
  db::Statement find_batch_, insert_batch_, update_batch_, find_pack_, find_pack_by_size_,
      insert_pack_, old_retail_, set_retail_, set_online_, set_wholesale_, purchase_, set_line_;
};

}  // namespace

void stock_in(db::Connection& conn, const std::string& pharmacy_id, const Json& note,
              const std::string& actor_id, const std::string& at) {
  StockIn in(conn, pharmacy_id, note, actor_id, at);
  // Lines are stocked in the order of `items`; the note's status is set to verified only after
  // every line is done, all inside the caller's transaction.
  for (const Json& line : note["items"]) in.line(line);
  auto st = conn.prepare(
      "UPDATE grn SET status = 'verified', verified_by = ?, verified_at = ? WHERE id = ?");
  st.bind(1, actor_id).bind(2, at).bind(3, note["id"].get<std::string>());
  st.run();
}

}  // namespace zelnar::backend::receiving
