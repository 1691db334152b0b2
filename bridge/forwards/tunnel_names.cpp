/*
 * Finds a friendlier name for a tunnel's host, first in the ssh configuration and then in
 * tailscale's status. Both sources are parsed into maps with lower-case keys, and resolve() lowers
 * the host part of its target in the same way before the lookup. The resolver caches both maps,
 * and its mutex covers the refresh and the lookup together. A source that is missing or fails
 * becomes an empty map, so the result is simply no name.
 */
#include "forwards/tunnel_names.hpp"

#include <pwd.h>
#include <unistd.h>

#include <boost/asio/ip/address.hpp>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "forwards/os_ops.hpp"
#include "hosts/ssh_command.hpp"
#include "zorvi/common/utf8.hpp"

namespace zorvi::bridge::forwards {

namespace asio = boost::asio;

namespace {

using zorvi::common::iequals_ascii;
std::string lower(std::string_view s) { return zorvi::common::ascii_lower(s); }

// "=" separates like a blank, so "HostName=srv" and "HostName srv" give the same two fields.
std::vector<std::string_view> config_fields(std::string_view line) {
  std::vector<std::string_view> out;
  std::size_t i = 0;
  auto sep = [](char c) { return c == ' ' || c == '\t' || c == '='; };
  while (i < line.size()) {
    while (i < line.size() && sep(line[i])) ++i;
    std::size_t start = i;
    while (i < line.size() && !sep(line[i])) ++i;
    if (i > start) out.push_back(line.substr(start, i - start));
  }
  return out;
}

// An empty HOME counts as unset, and the password database is asked instead.
std::string home_folder() {
  if (const char* h = std::getenv("HOME"); h && *h) return h;
  if (const passwd* pw = ::getpwuid(::getuid()); pw && pw->pw_dir) return pw->pw_dir;
  return {};
}

// Machine members match whatever their letter case.
const nlohmann::json* member(const nlohmann::json& obj, std::string_view name) {
  if (!obj.is_object()) return nullptr;
  if (auto it = obj.find(std::string(name)); it != obj.end()) return &*it;
  for (auto it = obj.begin(); it != obj.end(); ++it)
    if (common::iequals_ascii(it.key(), name)) return &*it;
  return nullptr;
}

std::string text_member(const nlohmann::json& obj, std::string_view name) {
  auto* m = member(obj, name);
  return m && m->is_string() ? m->get<std::string>() : std::string();
}

// Files one machine under several keys: DNSName "Box.net.example." gives "box.net.example" and
// "box", next to its addresses. A later machine with the same key replaces the earlier one.
void add_machine(const nlohmann::json& machine, std::map<std::string, std::string>& names) {
  if (!machine.is_object()) return;
  std::string dns = text_member(machine, "DNSName");
  // The closing dot of a full DNS name is dropped, as hosts are normally written without it.
  if (!dns.empty() && dns.back() == '.') dns.pop_back();
  dns = lower(dns);
  std::string name = text_member(machine, "HostName");
  if (name.empty()) name = dns.substr(0, dns.find('.'));
  if (name.empty()) return;
  if (auto* ips = member(machine, "TailscaleIPs"); ips && ips->is_array()) {
    for (const auto& ip : *ips) {
      if (!ip.is_string()) continue;
      boost::system::error_code ec;
      // Parsed only to check it; the key is the text itself in lower case.
      asio::ip::make_address(ip.get<std::string>(), ec);
      if (!ec) names[lower(ip.get<std::string>())] = name;
    }
  }
  if (!dns.empty()) {
    names[dns] = name;
    auto dot = dns.find('.');
    if (dot != std::string::npos && dot > 0) names[dns.substr(0, dot)] = name;
  }
}

}  // namespace

std::map<std::string, std::string> parse_ssh_config_names(std::istream& in) {
  std::map<std::string, std::string> names;
  std::string alias;
  std::string raw;
  while (std::getline(in, raw)) {
    // An overlong line ends the reading, and the names found so far are kept.
    if (raw.size() > 64 * 1024) break;
    std::string line = hosts::trim_space(raw);
    if (line.empty() || line.front() == '#') continue;
    auto fields = config_fields(line);
    if (fields.size() < 2) continue;
    std::string keyword = lower(fields[0]);
    if (keyword == "host") {
      // Cleared first, so that a HostName under "Host *" is not credited to the block before it.
      alias.clear();
      for (std::size_t i = 1; i < fields.size(); ++i) {
        if (fields[i].find_first_of("*?!") == std::string_view::npos) {
          alias = std::string(fields[i]);
          break;
        }
      }
    } else if (keyword == "hostname" && !alias.empty()) {
      // emplace keeps an existing entry: when "Host web" and a later "Host www" both have HostName
      // srv.example, the name stays "web".
      names.emplace(lower(fields[1]), alias);
    }
  }
  return names;
}

std::map<std::string, std::string> parse_tailscale_names(std::string_view status_json) {
  std::map<std::string, std::string> names;
  // Bad JSON gives a discarded value instead of an exception, and that fails the object test.
  auto j = nlohmann::json::parse(status_json, nullptr, false);
  if (!j.is_object()) return names;
  if (auto* self = member(j, "Self")) add_machine(*self, names);
  if (auto* peers = member(j, "Peer"); peers && peers->is_object())
    for (const auto& [_, machine] : peers->items()) add_machine(machine, names);
  return names;
}

// "me@[::1]" becomes "::1".
std::string ssh_target_host_part(std::string_view target) {
  auto at = target.rfind('@');
  if (at != std::string_view::npos) target = target.substr(at + 1);
  if (target.starts_with('[')) target.remove_prefix(1);
  if (target.ends_with(']')) target.remove_suffix(1);
  return std::string(target);
}

TunnelNameResolver::TunnelNameResolver(asio::any_io_executor ex, StatusSource tailscale, Clock clock,
                                       std::string ssh_config_path)
    : mu_(std::move(ex)),
      tailscale_(std::move(tailscale)),
      clock_(std::move(clock)),
      ssh_config_path_(std::move(ssh_config_path)) {}

// Every path leaves ssh_names_ set, because resolve() dereferences it without a check.
void TunnelNameResolver::refresh_ssh() {
  if (ssh_config_path_.empty()) {
    std::string home = home_folder();
    if (home.empty()) {
      ssh_names_.emplace();
      return;
    }
    ssh_config_path_ = (std::filesystem::path(home) / ".ssh" / "config").string();
  }
  std::error_code ec;
  auto mtime = std::filesystem::last_write_time(ssh_config_path_, ec);
  if (ec) {
    ssh_names_.emplace();
    // Forgotten, so that a file that comes back is read even if its modification time is the old
    // one.
    ssh_config_mtime_.reset();
    return;
  }
  if (ssh_names_ && ssh_config_mtime_ == mtime) return;
  // Taken before the read, so a later write shows up as a different time on the next call.
  ssh_config_mtime_ = mtime;
  std::ifstream in(ssh_config_path_);
  ssh_names_ = in ? parse_ssh_config_names(in) : std::map<std::string, std::string>{};
}

asio::awaitable<void> TunnelNameResolver::refresh_tailscale(Deadline deadline) {
  auto now = clock_();
  if (tailscale_names_ && now - tailscale_checked_at_ < std::chrono::seconds(60)) co_return;
  // The time is noted whatever the outcome, and a failure is cached as an empty map. A missing
  // tailscale is thus not run again for each host: asked at 0 s, the answer serves until just
  // before 60 s.
  tailscale_checked_at_ = now;
  auto status = co_await tailscale_(deadline);
  tailscale_names_ = status ? parse_tailscale_names(*status) : std::map<std::string, std::string>{};
}

asio::awaitable<std::string> TunnelNameResolver::resolve(std::string_view host, Deadline deadline) {
  std::string key = lower(ssh_target_host_part(host));
  if (key.empty()) co_return std::string();
  // Held across the wait for tailscale, so a second caller finds the finished cache instead of
  // starting its own query.
  auto lock = co_await mu_.lock();
  auto pick = [&](const std::map<std::string, std::string>& names) -> std::string {
    auto it = names.find(key);
    // A name equal to the host adds nothing and counts as not found, so tailscale still gets its
    // turn after such an ssh alias.
    if (it == names.end() || it->second.empty() || common::iequals_ascii(it->second, key)) return "";
    return it->second;
  };
  refresh_ssh();
  if (auto name = pick(*ssh_names_); !name.empty()) co_return name;
  co_await refresh_tailscale(deadline);
  co_return pick(*tailscale_names_);
}

// No path is given for the ssh configuration, so refresh_ssh() uses the one in the home folder.
std::unique_ptr<TunnelNameResolver> make_tunnel_name_resolver(asio::any_io_executor ex) {
  return std::make_unique<TunnelNameResolver>(
      std::move(ex), [](Deadline d) { return tailscale_status(d); }, [] { return std::chrono::steady_clock::now(); });
}

}  // namespace zorvi::bridge::forwards
