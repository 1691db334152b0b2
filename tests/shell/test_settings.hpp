#pragma once
// Test-only settings from the environment, for the test programs alone: the
// product reads none of these.
//   ZORVI_TEST_UPDATE_ENDPOINT, ZORVI_TEST_UPDATE_PUBKEY (public-key file
//   text), ZORVI_TEST_UPDATE_CA (CA file), ZORVI_TEST_UPDATE_RUNNING
//   (running version), ZORVI_TEST_UPDATE_STALL, ZORVI_TEST_UPDATE_REQUEST and
//   ZORVI_TEST_UPDATE_DEADLINE
//   (seconds), ZORVI_TEST_UPDATE_MAX_ARCHIVE and
//   ZORVI_TEST_UPDATE_MAX_UNPACKED (bytes);
//   ZORVI_TEST_WATCHDOG "interval ms,footprint limit bytes,unfocused s".
#include <cstdlib>
#include <sstream>
#include <string>

#include "update/updater.hpp"
#include "watchdog/web_content_watch.hpp"

namespace zorvi::shell::testing {

inline const char* test_env(const char* name) {
  const char* value = std::getenv(name);
  return value && *value ? value : nullptr;
}

inline void apply_test_update_settings(update::UpdaterSettings& s) {
  if (auto v = test_env("ZORVI_TEST_UPDATE_ENDPOINT")) s.endpoint = v;
  if (auto v = test_env("ZORVI_TEST_UPDATE_PUBKEY")) s.public_key = v;
  if (auto v = test_env("ZORVI_TEST_UPDATE_CA")) s.fetch.ca_file = v;
  if (auto v = test_env("ZORVI_TEST_UPDATE_RUNNING")) s.running_version = v;
  if (auto v = test_env("ZORVI_TEST_UPDATE_STALL")) s.fetch.connect_and_stall = std::chrono::seconds(std::stol(v));
  if (auto v = test_env("ZORVI_TEST_UPDATE_REQUEST")) s.fetch.request = std::chrono::seconds(std::stol(v));
  if (auto v = test_env("ZORVI_TEST_UPDATE_DEADLINE")) s.download_deadline = std::chrono::seconds(std::stol(v));
  if (auto v = test_env("ZORVI_TEST_UPDATE_MAX_ARCHIVE")) s.max_archive_bytes = std::stoull(v);
  if (auto v = test_env("ZORVI_TEST_UPDATE_MAX_UNPACKED")) s.unpack.max_unpacked_bytes = std::stoull(v);
}

inline void apply_test_watchdog_limits(watchdog::WatchLimits& limits) {
  const char* v = test_env("ZORVI_TEST_WATCHDOG");
  if (!v) return;
  std::istringstream in(v);
  long long interval = 0, footprint = 0, unfocused = 0;
  char comma = 0;
  if (in >> interval >> comma >> footprint >> comma >> unfocused) {
    limits.interval = std::chrono::milliseconds(interval);
    limits.footprint_limit = static_cast<std::uint64_t>(footprint);
    limits.unfocused = std::chrono::seconds(unfocused);
  }
}

}  // namespace zorvi::shell::testing
