#pragma once
// Goods received notes inside the receiving area: the line fields every part reads and
// writes, the note as the routes answer it, the stock-in of a verified note and the demo
// notes. Other areas use none of it; it is split only to keep each file to one job.
#include <optional>
#include <string>
#include <vector>

#include "devbackend/api.h"

namespace zelnar::backend {

struct DemoSeed;
struct DemoPharmacy;

namespace receiving {

// How a line field is checked and stored.
enum class FieldKind {
  kText,      // trimmed; blank is null
  kMoney,     // shillings, not negative
  kPercent,   // 0 to 100
  kCount,     // a whole number of base units, 0 or more
  kPackSize,  // a whole number, 1 or more
  kDate,      // "YYYY-MM-DD"
  kLocation,  // "In-store" or "Godown"
};

struct LineField {
  const char* name;  // the body key and the grn_items column
  FieldKind kind;
  bool editable;  // may be changed on a pending note's unchecked line
};

// Every field of a line, in the order of the grn_items columns.
const std::vector<LineField>& line_fields();

// A field's value read from `body` and checked: null when absent, null or blank. Throws
// ApiError 422 naming `label` (the field, or "items[2].unit_cost" inside a create).
Json read_field(const Json& body, const LineField& field, const std::string& label);

// Binds a checked value (null, text, whole number or real) to a statement parameter.
void bind_value(db::Statement& st, int index, const Json& value);

// The whole note as every route answers it: resolved names, totals and `items` by position.
// Throws ApiError 404 when the note is not this pharmacy's.
Json load_note(db::Connection& conn, const std::string& pharmacy_id, const std::string& grn_id);
// Every note of the pharmacy, newest first, each with its items.
Json load_notes(db::Connection& conn, const std::string& pharmacy_id);

// Adds a pending note's lines to stock and to the packages in the caller's transaction: one
// batch per line, created or topped up by (medicine, batch number), its packs and prices,
// one purchase history row, the line's inventory_id; then the note's verified_by and
// verified_at. `note` is load_note's answer.
void stock_in(db::Connection& conn, const std::string& pharmacy_id, const Json& note,
              const std::string& actor_id, const std::string& at);

// The batch label that follows `used` in the sequence 1, 1A ... 1Z, 2A ...; "1" when none of
// them is a label of that sequence.
std::string next_batch_label(const std::vector<std::string>& used);

// Records a pending note at `pharmacy_id` from a body as the create route takes it (supplier,
// received date, invoice number, received by, items), every field checked as there. Returns
// its id. Also how a seller on the platform announces its delivery to the buying pharmacy.
std::string create_pending_note(db::Connection& conn, const std::string& pharmacy_id,
                                const Json& body, const std::string& actor_id);

// The next note number of the pharmacy for the year of `at`: "GRN-2026-0001".
std::string next_note_number(db::Connection& conn, const std::string& pharmacy_id,
                             const std::string& at);

void seed_notes(DemoSeed& seed, const DemoPharmacy& pharmacy);

}  // namespace receiving
}  // namespace zelnar::backend
