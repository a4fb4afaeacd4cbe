// How much of a bridge round trip is the native side: dispatching "cache_get" of a missing key
// through the program's command table (argument reading, its own SQLite connection, the
// query, the JSON answer), against a real database in a temporary data directory.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>

#include "command_registry.h"
#include "common/app_paths.h"
#include "store/database.h"

namespace {

void BM_DispatchCacheGetMiss(benchmark::State& state) {
  char pattern[] = "/tmp/zelnar-dispatch-bench-XXXXXX";
  const std::string dir = mkdtemp(pattern);
  zelnar::set_data_dir_override(dir);
  zelnar::store::init_db();
  const zelnar::CommandTable table = zelnar::build_command_table();
  const zelnar::Json args = {{"key", "bench/missing"}};
  for (auto _ : state) {
    zelnar::Reply reply = table.dispatch("cache_get", args);
    benchmark::DoNotOptimize(reply);
  }
  std::filesystem::remove_all(dir);
}
BENCHMARK(BM_DispatchCacheGetMiss)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
