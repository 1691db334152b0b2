#pragma once
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zorvi::shell::update {

// A semantic version (MAJOR.MINOR.PATCH, optional "-pre" and "+build").
struct SemVer {
  unsigned long long major = 0, minor = 0, patch = 0;
  std::vector<std::string> prerelease;  // dot-separated identifiers
};

// Nothing unless `text` is a whole, valid semantic version of at most 64
// characters; such a text is also safe as a single path component.
std::optional<SemVer> parse_semver(std::string_view text);

// Precedence: negative, zero or positive; build metadata is ignored.
int compare_semver(const SemVer& a, const SemVer& b);

}  // namespace zorvi::shell::update
