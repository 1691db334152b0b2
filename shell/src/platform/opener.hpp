#pragma once
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace zorvi::shell::platform {

// Hands `target` to the desktop's opener ("xdg-open", found through PATH) as
// one argument, with no shell, stdin and output on /dev/null. Never blocks:
// the opener is reaped by the main loop and a failure (cannot start, non-zero
// exit) is reported through `on_error` there.
void launch_opener(const std::string& target, std::function<void(const std::string& error)> on_error);

using RevealDone = std::function<void(std::optional<std::string> error)>;

// Shows items in their folders, selected, in the file manager (the desktop's
// FileManager1 service on the session bus), falling back to opening the
// folder with the desktop's opener. The item itself is never opened or run.
// One item at a time: a request for an item already waiting or being shown
// joins it, so a burst of requests never starts a burst of processes. Each
// `done` gets nothing or an error text, on the main thread. Main thread only.
class Revealer : public std::enable_shared_from_this<Revealer> {
 public:
  void reveal(const std::string& item, RevealDone done);

 private:
  struct Request {
    std::string item;
    std::vector<RevealDone> waiting;
  };
  void start_front();
  void finish_front(std::optional<std::string> error);

  std::deque<Request> queue_;  // the front one is being shown
};

}  // namespace zorvi::shell::platform
