#include "upstream_pool.hpp"

#include <sys/socket.h>

#include <cerrno>

namespace zorvi::shell {
using boost::asio::ip::tcp;
using boost::system::error_code;

namespace {

// Open, and silent since its last answer: a daemon that closed it sent its
// end of file, and any byte it sent unasked would be taken for the next
// answer.
bool looks_open(tcp::socket& socket) {
  char byte;
  ssize_t n;
  do n = ::recv(socket.native_handle(), &byte, 1, MSG_PEEK | MSG_DONTWAIT);
  while (n < 0 && errno == EINTR);
  return n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
}

}  // namespace

std::optional<tcp::socket> UpstreamPool::take() {
  while (!idle_.empty()) {
    tcp::socket socket = std::move(idle_.back().socket);
    idle_.pop_back();
    if (looks_open(socket)) return socket;
    error_code ignored;
    socket.close(ignored);
  }
  return std::nullopt;
}

void UpstreamPool::give_back(tcp::socket socket) {
  if (idle_.size() >= kMaxIdle) {
    error_code ignored;
    idle_.front().socket.close(ignored);
    idle_.pop_front();
  }
  if (!sweep_) sweep_.emplace(socket.get_executor());
  idle_.push_back({std::move(socket), std::chrono::steady_clock::now()});
  sweep_later();
}

void UpstreamPool::clear() {
  error_code ignored;
  for (Idle& kept : idle_) kept.socket.close(ignored);
  idle_.clear();
  sweep_.reset();
  sweeping_ = false;
}

// One timer for the whole pool, armed for the oldest connection's limit.
void UpstreamPool::sweep_later() {
  if (sweeping_ || idle_.empty()) return;
  sweeping_ = true;
  sweep_->expires_at(idle_.front().since + kIdleLimit);
  sweep_->async_wait([this](error_code ec) {
    sweeping_ = false;
    if (ec) return;
    auto now = std::chrono::steady_clock::now();
    while (!idle_.empty() && now - idle_.front().since >= kIdleLimit) {
      error_code ignored;
      idle_.front().socket.close(ignored);
      idle_.pop_front();
    }
    sweep_later();
  });
}

}  // namespace zorvi::shell
