/*
 * Fetches over HTTPS with libcurl, into a string or a file descriptor. Both entry points fill a
 * Transfer with a sink and limits and pass it to run_transfer, which blocks until curl is done.
 * Curl's callbacks enforce the limits and note why they stopped; run_transfer then turns those
 * notes, curl's own errors and bad statuses into exceptions.
 */
#include "update/https_fetch.hpp"

#include <curl/curl.h>
#include <unistd.h>

#include <cerrno>
#include <functional>
#include <memory>
#include <mutex>
#include <string_view>

namespace zorvi::shell::update {
namespace {

// Reaches the callbacks as curl's user pointer, so it must outlive the transfer. The three flags
// keep the reason for an abort, which curl's result code alone does not tell.
struct Transfer {
  std::function<bool(std::string_view)> sink;  // false aborts
  std::uint64_t max_bytes = 0;
  std::uint64_t received = 0;
  std::optional<std::chrono::steady_clock::time_point> deadline;
  bool too_large = false;
  bool sink_failed = false;
  bool deadline_passed = false;
};

std::size_t on_data(char* data, std::size_t size, std::size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  const std::size_t n = size * count;
  // Counted before the sink sees the data, so it never gets more than `max_bytes`: with a limit of
  // 10 and 8 received, a block of 3 is refused whole.
  if (t->received + n > t->max_bytes) {
    t->too_large = true;
    // Any count other than `n` makes curl abort the transfer.
    return 0;
  }
  t->received += n;
  if (!t->sink({data, n})) {
    t->sink_failed = true;
    return 0;
  }
  return n;
}

// Curl also calls this while no data arrives, so the deadline ends a silent transfer too.
int on_progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  auto* t = static_cast<Transfer*>(user);
  if (t->deadline && std::chrono::steady_clock::now() >= *t->deadline) {
    t->deadline_passed = true;
    return 1;
  }
  return 0;
}

void run_transfer(const std::string& url, Transfer& t, const FetchLimits& limits,
                  std::optional<std::chrono::seconds> whole_request = std::nullopt) {
  static std::once_flag init;
  std::call_once(init, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
  std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), curl_easy_cleanup);
  if (!curl) throw std::runtime_error("cannot make an HTTP client");
  char error[CURL_ERROR_SIZE] = {};
  CURL* c = curl.get();
  const long stall = static_cast<long>(limits.connect_and_stall.count());
  curl_easy_setopt(c, CURLOPT_URL, url.c_str());
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "https");
  // Without this, the https rule above would not cover redirects.
  curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "https");
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(c, CURLOPT_MAXREDIRS, 5L);
  curl_easy_setopt(c, CURLOPT_FAILONERROR, 1L);
  // Keeps curl from using signals for timeouts, which does not suit a program with several
  // threads.
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, stall);
  curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L);
  // Gives up when less than one byte per second arrives for `stall` seconds, however long the
  // whole transfer may take.
  curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, stall);
  if (whole_request) curl_easy_setopt(c, CURLOPT_TIMEOUT, static_cast<long>(whole_request->count()));
  // Stops early when the server announces too large a size; on_data covers answers that announce
  // none.
  curl_easy_setopt(c, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(t.max_bytes));
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, error);
  curl_easy_setopt(c, CURLOPT_USERAGENT, "zorvi-desktop");
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, on_data);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &t);
  // Progress calls are off by default; without this line on_progress would never run and the
  // deadline would have no effect.
  curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, on_progress);
  curl_easy_setopt(c, CURLOPT_XFERINFODATA, &t);
  if (!limits.ca_file.empty()) curl_easy_setopt(c, CURLOPT_CAINFO, limits.ca_file.c_str());

  const CURLcode rc = curl_easy_perform(c);
  // The flags come before `rc`, which would only report a generic abort.
  if (t.deadline_passed) throw DeadlinePassed();
  if (t.too_large || rc == CURLE_FILESIZE_EXCEEDED)
    throw std::runtime_error("the answer is larger than " + std::to_string(t.max_bytes) + " bytes");
  if (t.sink_failed) throw std::runtime_error("cannot store the answer");
  if (rc != CURLE_OK) throw std::runtime_error(error[0] ? error : curl_easy_strerror(rc));
  long status = 0;
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
  // CURLOPT_FAILONERROR covers 400 and above; this also rejects others, such as a 304.
  if (status < 200 || status > 299) throw std::runtime_error("HTTP status " + std::to_string(status));
}

}  // namespace

std::string fetch_text(const std::string& url, std::size_t max_bytes, const FetchLimits& limits) {
  std::string body;
  Transfer t;
  t.max_bytes = max_bytes;
  t.sink = [&body](std::string_view data) {
    body.append(data);
    return true;
  };
  run_transfer(url, t, limits, limits.request);
  return body;
}

// Leaves `fd` open, and after an exception the bytes written so far remain in it.
void download_to_fd(const std::string& url, int fd, std::uint64_t max_bytes,
                    std::chrono::steady_clock::time_point deadline, const FetchLimits& limits) {
  Transfer t;
  t.max_bytes = max_bytes;
  t.deadline = deadline;
  t.sink = [fd](std::string_view data) {
    while (!data.empty()) {
      const ssize_t n = ::write(fd, data.data(), data.size());
      if (n < 0 && errno == EINTR) continue;
      // A write of zero bytes counts as a failure, or the loop could spin forever.
      if (n <= 0) return false;
      data.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
  };
  run_transfer(url, t, limits);
}

}  // namespace zorvi::shell::update
