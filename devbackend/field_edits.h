#pragma once
// A partial edit of one row: the body names some of a record's editable fields, each is
// checked by its kind, and only those are written. A field the body leaves out keeps its value.
#include <string>
#include <vector>

#include "devbackend/api.h"

namespace zelnar::backend {

enum class FieldKind {
  kText,      // trimmed; blank counts as null
  kMoney,     // a number of 0 or more
  kPercent,   // a number from 0 to 100
  kCount,     // a whole number of 0 or more
  kPackSize,  // a whole number of 1 or more
  kDate,      // a calendar date "YYYY-MM-DD"
  kFlag,      // true or false
};

struct EditableField {
  const char* key;     // in the body
  const char* column;  // in the table
  FieldKind kind;
  bool nullable = true;
};

struct FieldChange {
  const char* column;
  Json value;  // checked: null, a trimmed text, a number or a flag
};

// The checked values of the fields `body` carries; a bad one is a 422 naming it.
std::vector<FieldChange> present_changes(const Json& body,
                                         const std::vector<EditableField>& fields);

// Writes `changes` to the row of `table` whose id is `id`; nothing when there are none.
void apply_changes(db::Connection& conn, const char* table, const std::string& id,
                   const std::vector<FieldChange>& changes);

// A real calendar date written "YYYY-MM-DD".
bool is_calendar_date(const std::string& text);

}  // namespace zelnar::backend
