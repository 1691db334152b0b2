/*
 * Parses version texts strictly and orders them by semantic versioning precedence. parse_semver
 * cuts off the build part, then the pre-release, and needs exactly three numbers in what remains.
 * compare_semver relies on the checks made there when it turns numeric identifiers back into
 * numbers.
 */
#include "update/semver.hpp"

#include <algorithm>
#include <cctype>
#include <charconv>

namespace zorvi::shell::update {
namespace {

// The lambda takes unsigned char because std::isdigit is undefined for negative values, which a
// plain char can hold.
bool all_digits(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](unsigned char c) { return std::isdigit(c); });
}

bool identifier_chars(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](unsigned char c) { return std::isalnum(c) || c == '-'; });
}

// "0" is accepted and "01" is not. A value too large for unsigned long long gives nothing instead
// of wrapping.
std::optional<unsigned long long> number(std::string_view s) {
  if (!all_digits(s) || (s.size() > 1 && s[0] == '0')) return std::nullopt;
  unsigned long long value = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
  if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
  return value;
}

// Empty parts are kept, so "1..2" gives three parts and an empty text gives one; the callers'
// checks then refuse the empty ones.
std::vector<std::string_view> split_dots(std::string_view s) {
  std::vector<std::string_view> parts;
  while (true) {
    const auto dot = s.find('.');
    parts.push_back(s.substr(0, dot));
    if (dot == std::string_view::npos) return parts;
    s.remove_prefix(dot + 1);
  }
}

}  // namespace

std::optional<SemVer> parse_semver(std::string_view text) {
  if (text.empty() || text.size() > 64) return std::nullopt;
  // The build part goes first because it may contain a dash: in "1.2.3+a-b" the dash does not
  // start a pre-release. It is checked but not stored, so it has no effect on the order.
  if (const auto plus = text.find('+'); plus != std::string_view::npos) {
    for (auto part : split_dots(text.substr(plus + 1)))
      if (!identifier_chars(part)) return std::nullopt;
    text = text.substr(0, plus);
  }
  std::string_view pre;
  bool has_pre = false;
  if (const auto dash = text.find('-'); dash != std::string_view::npos) {
    pre = text.substr(dash + 1);
    text = text.substr(0, dash);
    has_pre = true;
  }
  const auto core = split_dots(text);
  if (core.size() != 3) return std::nullopt;
  SemVer v;
  auto major = number(core[0]), minor = number(core[1]), patch = number(core[2]);
  if (!major || !minor || !patch) return std::nullopt;
  v.major = *major, v.minor = *minor, v.patch = *patch;
  // The flag tells "1.2.3-" from "1.2.3": the first has one empty identifier and is refused.
  if (has_pre) {
    for (auto part : split_dots(pre)) {
      if (!identifier_chars(part) || (all_digits(part) && !number(part))) return std::nullopt;
      v.prerelease.emplace_back(part);
    }
  }
  return v;
}

int compare_semver(const SemVer& a, const SemVer& b) {
  auto cmp = [](auto x, auto y) { return x < y ? -1 : x > y ? 1 : 0; };
  if (int c = cmp(a.major, b.major)) return c;
  if (int c = cmp(a.minor, b.minor)) return c;
  if (int c = cmp(a.patch, b.patch)) return c;
  // A release ranks above any of its pre-releases.
  if (a.prerelease.empty() != b.prerelease.empty()) return a.prerelease.empty() ? 1 : -1;
  for (std::size_t i = 0; i < std::min(a.prerelease.size(), b.prerelease.size()); ++i) {
    const auto& x = a.prerelease[i];
    const auto& y = b.prerelease[i];
    const bool xn = all_digits(x), yn = all_digits(y);
    if (xn && yn) {
      // Compared as numbers, so rc.2 ranks below rc.11. std::stoull throws on overflow, but
      // parse_semver has already refused identifiers that do not fit.
      if (int c = cmp(std::stoull(x), std::stoull(y))) return c;
    } else if (xn != yn) {
      return xn ? -1 : 1;  // numeric identifiers rank lower
    } else if (int c = x.compare(y)) {
      return c < 0 ? -1 : 1;
    }
  }
  // All shared identifiers are equal, so the longer list ranks higher: rc.1 is above rc.
  return cmp(a.prerelease.size(), b.prerelease.size());
}

}  // namespace zorvi::shell::update
