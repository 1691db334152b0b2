/*
 * Counts open streams under one mutex, so testing both limits and taking a slot are a single step.
 */
#include "pty_stream_pool.hpp"

namespace hostproxy {

bool ptyStreamPool::acquire(const std::string& host) {
  std::lock_guard lock(mu);
  auto it = hosts.find(host);
  int n = it == hosts.end() ? 0 : it->second;
  if (n >= kPerHost || total_ >= kTotal) return false;
  hosts[host] = n + 1;
  ++total_;
  return true;
}

void ptyStreamPool::release(const std::string& host) {
  std::lock_guard lock(mu);
  auto it = hosts.find(host);
  if (it == hosts.end()) return;
  // Erasing at zero makes an extra release find no entry and change nothing.
  if (--it->second == 0) hosts.erase(it);
  --total_;
}

int ptyStreamPool::total() const {
  std::lock_guard lock(mu);
  return total_;
}

}  // namespace hostproxy
