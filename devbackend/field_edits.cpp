/*
 * Validates a partial-update body against a caller-given list of editable fields and turns the
 * accepted values into one UPDATE statement, and checks calendar dates. present_changes yields
 * column and value pairs whose JSON type (null, string, boolean, integer or floating)
 * apply_changes maps to a bind. Column names come from the field list, so the body only chooses
 * which fields change and supplies bound values.
 */
#include "devbackend/field_edits.h"

#include <cmath>

#include "devbackend/text_helpers.h"

namespace zelnar::backend {

namespace {

Json checked_value(const Json& value, const EditableField& f) {
  const std::string key = f.key;
  // An explicit null clears the column only for a nullable field.
  if (value.is_null()) {
    if (!f.nullable) throw ApiError(422, key + " must not be empty");
    return nullptr;
  }
  switch (f.kind) {
    case FieldKind::kText:
    case FieldKind::kDate: {
      // The value is wrapped in a one-key object so the usual body reader checks it; text is
      // trimmed, and blank text is treated like null.
      std::string text = trimmed(body_text_or_null(Json{{f.key, value}}, f.key).value_or(""));
      if (text.empty()) {
        if (!f.nullable) throw ApiError(422, key + " must not be empty");
        return nullptr;
      }
      // Shape and calendar are both checked, so the 30th of February is refused.
      if (f.kind == FieldKind::kDate && !is_calendar_date(text)) {
        throw ApiError(422, key + " must be a date written YYYY-MM-DD");
      }
      return text;
    }
    case FieldKind::kFlag:
      if (!value.is_boolean()) throw ApiError(422, key + " must be true or false");
      // Flags pass through as JSON booleans; apply_changes stores them as 1 or 0.
      return value;
    default:
      break;
  }
  const bool whole = f.kind == FieldKind::kCount || f.kind == FieldKind::kPackSize;
  const double n =
      body_number(Json{{f.key, value}}, f.key, std::nullopt, whole ? kMaxQuantity : kMaxMoney);
  if (n < 0) throw ApiError(422, key + " must not be negative");
  if (f.kind == FieldKind::kPercent && n > 100) throw ApiError(422, key + " must be at most 100");
  // A count of 2.5 is refused; a pack size of 0 fails the next check, while 1 passes.
  if (whole && n != std::floor(n)) throw ApiError(422, key + " must be a whole number");
  if (f.kind == FieldKind::kPackSize && n < 1) throw ApiError(422, key + " must be at least 1");
  // Returned as an integer so apply_changes binds it through the integer branch rather than as a
  // double.
  if (whole) return static_cast<long long>(n);
  return n;
}

}  // namespace

std::vector<FieldChange> present_changes(const Json& body,
                                         const std::vector<EditableField>& fields) {
  if (!body.is_object()) throw ApiError(422, "The body must be an object");
  std::vector<FieldChange> changes;
  for (const EditableField& f : fields) {
    auto it = body.find(f.key);
    // Keys absent from the body leave their columns untouched; keys not in the list are ignored,
    // and changes follow the list's order, not the body's.
    if (it == body.end()) continue;
    changes.push_back({f.column, checked_value(*it, f)});
  }
  return changes;
}

void apply_changes(db::Connection& conn, const char* table, const std::string& id,
                   const std::vector<FieldChange>& changes) {
  // With nothing to set no statement is built, since "UPDATE t SET  WHERE" would not parse.
  if (changes.empty()) return;
  std::string sql = std::string("UPDATE ") + table + " SET ";
  for (size_t i = 0; i < changes.size(); ++i) {
    // Two changes give "UPDATE t SET a = ?, b = ? WHERE id = ?", placeholders numbered in the same
    // order as the binds below.
    sql += (i ? ", " : "") + std::string(changes[i].column) + " = ?";
  }
  sql += " WHERE id = ?";
  auto st = conn.prepare(sql);
  int n = 0;
  for (const FieldChange& c : changes) {
    ++n;
    if (c.value.is_null()) {
      st.bind_null(n);
    } else if (c.value.is_string()) {
      st.bind(n, c.value.get<std::string>());
    } else if (c.value.is_boolean()) {
      st.bind(n, c.value.get<bool>() ? 1 : 0);
    } else if (c.value.is_number_integer()) {
      st.bind(n, c.value.get<int64_t>());
    } else {
      st.bind(n, c.value.get<double>());
    }
  }
  // The id takes the placeholder after the last value; an id that names no row updates nothing and
  // raises no error.
  st.bind(n + 1, id);
  st.run();
}

bool is_calendar_date(const std::string& text) {
  if (text.size() != 10 || text[4] != '-' || text[7] != '-') return false;
  // Every digit position is checked first, so the stoi calls below cannot fail.
  for (size_t i : {0, 1, 2, 3, 5, 6, 8, 9}) {
    if (text[i] < '0' || text[i] > '9') return false;
  }
  const int year = std::stoi(text.substr(0, 4));
  const int month = std::stoi(text.substr(5, 2));
  const int day = std::stoi(text.substr(8, 2));
  static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (month < 1 || month > 12 || day < 1) return false;
  // Gregorian rule: 2000 is a leap year and 1900 is not, so only then does February allow 29.
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  return day <= kDays[month - 1] + (month == 2 && leap ? 1 : 0);
}

}  // namespace zelnar::backend
