/*
 * Maps the two update-manifest routes to a feed, fetches that feed's manifest by running curl as a
 * child process, and keeps the last stored body per feed in memory. The ReleaseFeed value picks
 * the URL and also indexes the cache slot. A fetch blocks its thread on the child's pipe, so the
 * child's pid is shared through FeedFetches, where another thread can end it. Fetching and caching
 * do not call each other: the caller asks fresh(), fetches on a miss and stores a good body.
 */
#include "release_feed.hpp"

#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <system_error>

#include "zorvi/common/child_process.hpp"

namespace zorvi::shell {

std::optional<ReleaseFeed> release_feed_for_path(std::string_view path) {
  if (path == "/desktop/update/manifest") return ReleaseFeed::desktop;
  if (path == "/desktop/hook/update/manifest") return ReleaseFeed::hook;
  return std::nullopt;
}

std::string release_feed_url(std::string_view feed_origin, ReleaseFeed feed) {
  std::string url(feed_origin);
  url.append(feed == ReleaseFeed::desktop ? "/desktop/latest/manifest.json" : "/hook/latest/manifest.json");
  return url;
}

// The flag and the set share one lock, so a child is either registered before abandon() walks the
// set, and killed there, or refused here.
bool FeedFetches::add(pid_t pid) {
  std::lock_guard guard(lock_);
  if (abandoned_) return false;
  running_.insert(pid);
  return true;
}

void FeedFetches::remove(pid_t pid) {
  std::lock_guard guard(lock_);
  running_.erase(pid);
}

void FeedFetches::abandon() {
  std::lock_guard guard(lock_);
  abandoned_ = true;
  // Registered children are not reaped yet, so their pids are still theirs.
  for (pid_t pid : running_) ::kill(pid, SIGKILL);
}

FeedFetch fetch_release_feed(const std::string& curl_program, const std::string& url, FeedFetches* fetches,
                             std::size_t max_body) {
  FeedFetch result;
  try {
    common::SpawnOptions options;
    options.argv = {curl_program, "-fsSL", "--max-time", "10", url};
    options.in = common::Stdio::null;
    options.out = common::Stdio::pipe;
    options.err = common::Stdio::null;  // curl's messages are not used
    common::ChildProcess child = common::ChildProcess::spawn(options);
    // The child's destructor kills and reaps it on every early return.
    if (fetches && !fetches->add(child.pid())) {
      result.error = "the server is stopping";
      return result;
    }
    // Declared after child, so it is destroyed first: on an early return or a throw the pid leaves
    // the set before child's destructor reaps it.
    struct Unregister {
      FeedFetches* fetches;
      pid_t pid;
      ~Unregister() {
        if (fetches) fetches->remove(pid);
      }
    } unregister{fetches, child.pid()};
    char chunk[16384];
    for (;;) {
      ssize_t n = ::read(child.stdout_fd().get(), chunk, sizeof chunk);
      if (n > 0) {
        // Checked before appending, so the body never grows past the limit: with 1048576, a total
        // of exactly 1048576 passes and 1048577 fails.
        if (result.body.size() + static_cast<std::size_t>(n) > max_body) {
          result.body.clear();
          result.error = "release feed larger than " + std::to_string(max_body) + " bytes";
          return result;
        }
        result.body.append(chunk, static_cast<std::size_t>(n));
      } else if (n == 0) {
        break;
      } else if (errno != EINTR) {
        throw std::system_error(errno, std::generic_category(), "reading curl's output");
      }
    }
    // Must precede wait(): once the child is reaped its pid can be reused, and abandon() would
    // then kill an unrelated process.
    if (fetches) fetches->remove(child.pid());
    int status = child.wait();
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0) {
      result.ok = true;
      return result;
    }
    // curl may have written part of a body before failing, for example when --max-time cut the
    // transfer.
    result.body.clear();
    result.error = WIFEXITED(status) ? "curl exited with exit status: " + std::to_string(WEXITSTATUS(status))
                                     : "curl exited with signal: " + std::to_string(WTERMSIG(status));
  } catch (const std::exception& e) {
    result.body.clear();
    result.error = e.what();
  }
  return result;
}

std::optional<std::string> ReleaseFeedCache::fresh(ReleaseFeed feed) {
  Entry& entry = entries_[static_cast<std::size_t>(feed)];
  std::lock_guard guard(entry.lock);
  if (!entry.fetched_at) return std::nullopt;
  // The cast drops fractions: with a max_age of 3600, an age of 3599.9 s counts as 3599 and is
  // still served.
  auto age = std::chrono::duration_cast<std::chrono::seconds>(clock_() - *entry.fetched_at);
  if (age >= max_age_) return std::nullopt;
  return entry.body;
}

void ReleaseFeedCache::store(ReleaseFeed feed, std::string body) {
  Entry& entry = entries_[static_cast<std::size_t>(feed)];
  std::lock_guard guard(entry.lock);
  // Locks are per entry, so clock_ can run on two threads at once for different feeds.
  entry.fetched_at = clock_();
  entry.body = std::move(body);
}

}  // namespace zorvi::shell
