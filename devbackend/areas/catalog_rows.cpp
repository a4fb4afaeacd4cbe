/*
 * Turns medicine, package and batch rows into JSON. Each column list is spliced into a query's
 * SELECT, and the matching writer reads those columns in the same order, counting from a start
 * column c. arrays_by_key groups sorted rows into one JSON array text per key. medicine_images
 * uses it to build per-medicine image arrays, which write_medicine inserts raw, so the image map
 * must be built before medicines are written.
 */
#include "devbackend/areas/catalog_rows.h"

namespace zelnar::backend {

// The order fixes write_medicine's offsets: the company name, logo and country come from the co
// alias of kCompanyJoin and sit at c+17 to c+19, after the rating fields.
const char* const kMedicineColumns =
    "m.id, m.brand_name, m.generic_name, m.strength, m.dosage_form, m.category, m.manufacturer, "
    "m.description, m.requires_prescription, m.subcategory, m.volume, m.is_controlled, "
    "m.is_tmda_verified, m.tmda_registration_number, m.company_id, m.rating_average, "
    "m.rating_count, co.name, co.logo_url, co.country";

const char* const kCompanyJoin = " LEFT JOIN companies co ON co.id = m.company_id ";
const char* const kMedicineFrom = "medicines m LEFT JOIN companies co ON co.id = m.company_id";

// Rows must arrive grouped by key_col. A key that reappears after another key starts a new array
// that replaces the earlier one in out.
ArraysByKey arrays_by_key(db::Statement& st, int key_col,
                          const std::function<void(JsonWriter&, const db::Statement&)>& write_row) {
  ArraysByKey out;
  std::string current;
  JsonWriter w;
  // Closes the open array and stores its text under the current key. Before the first key nothing
  // is open, so with zero rows the final flush stores nothing and out is empty.
  auto flush = [&] {
    if (current.empty()) return;
    w.end_array();
    out[current] = w.take();
    // A fresh writer per key keeps one medicine's array from carrying into the next.
    w = JsonWriter();
  };
  while (st.step()) {
    if (st.text(key_col) != current) {
      flush();
      current = st.text(key_col);
      w.begin_array();
    }
    write_row(w, st);
  }
  flush();
  return out;
}

ArraysByKey medicine_images(db::Connection& conn, const std::string& condition,
                            const std::vector<std::string>& args) {
  // The condition is spliced into the SQL, so its placeholders are numbered 1 to n and take args
  // in order. Ordering by medicine_id first gives arrays_by_key its grouped rows, and each array
  // is sorted by sort_order, then id.
  auto st = conn.prepare(
      "SELECT im.medicine_id, im.id, im.image_url, im.sort_order, im.is_locked, im.state, "
      "im.is_primary FROM medicine_images im WHERE " +
      condition + " ORDER BY im.medicine_id, im.sort_order, im.id");
  for (size_t i = 0; i < args.size(); ++i) st.bind(static_cast<int>(i + 1), args[i]);
  return arrays_by_key(st, 0, [](JsonWriter& w, const db::Statement& row) {
    w.begin_object();
    w.field("id", row.text(1));
    w.key("image_url").text_column(row, 2);
    w.field("sort_order", row.int64(3));
    w.key("is_locked").bool_column(row, 4);
    w.field("state", row.text(5));
    w.key("is_primary").bool_column(row, 6);
    w.end_object();
  });
}

// c is the index of m.id in the row. For example, with c = 0 the company name is read from column
// 17.
void write_medicine(JsonWriter& w, const db::Statement& st, int c, const ArraysByKey& images) {
  const std::string id = st.text(c);
  w.begin_object();
  w.field("id", id);
  w.field("brand_name", st.text(c + 1));
  w.key("generic_name").text_column(st, c + 2);
  w.key("strength").text_column(st, c + 3);
  w.key("dosage_form").text_column(st, c + 4);
  w.field("category", st.text(c + 5));
  w.key("manufacturer").text_column(st, c + 6);
  w.key("description").text_column(st, c + 7);
  w.key("requires_prescription").bool_column(st, c + 8);
  // The same prescription flag is written under two keys.
  w.key("is_prescription").bool_column(st, c + 8);
  w.key("subcategory").text_column(st, c + 9);
  w.key("volume").text_column(st, c + 10);
  w.key("is_controlled").bool_column(st, c + 11);
  w.key("is_tmda_verified").bool_column(st, c + 12);
  w.key("tmda_registration_number").text_column(st, c + 13);
  w.key("company_id").text_column(st, c + 14);
  w.key("company");
  // A company object is written only when both company_id and the joined name are non-null. An id
  // with no matching companies row gives null.
  if (st.is_null(c + 14) || st.is_null(c + 17)) {
    w.null();
  } else {
    w.begin_object();
    w.field("id", st.text(c + 14));
    w.field("name", st.text(c + 17));
    w.key("logo_url").text_column(st, c + 18);
    w.key("country").text_column(st, c + 19);
    w.end_object();
  }
  w.key("rating_average").real_column(st, c + 15);
  w.field("rating_count", st.int64(c + 16));
  auto found = images.find(id);
  // A medicine with no images gets an empty array.
  w.key("images").raw(found == images.end() ? std::string_view("[]") : found->second);
  w.key("locked_fields").raw("[]");
  w.end_object();
}

const char* const kPackageColumns =
    "p.id, p.medicine_id, p.pack_name, p.pack_size, p.retail_price, p.online_price, "
    "p.wholesale_price, p.is_active, p.available_retail, p.available_online, "
    "p.available_wholesale, "
    "p.online_pack_name, p.online_pack_size, p.online_min_qty, p.online_discount_percent, "
    "p.wholesale_min_qty, p.discount_percent";

// c is the index of p.id, and the offsets follow kPackageColumns.
void write_package(JsonWriter& w, const db::Statement& st, int c) {
  w.begin_object();
  w.field("id", st.text(c));
  w.field("medicine_id", st.text(c + 1));
  w.field("pack_name", st.text(c + 2));
  w.field("pack_size", st.int64(c + 3));
  w.key("retail_price").real_column(st, c + 4);
  w.key("online_price").real_column(st, c + 5);
  w.key("wholesale_price").real_column(st, c + 6);
  w.key("is_active").bool_column(st, c + 7);
  w.key("available_retail").bool_column(st, c + 8);
  w.key("available_online").bool_column(st, c + 9);
  w.key("available_wholesale").bool_column(st, c + 10);
  w.key("online_pack_name").text_column(st, c + 11);
  w.key("online_pack_size").int_column(st, c + 12);
  w.key("online_min_qty").int_column(st, c + 13);
  w.key("online_discount_percent").real_column(st, c + 14);
  w.key("wholesale_min_qty").int_column(st, c + 15);
  w.key("discount_percent").real_column(st, c + 16);
  w.end_object();
}

// write_batch_fields reads these columns by offset from i.id, so adding or reordering a column
// means changing those offsets.
const char* const kBatchColumns =
    "i.id, i.pharmacy_id, i.medicine_id, i.batch_number, i.quantity, i.expiry_date, "
    "i.buying_price, i.clearance_discount_percent, i.is_active, i.is_visible_online, "
    "i.supplier_name, i.received_at, i.min_threshold, i.storage_location";

// The batch's own fields, inside an object the caller opened (a list adds the medicine).
void write_batch_fields(JsonWriter& w, const db::Statement& st, int c) {
  w.field("id", st.text(c));
  w.field("pharmacy_id", st.text(c + 1));
  w.field("medicine_id", st.text(c + 2));
  w.field("batch_number", st.text(c + 3));
  w.field("quantity", st.int64(c + 4));
  w.key("expiry_date").text_column(st, c + 5);
  w.key("buying_price").real_column(st, c + 6);
  // The clearance discount, under its stored name and the name the stock screens read.
  w.key("clearance_discount_percent").real_column(st, c + 7);
  w.key("discount_percent").real_column(st, c + 7);
  w.key("is_active").bool_column(st, c + 8);
  w.key("is_visible_online").bool_column(st, c + 9);
  w.key("supplier_name").text_column(st, c + 10);
  w.field("received_at", st.text(c + 11));
  w.field("min_threshold", st.int64(c + 12));
  w.key("storage_location").text_column(st, c + 13);
}

Json written(const JsonWriter& w) {
  // Parses the writer's text back into a Json value, so the writer must already hold one complete
  // JSON value.
  return Json::parse(w.text());
}

}  // namespace zelnar::backend
