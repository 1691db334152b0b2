#include "ssh_target.hpp"

#include <re2/re2.h>

#include <charconv>

namespace hostproxy {
namespace {

const RE2& targetPattern() {
  // Five digits still admit 99999, so validPort checks the range.
  static const RE2 re("([A-Za-z0-9._-]+@)?[A-Za-z0-9][A-Za-z0-9._-]*(:[0-9]{1,5})?(#[0-9]{1,5})?");
  return re;
}

bool validPort(std::string_view digits) {
  // from_chars must use up the whole text, so "22x" fails, and so do 0 and 65536.
  int value = 0;
  auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  return ec == std::errc() && end == digits.data() + digits.size() && !digits.empty() && value >= 1 && value <= 65535;
}

bool targetMatchesSyntax(std::string_view target) {
  return RE2::FullMatch(re2::StringPiece(target.data(), target.size()), targetPattern());
}

}  // namespace

SplitTarget splitSSHTarget(std::string_view target) {
  SplitTarget out;
  // Cuts off the gateway part, so a colon is looked for only in front of '#'.
  std::string_view rest = target.substr(0, target.find('#'));
  auto colon = rest.find(':');
  out.destination = std::string(rest.substr(0, colon));
  if (colon != std::string_view::npos) {
    out.port = std::string(rest.substr(colon + 1));
    out.ok = validPort(out.port);
  } else {
    // No port leaves the field empty, and that is valid.
    out.ok = true;
  }
  return out;
}

std::pair<std::string, bool> gatewayAddrFor(std::string_view target) {
  auto hash = target.find('#');
  if (hash == std::string_view::npos) return {"127.0.0.1:24543", true};
  auto digits = target.substr(hash + 1);
  return {"127.0.0.1:" + std::string(digits), validPort(digits)};
}

std::optional<SSHTarget> parseSSHTarget(std::string_view target) {
  if (!targetMatchesSyntax(target)) return std::nullopt;
  auto split = splitSSHTarget(target);
  auto [gateway, gatewayOK] = gatewayAddrFor(target);
  if (!split.ok || !gatewayOK) return std::nullopt;
  return SSHTarget{std::move(split.destination), std::move(split.port), std::move(gateway)};
}

}  // namespace hostproxy
