// persist_setting's store work (open, parse, change one key, write
// atomically) against the floor under it: writing the same bytes atomically
// without reading them first. Calls alternate between the two; each prints
// min, median, p99 and max over all calls.
//
// Usage: zorvi-bench-persist-setting [calls] (default 200)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "platform/json_store.hpp"
#include "settings/setting_writer.hpp"
#include "settings/settings_keys.hpp"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

struct Figures {
  std::vector<double> ms;
  void print(const char* label) {
    std::sort(ms.begin(), ms.end());
    auto at = [&](double q) { return ms[std::min(ms.size() - 1, static_cast<std::size_t>(q * ms.size()))]; };
    std::printf("  %-28s min %8.2f  median %8.2f  p99 %8.2f  max %8.2f ms\n", label, ms.front(), at(0.5), at(0.99),
                ms.back());
  }
};

// A store of `entries` settings whose values together make about `bytes`.
nlohmann::ordered_json make_store(std::size_t entries, std::size_t bytes) {
  nlohmann::ordered_json store = nlohmann::ordered_json::object();
  for (std::size_t i = 0; i < entries; ++i) store["zorvi.bench." + std::to_string(i)] = std::string(bytes / entries, 'v');
  return store;
}

void run_case(const char* name, std::size_t entries, std::size_t bytes, int calls) {
  const fs::path folder = fs::temp_directory_path() / ("zorvi-bench-persist-" + std::to_string(::getpid()));
  fs::remove_all(folder);
  fs::create_directories(folder);
  auto store = make_store(entries, bytes);
  zorvi::shell::platform::write_file_atomic(zorvi::shell::settings_store_path(folder), store.dump(2));
  const fs::path floor_file = folder / "floor.json";
  Figures persist, floor;
  for (int i = 0; i < calls; ++i) {
    const std::string value = "value-" + std::to_string(i);
    auto timed = [](auto&& fn) {
      auto t0 = Clock::now();
      fn();
      return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
    };
    auto do_persist = [&] {
      if (zorvi::shell::write_setting(folder, "zorvi.bench.changing", value) != zorvi::shell::SettingWrite::stored)
        std::abort();
    };
    auto do_floor = [&] {
      store["zorvi.bench.changing"] = value;
      zorvi::shell::platform::write_file_atomic(floor_file, store.dump(2));
    };
    if (i % 2 == 0) {
      persist.ms.push_back(timed(do_persist));
      floor.ms.push_back(timed(do_floor));
    } else {
      floor.ms.push_back(timed(do_floor));
      persist.ms.push_back(timed(do_persist));
    }
  }
  // Both sides must have written the same content.
  auto written = zorvi::shell::platform::JsonStore::open(zorvi::shell::settings_store_path(folder));
  if (written.entries() != store) std::abort();
  std::printf("%s (%zu entries, %.1f MiB on disk), %d calls each:\n", name, entries + 1,
              static_cast<double>(fs::file_size(floor_file)) / (1024 * 1024), calls);
  persist.print("persist_setting");
  floor.print("atomic write only (floor)");
  fs::remove_all(folder);
}

}  // namespace

int main(int argc, char** argv) {
  const int calls = argc > 1 ? std::atoi(argv[1]) : 200;
  run_case("1 MiB store", 1000, 1 << 20, calls);
  run_case("50 MiB store", 200, 50 << 20, calls);
}
