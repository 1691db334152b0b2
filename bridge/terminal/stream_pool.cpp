/*
 * Grants stream slots by counting them per host and in total. A host whose count reaches zero
 * leaves the map, so a release for an unknown host changes nothing.
 */
#include "terminal/stream_pool.hpp"

namespace zorvi::bridge::terminal {

bool PtyStreamPool::acquire(const std::string& host) {
  auto it = hosts_.find(host);
  int n = it == hosts_.end() ? 0 : it->second;
  if (n >= kPerHost || total_ >= kTotal) return false;
  hosts_[host] = n + 1;
  ++total_;
  return true;
}

void PtyStreamPool::release(const std::string& host) {
  auto it = hosts_.find(host);
  if (it == hosts_.end()) return;
  if (--it->second == 0) hosts_.erase(it);
  --total_;
}

int PtyStreamPool::total() const { return total_; }

}  // namespace zorvi::bridge::terminal
