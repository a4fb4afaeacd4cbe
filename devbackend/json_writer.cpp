/*
 * Builds JSON text by appending to one string as calls arrive. Each begin pushes a flag onto
 * first_ and each end pops it; every key and value first calls separate, which reads that flag and
 * after_key_ to place commas. Column helpers read the statement's current row, and the free
 * functions hand the text on to an answer or group child elements by owner.
 */
#include "devbackend/json_writer.h"

#include <charconv>
#include <cmath>
#include <stdexcept>

#include "devbackend/api.h"

namespace zelnar::backend {

// A value right after a key takes no comma, and at top level nothing is written; otherwise a comma
// goes before all but a container's first item, so key("a"), value(1), key("b") inside an object
// yields {"a":1,"b".
void JsonWriter::separate() {
  if (after_key_) {
    after_key_ = false;
    return;
  }
  if (first_.empty()) return;
  if (!first_.back()) out_ += ',';
  first_.back() = false;
}

void JsonWriter::quoted(std::string_view text) {
  static const char* kHex = "0123456789abcdef";
  out_ += '"';
  size_t plain_from = 0;
  // Plain bytes are copied a run at a time; bytes of 0x80 and up pass unchanged, so UTF-8 text
  // keeps its bytes.
  for (size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c >= 0x20 && c != '"' && c != '\\') continue;
    out_.append(text, plain_from, i - plain_from);
    plain_from = i + 1;
    switch (c) {
      case '"':
        out_ += "\\\"";
        break;
      case '\\':
        out_ += "\\\\";
        break;
      case '\n':
        out_ += "\\n";
        break;
      case '\r':
        out_ += "\\r";
        break;
      case '\t':
        out_ += "\\t";
        break;
      case '\b':
        out_ += "\\b";
        break;
      case '\f':
        out_ += "\\f";
        break;
      default:
        out_ += "\\u00";
        out_ += kHex[c >> 4];
        out_ += kHex[c & 0xf];
    }
  }
  out_.append(text, plain_from, text.size() - plain_from);
  out_ += '"';
}

JsonWriter& JsonWriter::begin_object() {
  separate();
  out_ += '{';
  first_.push_back(true);
  return *this;
}

JsonWriter& JsonWriter::end_object() {
  first_.pop_back();
  out_ += '}';
  return *this;
}

JsonWriter& JsonWriter::begin_array() {
  separate();
  out_ += '[';
  first_.push_back(true);
  return *this;
}

JsonWriter& JsonWriter::end_array() {
  first_.pop_back();
  out_ += ']';
  return *this;
}

JsonWriter& JsonWriter::key(std::string_view name) {
  if (after_key_) throw std::logic_error("JsonWriter: a key needs its value first");
  separate();
  quoted(name);
  out_ += ':';
  after_key_ = true;
  return *this;
}

JsonWriter& JsonWriter::value(std::string_view text) {
  separate();
  quoted(text);
  return *this;
}

JsonWriter& JsonWriter::value(int64_t number) {
  separate();
  char buf[24];
  auto end = std::to_chars(buf, buf + sizeof buf, number).ptr;
  out_.append(buf, end);
  return *this;
}

JsonWriter& JsonWriter::value(double number) {
  // Checked before separate because null() separates on its own; JSON has no form for NaN or
  // infinity.
  if (!std::isfinite(number)) return null();
  separate();
  char buf[32];
  auto end = std::to_chars(buf, buf + sizeof buf, number).ptr;
  out_.append(buf, end);
  return *this;
}

JsonWriter& JsonWriter::value(bool flag) {
  separate();
  out_ += flag ? "true" : "false";
  return *this;
}

JsonWriter& JsonWriter::null() {
  separate();
  out_ += "null";
  return *this;
}

JsonWriter& JsonWriter::raw(std::string_view json) {
  separate();
  out_ += json;
  return *this;
}

JsonWriter& JsonWriter::text_column(const db::Statement& st, int col) {
  return st.is_null(col) ? null() : value(st.text(col));
}

JsonWriter& JsonWriter::real_column(const db::Statement& st, int col) {
  return st.is_null(col) ? null() : value(st.real(col));
}

JsonWriter& JsonWriter::int_column(const db::Statement& st, int col) {
  return st.is_null(col) ? null() : value(st.int64(col));
}

JsonWriter& JsonWriter::bool_column(const db::Statement& st, int col) {
  // Checks no null, so this column is always written as true or false.
  return value(st.int64(col) != 0);
}

ApiResponse json_text_answer(JsonWriter& w) {
  return bytes_answer(w.take(), "application/json");
}

void add_child(ChildTexts& children, const std::string& owner, JsonWriter& w) {
  // operator[] makes an empty text for a new owner and the comma goes only between elements, e.g.
  // {"a":1},{"a":2}.
  std::string& text = children[owner];
  if (!text.empty()) text += ',';
  text += w.take();
}

const std::string& child_text(const ChildTexts& children, const std::string& owner) {
  static const std::string none;
  auto it = children.find(owner);
  return it == children.end() ? none : it->second;
}

}  // namespace zelnar::backend
