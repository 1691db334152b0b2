/*
 * Turns the text of an update feed into one of three answers, or throws when it is malformed. The
 * versions are compared before the platforms are looked at, so a feed that offers nothing newer
 * gives no_update even if its platform data is missing or broken.
 */
#include "update/update_feed.hpp"

#include <nlohmann/json.hpp>
#include <stdexcept>

#include "update/minisign.hpp"
#include "update/semver.hpp"

namespace zorvi::shell::update {
namespace {

std::string text_member(const nlohmann::json& object, const char* key, const std::string& where) {
  const auto it = object.find(key);
  if (it == object.end() || !it->is_string()) throw std::runtime_error(where + " has no text member \"" + key + "\"");
  return it->get<std::string>();
}

}  // namespace

FeedAnswer read_feed(std::string_view body, std::string_view running, std::string_view platform) {
  // With exceptions switched off, invalid JSON comes back as a discarded value and gets the same
  // error as a feed that is not an object.
  const auto feed = nlohmann::json::parse(body, nullptr, false);
  if (feed.is_discarded() || !feed.is_object()) throw std::runtime_error("the update feed is not a JSON object");
  const std::string version = text_member(feed, "version", "the update feed");
  const auto latest = parse_semver(version);
  if (!latest) throw std::runtime_error("invalid version in the update feed: " + version);
  const auto current = parse_semver(running);
  if (!current) throw std::runtime_error("invalid running version: " + std::string(running));
  // Equal versions count as no update: running 0.4.23, a feed with 0.4.23 or 0.4.23-rc.1 ends
  // here.
  if (compare_semver(*latest, *current) <= 0) return {};

  const auto platforms = feed.find("platforms");
  if (platforms == feed.end() || !platforms->is_object())
    throw std::runtime_error("the update feed has no \"platforms\" object");
  const auto entry = platforms->find(platform);
  if (entry == platforms->end()) return {FeedAnswer::no_platform_entry, {}};
  if (!entry->is_object()) throw std::runtime_error("the platform entry is not an object");

  const std::string where = "the platform entry";
  Release release{version, text_member(*entry, "url", where), text_member(*entry, "signature", where)};
  // The two forms cannot be confused, because base64 has neither spaces nor colons.
  if (!release.signature.starts_with("untrusted comment:")) {
    auto decoded = decode_base64(release.signature);
    if (!decoded) throw std::runtime_error("the signature is neither a signature file nor base64");
    release.signature = std::move(*decoded);
  }
  return {FeedAnswer::release, std::move(release)};
}

}  // namespace zorvi::shell::update
