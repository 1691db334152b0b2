#pragma once
#include <map>
#include <string>

namespace zorvi::bridge::terminal {

// Open terminal and control streams, per host and in all. Used only on the
// bridge's one event-loop thread, so it takes no lock.
class PtyStreamPool {
 public:
  static constexpr int kPerHost = 4;
  static constexpr int kTotal = 36;

  bool acquire(const std::string& host);
  void release(const std::string& host);
  int total() const;

 private:
  std::map<std::string, int> hosts_;
  int total_ = 0;
};

// Gives the slot back when the handler leaves, whatever way it leaves.
class PtyStreamSlot {
 public:
  PtyStreamSlot(PtyStreamPool& pool, std::string host) : pool_(pool), host_(std::move(host)) {}
  PtyStreamSlot(const PtyStreamSlot&) = delete;
  PtyStreamSlot& operator=(const PtyStreamSlot&) = delete;
  ~PtyStreamSlot() { pool_.release(host_); }

 private:
  PtyStreamPool& pool_;
  std::string host_;
};

}  // namespace zorvi::bridge::terminal
