#pragma once
// How the catalogue's records read from the database and how they are written into answers:
// the medicine with its maker and photos, the pharmacy's package and its stock batch. Every
// answer that carries one of them writes it here, so all carry the same fields.
#include <functional>
#include <string>
#include <unordered_map>
#include <vector>

#include "devbackend/api.h"
#include "devbackend/json_writer.h"

namespace zelnar::backend {

// The medicine's columns (kMedicineColumnCount of them) over kMedicineFrom ("m" the medicine,
// "co" its maker).
extern const char* const kMedicineColumns;
extern const char* const kMedicineFrom;
// The maker's join alone, for a query that joins "medicines m" itself.
extern const char* const kCompanyJoin;
constexpr int kMedicineColumnCount = 20;

// JSON texts of arrays by key.
using ArraysByKey = std::unordered_map<std::string, std::string>;

// The rows of `st`, which come sorted by the text of column `key_col`, as one JSON array per
// key, each row written by `write_row`.
ArraysByKey arrays_by_key(db::Statement& st, int key_col,
                          const std::function<void(JsonWriter&, const db::Statement&)>& write_row);

// Each medicine's photos as the JSON text of an array, by medicine id, for the medicines that
// `condition` (SQL on medicine_images "im", its parameters bound from `args`) selects. A
// medicine without photos is absent: write it with "[]".
ArraysByKey medicine_images(db::Connection& conn, const std::string& condition,
                            const std::vector<std::string>& args);

// The medicine read at column `col`, with its photos' JSON text (null: none).
void write_medicine(JsonWriter& w, const db::Statement& st, int col, const ArraysByKey& images);

// The package's columns over "packages p".
extern const char* const kPackageColumns;
constexpr int kPackageColumnCount = 17;
void write_package(JsonWriter& w, const db::Statement& st, int col = 0);

// The batch's columns over "inventory i".
extern const char* const kBatchColumns;
constexpr int kBatchColumnCount = 14;
void write_batch_fields(JsonWriter& w, const db::Statement& st, int col = 0);

// The text a writer made, as a tree, for answers that are small or kept (a write's answer is
// stored for its idempotency key).
Json written(const JsonWriter& w);

}  // namespace zelnar::backend
