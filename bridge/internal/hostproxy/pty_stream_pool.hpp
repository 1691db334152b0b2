#pragma once
#include <map>
#include <mutex>
#include <string>

namespace hostproxy {

// Open terminal and control streams, per host and in all.
class ptyStreamPool {
 public:
  static constexpr int kPerHost = 4;
  static constexpr int kTotal = 36;

  bool acquire(const std::string& host);
  void release(const std::string& host);
  int total() const;

 private:
  mutable std::mutex mu;
  std::map<std::string, int> hosts;
  int total_ = 0;
};

// Gives the slot back when the handler leaves, whatever way it leaves.
class ptyStreamSlot {
 public:
  ptyStreamSlot(ptyStreamPool& pool, std::string host) : pool_(pool), host_(std::move(host)) {}
  ptyStreamSlot(const ptyStreamSlot&) = delete;
  ptyStreamSlot& operator=(const ptyStreamSlot&) = delete;
  ~ptyStreamSlot() { pool_.release(host_); }

 private:
  ptyStreamPool& pool_;
  std::string host_;
};

}  // namespace hostproxy
