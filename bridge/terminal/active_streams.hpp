#pragma once
#include <functional>
#include <list>
#include <utility>

namespace zorvi::bridge::terminal {

// The streams that are running now, each with a way to stop it, so that a
// shutdown ends their children before it asks ssh masters to exit.
// Single-threaded: the bridge's loop.
class ActiveStreams {
 public:
  // Keeps one stream listed for as long as it lives.
  class Entry {
   public:
    Entry(ActiveStreams& owner, std::list<std::function<void()>>::iterator it) : owner_(&owner), it_(it) {}
    Entry(Entry&& other) noexcept : owner_(std::exchange(other.owner_, nullptr)), it_(other.it_) {}
    Entry(const Entry&) = delete;
    Entry& operator=(const Entry&) = delete;
    ~Entry() {
      if (owner_) owner_->stops_.erase(it_);
    }

   private:
    ActiveStreams* owner_;
    std::list<std::function<void()>>::iterator it_;
  };

  // `stop` must end the stream's child at once; it may run more than once.
  [[nodiscard]] Entry add(std::function<void()> stop) {
    return Entry(*this, stops_.insert(stops_.end(), std::move(stop)));
  }
  void stop_all() {
    auto copy = stops_;  // a stop may end its stream and so its entry
    for (auto& stop : copy) stop();
  }
  bool empty() const { return stops_.empty(); }

 private:
  std::list<std::function<void()>> stops_;
};

}  // namespace zorvi::bridge::terminal
