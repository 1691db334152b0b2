// forwards.json in the control folder: what a bridge started after a crash
// takes back.
#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "forwards/forwards.hpp"
#include "zorvi/common/unique_fd.hpp"

namespace zorvi::bridge::forwards {

namespace asio = boost::asio;

std::string encode_forward_state(const std::map<std::string, std::set<int>>& state) {
  // std::map and std::set already give ascending keys and ports.
  nlohmann::json j = nlohmann::json::object();
  for (const auto& [target, ports] : state) {
    if (!ports.empty()) j[target] = ports;
  }
  return j.dump();
}

namespace {

// Temp file in the same folder, fsync, rename: a reader sees the old file or
// the new one, never a torn one.
void write_file_atomically(const std::string& path, const std::string& text) {
  std::string tmp = path + ".tmp-" + std::to_string(::getpid());
  zorvi::common::UniqueFd fd(::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600));
  if (!fd) return;
  std::size_t off = 0;
  while (off < text.size()) {
    ssize_t n = ::write(fd.get(), text.data() + off, text.size() - off);
    if (n <= 0) {
      ::unlink(tmp.c_str());
      return;
    }
    off += static_cast<std::size_t>(n);
  }
  ::fchmod(fd.get(), 0600);
  ::fsync(fd.get());
  fd.reset();
  if (::rename(tmp.c_str(), path.c_str()) != 0) ::unlink(tmp.c_str());
}

}  // namespace

asio::awaitable<void> persist_forward_state(hosts::HostRegistry& registry) {
  std::string path = registry.forwards_file_path();
  if (path.empty()) co_return;
  std::map<std::string, std::set<int>> state;
  for (auto* b : registry.list())
    if (auto ports = b->forwarded_ports(); !ports.empty()) state[b->name] = std::move(ports);
  write_file_atomically(path, encode_forward_state(state));
}

void load_forward_state(hosts::HostRegistry& registry) {
  std::string path = registry.forwards_file_path();
  if (path.empty()) return;
  std::ifstream in(path);
  if (!in) return;
  std::stringstream text;
  text << in.rdbuf();
  auto j = nlohmann::json::parse(text.str(), nullptr, false);
  if (!j.is_object()) return;
  for (const auto& [target, ports] : j.items()) {
    if (!ports.is_array()) continue;
    auto* b = registry.bridge(target);
    if (!b) continue;
    for (const auto& p : ports) {
      if (!p.is_number_integer()) continue;
      auto port = p.get<std::int64_t>();
      if (valid_port(port) && !local_port_free(static_cast<int>(port))) b->add_forward(static_cast<int>(port));
    }
  }
}

}  // namespace zorvi::bridge::forwards
