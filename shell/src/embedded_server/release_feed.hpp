#pragma once
#include <array>
#include <chrono>
#include <functional>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <sys/types.h>
#include <string_view>

namespace zorvi::shell {

enum class ReleaseFeed { desktop = 0, hook = 1 };

// The feed served at `path`, if the path is a feed route.
std::optional<ReleaseFeed> release_feed_for_path(std::string_view path);

// "https://<feed host>/desktop/latest/manifest.json" and the hook's.
std::string release_feed_url(std::string_view feed_origin, ReleaseFeed feed);

struct FeedFetch {
  bool ok = false;
  std::string body;   // curl's standard output when ok
  std::string error;  // the failure text otherwise
};

// A feed larger than this is refused as a failed fetch: a feed is a small
// manifest, and whatever is fetched stays in memory for an hour.
inline constexpr std::size_t kMaxFeedBody = 1024 * 1024;

// The curl children of fetches in flight, so that a stopping server ends
// them instead of waiting up to curl's own limit.
class FeedFetches {
 public:
  // False once abandoned: the caller must not go on with that child.
  bool add(pid_t pid);
  void remove(pid_t pid);
  // Kills every fetch in flight and refuses new ones.
  void abandon();

 private:
  std::mutex lock_;
  bool abandoned_ = false;
  std::set<pid_t> running_;
};

// Blocking: runs `curl -fsSL --max-time 10 <url>` and collects its output,
// at most `max_body` bytes of it.
FeedFetch fetch_release_feed(const std::string& curl_program, const std::string& url,
                             FeedFetches* fetches = nullptr, std::size_t max_body = kMaxFeedBody);

// The last successful fetch of each feed, served while younger than
// `max_age`. Entries are replaced, never removed.
class ReleaseFeedCache {
 public:
  using Clock = std::function<std::chrono::steady_clock::time_point()>;

  ReleaseFeedCache(Clock clock, std::chrono::seconds max_age) : clock_(std::move(clock)), max_age_(max_age) {}

  std::optional<std::string> fresh(ReleaseFeed feed);
  void store(ReleaseFeed feed, std::string body);

 private:
  struct Entry {
    std::mutex lock;
    std::optional<std::chrono::steady_clock::time_point> fetched_at;
    std::string body;
  };
  Clock clock_;
  std::chrono::seconds max_age_;
  std::array<Entry, 2> entries_;
};

}  // namespace zorvi::shell
