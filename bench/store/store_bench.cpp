// The offline sale stock commands as the point of sale calls them: a search on every
// keystroke, a list on page load and a whole-set save after each online stock fetch. Each
// call goes through the command table, opening its own connection, as in the shell.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <stdexcept>
#include <string>

#include "common/app_paths.h"
#include "core/command_table.h"
#include "store/database.h"
#include "store/store_commands.h"

namespace {

using zelnar::Json;

// items(n) covers n / 4 medicines; for example, 5,000 batches give 1,250 medicines.
constexpr int kBatchesPerMedicine = 4;
const char* const kPharmacies[] = {"ph-main", "ph-branch-1", "ph-branch-2"};

// Medicine m takes stem m % 24 and ending (m / 24) % 9. For example, medicine 25 gets "Para" and
// "cet" with strength 100 + 25 × 10 = 350, which gives "Paracet 350 #25" and the generic name
// "Paracetum".
const char* const kStems[] = {"Amox", "Para", "Ibu",  "Cipro", "Metro", "Azi",  "Doxy", "Ceftri",
                              "Flu",  "Lora", "Cet",  "Omep",  "Panto", "Metf", "Amlo", "Losa",
                              "Ator", "Simva", "Pred", "Dexa", "Salbu", "Hydro", "Clotri", "Vita"};
const char* const kEndings[] = {"xil", "cet", "fen", "mol", "zole", "cin", "pine", "tan", "one"};
const char* const kForms[] = {"tablet", "capsule", "syrup", "injection"};

// A medicine catalogue where a few typed letters narrow the answer as they do at a counter.
Json batch(int medicine, int batch_no) {
  const std::string stem = kStems[medicine % 24];
  const std::string ending = kEndings[(medicine / 24) % 9];
  const std::string brand = stem + ending + " " + std::to_string(100 + medicine % 50 * 10) +
                            " #" + std::to_string(medicine);
  // The expiry date has one of four years and one of twelve months, and its day is always 15.
  // Batch 3 of every medicine has no expiry date at all.
  char expiry[16];
  std::snprintf(expiry, sizeof expiry, "20%02d-%02d-15", 25 + (batch_no + medicine) % 4,
                1 + (medicine * 7 + batch_no) % 12);
  // A batch's quantity is 0 whenever medicine + batch_no is a multiple of 5. Otherwise it is 10 +
  // 3 × batch_no.
  return {{"inventory_id", "inv-" + std::to_string(medicine) + "-" + std::to_string(batch_no)},
          {"medicine_id", "med-" + std::to_string(medicine)},
          {"brand_name", brand},
          {"generic_name", stem + ending + "um"},
          {"strength", std::to_string(100 + medicine % 50 * 10) + "mg"},
          {"dosage_form", kForms[medicine % 4]},
          {"quantity", (medicine + batch_no) % 5 == 0 ? 0 : 10 + batch_no * 3},
          {"expiry_date", batch_no == 3 ? Json(nullptr) : Json(expiry)},
          {"price_retail", 500.0 + medicine % 40 * 250}};
}

// Batch i belongs to medicine i / 4 and has batch number i % 4.
Json items(int batches) {
  Json out = Json::array();
  for (int i = 0; i < batches; ++i) out.push_back(batch(i / kBatchesPerMedicine, i % kBatchesPerMedicine));
  return out;
}

// A failing command throws its reply text, which stops the benchmark instead of timing errors.
void check(const zelnar::Reply& reply) {
  if (!reply.ok) throw std::runtime_error(reply.text);
}

// One data directory per stock size, seeded once: every pharmacy holds `batches` batches.
class Store {
 public:
  // use() sets the data directory before init_db, so the database is created in this store's own
  // temporary directory. All three pharmacies are then given the same full set of batches.
  explicit Store(int batches) {
    std::string dir = (std::filesystem::temp_directory_path() / "zelnar-bench-XXXXXX").string();
    if (!::mkdtemp(dir.data())) throw std::runtime_error("mkdtemp failed");
    dir_ = dir;
    use();
    zelnar::store::init_db();
    zelnar::store::register_store_commands(table_);
    for (const char* pharmacy : kPharmacies) {
      check(table_.dispatch("save_pos_inventory",
                            {{"pharmacyId", pharmacy}, {"items", items(batches)}}));
    }
  }
  ~Store() { std::filesystem::remove_all(dir_); }
  void use() const { zelnar::set_data_dir_override(dir_); }
  const zelnar::CommandTable& table() const { return table_; }

  // Builds each stock size's store once, lazily, and keeps it in a function-local map until the
  // program exits. The data directory override applies to the whole process, so every call
  // repoints it, which lets runs switch between the 5,000-batch and 20,000-batch stores.
  static Store& of(int batches) {
    static std::map<int, std::unique_ptr<Store>> stores;
    auto& store = stores[batches];
    if (!store) store = std::make_unique<Store>(batches);
    store->use();
    return *store;
  }

 private:
  std::string dir_;
  zelnar::CommandTable table_;
};

// The empty query and "zzz" are the edge cases; none of the generated names contains "zzz".
const char* const kQueries[] = {"a", "amo", "paracet", "ibufen 2", "", "zzz"};

void search_pos_inventory(benchmark::State& state) {
  const Store& store = Store::of(static_cast<int>(state.range(0)));
  const Json args = {{"pharmacyId", kPharmacies[0]}, {"query", kQueries[state.range(1)]}};
  size_t answered = 0;
  for (auto _ : state) {
    const auto reply = store.table().dispatch("search_pos_inventory", args);
    check(reply);
    // Only the last reply's size is kept, and it is shown in the benchmark's label.
    answered = reply.text.size();
  }
  state.SetLabel(std::string("query \"") + kQueries[state.range(1)] + "\", answer " +
                 std::to_string(answered) + " bytes");
}

void list_pos_inventory(benchmark::State& state) {
  const Store& store = Store::of(static_cast<int>(state.range(0)));
  const Json args = {{"pharmacyId", kPharmacies[0]}};
  for (auto _ : state) check(store.table().dispatch("list_pos_inventory", args));
}

void save_pos_inventory(benchmark::State& state) {
  const Store& store = Store::of(static_cast<int>(state.range(0)));
  // The items are built before the timed loop, so each iteration only times saving the same full
  // set again for the first pharmacy.
  const Json args = {{"pharmacyId", kPharmacies[0]}, {"items", items(static_cast<int>(state.range(0)))}};
  for (auto _ : state) check(store.table().dispatch("save_pos_inventory", args));
}

void repeat(benchmark::internal::Benchmark* b) {
  // Each case runs 9 repetitions of at least 0.2 s each, and only the aggregates are reported.
  b->Unit(benchmark::kMillisecond)->Repetitions(9)->ReportAggregatesOnly(true)->MinTime(0.2);
}

// This gives 12 search cases, 2 stock sizes times 6 queries. Store::of is called before the timed
// loop, so seeding the 20,000-batch store is not timed.
BENCHMARK(search_pos_inventory)
    ->ArgsProduct({{5000, 20000}, {0, 1, 2, 3, 4, 5}})
    ->ArgNames({"batches", "query"})
    ->Apply(repeat);
BENCHMARK(list_pos_inventory)->Arg(5000)->ArgName("batches")->Apply(repeat);
BENCHMARK(save_pos_inventory)->Arg(5000)->ArgName("batches")->Apply(repeat);

}  // namespace

BENCHMARK_MAIN();
