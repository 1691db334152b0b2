#pragma once
#include <glib.h>

#include <chrono>
#include <functional>
#include <list>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>

namespace zorvi::shell::platform {

// Events held back for a page until it listens to them, on main-loop timers
// that end with their owner.
class PendingEvents {
 public:
  using Deliver = std::function<void(const std::string& event, const nlohmann::json& payload)>;
  using Listening = std::function<bool(const std::string& event)>;

  PendingEvents(Deliver deliver, Listening listening);
  ~PendingEvents();
  PendingEvents(const PendingEvents&) = delete;
  PendingEvents& operator=(const PendingEvents&) = delete;

  // Delivers `event` once: after `delay`, as soon as the page listens to it,
  // or at `give_up` (counted from now) whether it listens or not.
  void add(std::string event, nlohmann::json payload, std::chrono::milliseconds delay,
           std::chrono::milliseconds give_up);
  // The page has just started listening to `event`.
  void listening(const std::string& event);

 private:
  struct Entry {
    PendingEvents* owner;
    std::string event;
    nlohmann::json payload;
    bool armed = false;  // the delay has passed
    guint delay_source = 0, give_up_source = 0;
  };
  void deliver(Entry* entry);

  Deliver deliver_;
  Listening listening_;
  std::list<std::unique_ptr<Entry>> entries_;
};

}  // namespace zorvi::shell::platform
