/*
 * Takes a target of the form [user@]host[:ssh_port][#daemon_port] apart and checks it. The pattern
 * settles the shape, the two derivations cut out the pieces, and valid_port judges the numbers.
 * parse_ssh_target joins all three; the derivations called alone do not check the host.
 */
#include "hosts/ssh_target.hpp"

#include <re2/re2.h>

#include <charconv>

namespace zorvi::bridge::hosts {
namespace {

// The host must begin with a letter or digit, though a user part may begin with "-". Five digits
// still allow 70000, so the range needs its own check.
const RE2& target_pattern() {
  static const RE2 re("([A-Za-z0-9._-]+@)?[A-Za-z0-9][A-Za-z0-9._-]*(:[0-9]{1,5})?(#[0-9]{1,5})?");
  return re;
}

bool valid_port(std::string_view digits) {
  int value = 0;
  // Parsing stops at the first character that is not a digit, so `end` must reach the end of the
  // text: "22x" fails. Leading zeros pass, and "0022" counts as 22.
  auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  return ec == std::errc() && end == digits.data() + digits.size() && !digits.empty() && value >= 1 && value <= 65535;
}

}  // namespace

bool target_matches_syntax(std::string_view target) {
  return RE2::FullMatch(re2::StringPiece(target.data(), target.size()), target_pattern());
}

SplitTarget split_ssh_target(std::string_view target) {
  SplitTarget out;
  std::string_view rest = target.substr(0, target.find('#'));
  auto colon = rest.find(':');
  out.destination = std::string(rest.substr(0, colon));
  // For "user@host:2222#24600" the cut at "#" leaves "user@host:2222", then the colon parts it.
  // "host:" has an empty port and is not ok, whereas "host" without a colon is.
  if (colon != std::string_view::npos) {
    out.port = std::string(rest.substr(colon + 1));
    out.ok = valid_port(out.port);
  } else {
    out.ok = true;
  }
  return out;
}

std::pair<std::string, bool> gateway_addr_for(std::string_view target) {
  auto hash = target.find('#');
  if (hash == std::string_view::npos) return {"127.0.0.1:24543", true};
  auto digits = target.substr(hash + 1);
  // The address is built even from bad digits, so the flag must be read before the string is used.
  return {"127.0.0.1:" + std::string(digits), valid_port(digits)};
}

std::optional<SshTarget> parse_ssh_target(std::string_view target) {
  if (!target_matches_syntax(target)) return std::nullopt;
  auto split = split_ssh_target(target);
  auto [gateway, gateway_ok] = gateway_addr_for(target);
  if (!split.ok || !gateway_ok) return std::nullopt;
  return SshTarget{std::move(split.destination), std::move(split.port), std::move(gateway)};
}

}  // namespace zorvi::bridge::hosts
