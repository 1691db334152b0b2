/*
 * Holds the forwards' plain logic: JSON output, ordering, port checks, and the parsing of lsof and
 * ssh text. Apart from local_port_free, which briefly opens a socket, the functions work on their
 * arguments alone. The parsers skip or reject input they cannot use instead of throwing on it, so
 * a damaged record costs that record and not the whole list.
 */
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <charconv>

#include "forwards/forwards.hpp"
#include "hosts/ssh_target.hpp"
#include "zorvi/common/unique_fd.hpp"
#include "zorvi/common/utf8.hpp"

namespace zorvi::bridge::forwards {

// A pid of 0 and an empty name mean "not known" and are left out of the object.
nlohmann::json to_json(const HostForward& f) {
  nlohmann::json j = {{"host", f.host}, {"port", f.port}};
  if (f.pid != 0) j["pid"] = f.pid;
  if (!f.name.empty()) j["name"] = f.name;
  return j;
}

nlohmann::json to_json(const std::vector<HostForward>& list) {
  nlohmann::json arr = nlohmann::json::array();
  for (const auto& f : list) arr.push_back(to_json(f));
  return arr;
}

void sort_forwards(std::vector<HostForward>& list) {
  std::sort(list.begin(), list.end(),
            [](const HostForward& a, const HostForward& b) { return std::tie(a.host, a.port) < std::tie(b.host, b.port); });
}

// Takes 64 bits so that callers can test before narrowing: 65537 cut to 16 bits would pass as port
// 1.
bool valid_port(std::int64_t port) { return port >= 1 && port <= 65535; }

// Tests by really listening on the IPv4 loopback address. Any failure, even to create the socket,
// reads as "not free", and the probe socket closes on return.
bool local_port_free(int port) {
  zorvi::common::UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!fd) return false;
  // Without SO_REUSEADDR, old connections in TIME_WAIT could make the port of a tunnel that has
  // just stopped look taken.
  int one = 1;
  ::setsockopt(fd.get(), SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::bind(fd.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) return false;
  return ::listen(fd.get(), 1) == 0;
}

std::string forward_spec(int port) {
  auto p = std::to_string(port);
  return "127.0.0.1:" + p + ":127.0.0.1:" + p;
}

namespace {

// A decimal number, 0 when the text is not one (as the lister's fields are read).
int decimal_or_zero(std::string_view s) {
  // from_chars stops at the first non-digit, so the end check is what turns "80a" into 0. A minus
  // sign is accepted, so callers test for a value above 0.
  int v = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  return ec == std::errc() && end == s.data() + s.size() ? v : 0;
}

}  // namespace

// The pid and command carry over to the "n" lines after them: "p812", "cssh", "n[::1]:8080" gives
// host "::1", port 8080, process "ssh", pid 812. A new "p" line clears the command so that it
// cannot pass to the next process.
std::vector<ListeningPort> parse_lsof_output(std::string_view output) {
  std::vector<ListeningPort> out;
  int pid = 0;
  std::string command;
  while (!output.empty()) {
    auto nl = output.find('\n');
    std::string_view line = output.substr(0, nl);
    output = nl == std::string_view::npos ? std::string_view{} : output.substr(nl + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.size() < 2) continue;
    std::string_view value = line.substr(1);
    switch (line[0]) {
      case 'p':
        pid = decimal_or_zero(value);
        command.clear();
        break;
      case 'c':
        command = std::string(value);
        break;
      case 'n': {
        constexpr std::string_view kListen = " (LISTEN)";
        if (value.size() > 8 && value.ends_with(kListen)) value.remove_suffix(kListen.size());
        // The last colon, because an IPv6 host contains colons itself.
        auto colon = value.rfind(':');
        if (colon == std::string_view::npos) break;
        std::string_view host = value.substr(0, colon);
        while (!host.empty() && (host.front() == '[' || host.front() == ']')) host.remove_prefix(1);
        while (!host.empty() && (host.back() == '[' || host.back() == ']')) host.remove_suffix(1);
        int port = decimal_or_zero(value.substr(colon + 1));
        if (pid > 0 && port > 0) out.push_back({std::string(host), port, command, pid});
        break;
      }
      default:
        break;
    }
  }
  return out;
}

// "ssh" and "/usr/bin/SSH" match, "sshd" does not.
bool is_ssh_tunnel_listener(std::string_view command_name) {
  auto name = zorvi::common::ascii_lower(command_name);
  return name == "ssh" || name.ends_with("/ssh");
}

std::string ssh_tunnel_target(std::string_view command_line) {
  std::vector<std::string_view> fields;
  std::size_t i = 0;
  while (i < command_line.size()) {
    while (i < command_line.size() && std::isspace(static_cast<unsigned char>(command_line[i]))) ++i;
    std::size_t start = i;
    while (i < command_line.size() && !std::isspace(static_cast<unsigned char>(command_line[i]))) ++i;
    if (i > start) fields.push_back(command_line.substr(start, i - start));
  }
  // The bound leaves out the last word, so a trailing "--" has no target to name.
  for (std::size_t k = 0; k + 1 < fields.size(); ++k) {
    if (fields[k] == "--") return std::string(fields[k + 1]);
  }
  // Two words are required so that a bare "ssh" is not taken for its own target; "ssh -N box"
  // gives "box".
  if (fields.size() >= 2 && hosts::target_matches_syntax(fields.back())) return std::string(fields.back());
  return {};
}

}  // namespace zorvi::bridge::forwards
