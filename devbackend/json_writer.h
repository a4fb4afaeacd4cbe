#pragma once
// Writes JSON text straight into one string, for answers too large to build as a tree first
// (the stock summary of a big pharmacy is over a megabyte). Commas and nesting are tracked
// here; a value written right after `key` belongs to that key.
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "common/sqlite_db.h"

namespace zelnar::backend {

struct ApiResponse;

class JsonWriter {
 public:
  JsonWriter& begin_object();
  JsonWriter& end_object();
  JsonWriter& begin_array();
  JsonWriter& end_array();
  JsonWriter& key(std::string_view name);

  JsonWriter& value(std::string_view text);
  JsonWriter& value(const char* text) { return value(std::string_view(text)); }
  JsonWriter& value(const std::string& text) { return value(std::string_view(text)); }
  JsonWriter& value(int64_t number);
  JsonWriter& value(int number) { return value(static_cast<int64_t>(number)); }
  JsonWriter& value(double number);  // a non-finite number is written as null
  JsonWriter& value(bool flag);
  JsonWriter& null();
  // A value that is already JSON text.
  JsonWriter& raw(std::string_view json);

  // A column of the current row, null when the column is.
  JsonWriter& text_column(const db::Statement& st, int col);
  JsonWriter& real_column(const db::Statement& st, int col);
  JsonWriter& int_column(const db::Statement& st, int col);
  JsonWriter& bool_column(const db::Statement& st, int col);

  template <class T>
  JsonWriter& field(std::string_view name, const T& v) {
    return key(name).value(v);
  }

  const std::string& text() const { return out_; }
  std::string take() { return std::move(out_); }
  void reserve(size_t bytes) { out_.reserve(bytes); }

 private:
  void separate();
  void quoted(std::string_view text);

  std::string out_;
  std::vector<bool> first_;  // per open container: nothing written in it yet
  bool after_key_ = false;
};

// A read answered with the JSON text `w` wrote.
ApiResponse json_text_answer(JsonWriter& w);

// The child records of a list (an invoice's lines, a sale's items), each already written as the
// JSON text of its array's elements, by the id of the record they belong to: a long list is
// then written in one pass instead of being built as a tree first.
using ChildTexts = std::unordered_map<std::string, std::string>;

// Appends the element `w` holds to the owner's text, comma-separated.
void add_child(ChildTexts& children, const std::string& owner, JsonWriter& w);
// The owner's elements, "" when it has none.
const std::string& child_text(const ChildTexts& children, const std::string& owner);

}  // namespace zelnar::backend
