#include "release_feed.hpp"

#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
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

FeedFetch fetch_release_feed(const std::string& curl_program, const std::string& url) {
  FeedFetch result;
  try {
    SpawnOptions options;
    options.argv = {curl_program, "-fsSL", "--max-time", "10", url};
    options.in = Stdio::null;
    options.out = Stdio::pipe;
    options.err = Stdio::null;  // curl's messages are not used
    ChildProcess child = ChildProcess::spawn(options);
    char chunk[16384];
    for (;;) {
      ssize_t n = ::read(child.stdout_fd().get(), chunk, sizeof chunk);
      if (n > 0) {
        result.body.append(chunk, static_cast<std::size_t>(n));
      } else if (n == 0) {
        break;
      } else if (errno != EINTR) {
        throw std::system_error(errno, std::generic_category(), "reading curl's output");
      }
    }
    int status = child.wait();
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0) {
      result.ok = true;
      return result;
    }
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
  auto age = std::chrono::duration_cast<std::chrono::seconds>(clock_() - *entry.fetched_at);
  if (age >= max_age_) return std::nullopt;
  return entry.body;
}

void ReleaseFeedCache::store(ReleaseFeed feed, std::string body) {
  Entry& entry = entries_[static_cast<std::size_t>(feed)];
  std::lock_guard guard(entry.lock);
  entry.fetched_at = clock_();
  entry.body = std::move(body);
}

}  // namespace zorvi::shell
