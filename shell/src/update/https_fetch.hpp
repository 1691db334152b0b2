#pragma once
// HTTPS requests of the updater, through libcurl: https only, redirects only
// to https, a connect and stall limit instead of a cap on the whole transfer.
#include <chrono>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>

namespace zorvi::shell::update {

struct FetchLimits {
  // Limit for connecting, and for a transfer during which no byte arrives.
  std::chrono::seconds connect_and_stall{30};
  // Limit for a whole request that is not a download (the feed): a server
  // that trickles bytes never stalls, but must not hold the update lock.
  std::chrono::seconds request{30};
  std::string ca_file;  // empty: the system's trust store
};

// The transfer was still running at its deadline.
struct DeadlinePassed : std::runtime_error {
  DeadlinePassed() : std::runtime_error("deadline passed") {}
};

// GET `url` into memory within `limits.request`; a 2xx answer of at most
// `max_bytes` is needed.
// Throws std::runtime_error with the reason.
std::string fetch_text(const std::string& url, std::size_t max_bytes, const FetchLimits& limits);

// GET `url` into the file `fd` (written from where it stands), at most
// `max_bytes`, ended at `deadline`. Throws DeadlinePassed or
// std::runtime_error with the reason.
void download_to_fd(const std::string& url, int fd, std::uint64_t max_bytes,
                    std::chrono::steady_clock::time_point deadline, const FetchLimits& limits);

}  // namespace zorvi::shell::update
