/*
 * Builds the application's configuration from compiled constants and turns version text into
 * numbers and back. build_app_context sets the fields that need a computed or build-time value and
 * leaves the rest at the struct's defaults. A package version that does not parse makes it throw.
 */
#include "zorvi/app_context/app_context.hpp"

#include <charconv>
#include <stdexcept>

#include "zorvi/app_context/build_settings.hpp"

namespace zorvi::shell::app_context {

std::string SemVer::text() const {
  return std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(patch);
}

SemVer parse_semver(const std::string& text) {
  SemVer v;
  unsigned* parts[] = {&v.major, &v.minor, &v.patch};
  const char* p = text.data();
  const char* end = text.data() + text.size();
  for (int i = 0; i < 3; ++i) {
    auto [next, ec] = std::from_chars(p, end, *parts[i]);
    // from_chars on an unsigned takes no sign and reports overflow; the last test refuses leading
    // zeros, so 0 passes and 01 does not.
    if (ec != std::errc() || next == p || (next - p > 1 && *p == '0')) throw std::invalid_argument("bad version " + text);
    p = next;
    if (i < 2) {
      if (p == end || *p != '.') throw std::invalid_argument("bad version " + text);
      ++p;
    }
  }
  if (p != end) throw std::invalid_argument("bad version " + text);
  return v;
}

AppContext build_app_context(const CompressedAssetTable& framework_assets) {
  AppContext context;
  context.version = parse_semver(kPackageVersion);
  context.description = "Desktop client for supervising coding agents in tmux and herdr sessions";
  context.bundle_id = kBundleId;
  context.capabilities = {"onboarding", "remote-dragging"};
  context.permissions = build_permission_table();
  context.updater.endpoints = {std::string("https://") + kUpdateFeedHost + "/desktop/latest.json"};
  context.updater.pubkey = kUpdaterPubkey;
  // Only the address is kept, so the table must outlive the context.
  context.framework_assets = &framework_assets;
  return context;
}

}  // namespace zorvi::shell::app_context
