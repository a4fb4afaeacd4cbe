// zelnar-dev-backend: the development backend on a SQLite file in --data DIR.
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <iostream>
#include <thread>

#include "common/app_paths.h"
#include "common/time_text.h"
#include "devbackend/crypto.h"
#include "devbackend/options.h"
#include "devbackend/schema.h"
#include "devbackend/seed.h"
#include "devbackend/server.h"

using namespace zelnar::backend;

namespace {

// Creates and seeds a new data folder; an existing database is used as it is.
std::string prepare_database(const Options& options) {
  zelnar::create_directories(options.data_dir, 0700);
  const std::string path = options.data_dir + "/backend.sqlite";
  // Decided before the file is opened, so only a folder without a database gets seeded; the schema
  // step below runs either way.
  const bool fresh = !std::filesystem::exists(path);
  auto conn = zelnar::db::Connection::open(path);
  configure_connection(conn);
  create_schema(conn);
  if (fresh) {
    const auto started = std::chrono::steady_clock::now();
    seed_demo_data(conn, options.demo_password,
                   static_cast<long long>(zelnar::now_epoch_seconds()),
                   options.large_demo ? DemoScale::kLarge : DemoScale::kDefault);
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                        std::chrono::steady_clock::now() - started)
                        .count();
    std::cout << "Seeded the " << (options.large_demo ? "large " : "") << "demo pharmacy into "
              << path << " in " << ms << " ms\n";
  } else {
    std::cout << "Using the existing data in " << path << "\n";
  }
  return path;
}

// Prints the port bind returned, which is passed in rather than read from options.
void print_banner(const Options& options, int port) {
  std::cout << "Zelnar development backend listening on http://" << options.host << ":" << port
            << "/api/v1\n";
  if (!options.web_dir.empty()) {
    std::cout << "Pages from " << options.web_dir << " at http://" << options.host << ":" << port
              << "/\n";
  }
  size_t count = 0;
  // The accounts come as a pointer and a count; the list is comma-separated with no comma after
  // the last.
  const DemoAccount* accounts = demo_accounts(&count);
  std::cout << "Demo accounts:";
  for (size_t i = 0; i < count; ++i) {
    std::cout << " " << accounts[i].role << " " << accounts[i].phone << (i + 1 < count ? "," : "");
  }
  std::cout << "\nDemo password: " << options.demo_password
            << " (the one given when the data folder was first seeded)\n";
  if (options.faults) std::cout << "Fault injection enabled at /__faults\n";
  if (options.simulate) std::cout << "Simulated actors enabled at /api/v1/__dev/\n";
  std::cout << std::flush;
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  try {
    // argv[0] is skipped. A bad flag prints its message and the usage and exits with 2, set apart
    // from the 1 used for start failures.
    options = parse_options(std::vector<std::string>(argv + 1, argv + argc));
  } catch (const std::invalid_argument& e) {
    std::cerr << e.what() << "\n" << usage_text();
    return 2;
  }
  // Stored before any other setup, so code that reads current_options sees the parsed flags.
  set_current_options(options);
  // The signal thread below is the only one that sees SIGINT and SIGTERM.
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  // Blocked before the server or the waiter thread exists, so every thread made later inherits the
  // mask and the two signals wait for sigwait instead of ending the process.
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);
  try {
    init_crypto();
    // Handled before prepare_database, so listing routes needs no data folder, which is why
    // parse_options lets --data be left out with this flag.
    if (options.list_routes) {
      // The same table the server answers from, built on a database of its own that is
      // never written to disk.
      BackendServer server(options, ":memory:");
      for (const Route& route : server.router().routes()) {
        std::cout << route.method << " " << route.pattern << "\n";
      }
      return 0;
    }
    const std::string db_path = prepare_database(options);
    BackendServer server(options, db_path);
    const int port = server.bind();
    if (port < 0) {
      std::cerr << "could not listen on " << options.host << ":" << options.port << "\n";
      return 1;
    }
    print_banner(options, port);
    // On the first SIGINT or SIGTERM the waiter asks the server to stop, which lets serve return
    // and main exit with its result.
    std::thread waiter([&server, signals]() {
      int received = 0;
      sigwait(&signals, &received);
      server.stop();
    });
    waiter.detach();
    return server.serve() ? 0 : 1;
  } catch (const std::exception& e) {
    std::cerr << "zelnar-dev-backend: " << e.what() << "\n";
    return 1;
  }
}
