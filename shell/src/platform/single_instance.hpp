#pragma once
#include <filesystem>
#include <functional>
#include <optional>

#include "zorvi/common/unique_fd.hpp"

namespace zorvi::shell::platform {

// One running instance per data folder: a flock on ".instance.lock" decides,
// and a unix socket ".instance.sock" beside it (an abstract name when that
// path is too long for a socket address) lets a later launch wake the first.
// Only connections from the same user id are taken as wake-ups.
class SingleInstance {
 public:
  // The lock when this is the first instance. Otherwise wakes the running
  // instance (best effort) and returns nothing.
  static std::optional<SingleInstance> acquire(const std::filesystem::path& folder);

  // Starts taking wake-ups on the GLib main loop; `on_wake` runs there.
  void listen(std::function<void()> on_wake);

  SingleInstance(SingleInstance&&) noexcept;
  SingleInstance& operator=(SingleInstance&&) noexcept;
  ~SingleInstance();

 private:
  SingleInstance() = default;
  common::UniqueFd lock_;
  common::UniqueFd listener_;
  std::filesystem::path socket_path_;
  unsigned source_ = 0;
  std::function<void()>* on_wake_ = nullptr;
};

}  // namespace zorvi::shell::platform
