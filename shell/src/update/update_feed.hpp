#pragma once
// The update feed: a JSON document naming the latest release and, per
// platform, where its archive is and the archive's minisign signature.
//
//   {"version": "0.5.0", "notes": "...", "pub_date": "...",
//    "platforms": {"linux-x86_64": {"url": "https://...",
//                                   "signature": "<.minisig file, base64>"}}}
#include <string>
#include <string_view>

namespace zorvi::shell::update {

inline constexpr const char* kPlatformKey = "linux-x86_64";

struct Release {
  std::string version;
  std::string url;
  std::string signature;  // text of the ".minisig" file
};

struct FeedAnswer {
  enum Kind { no_update, no_platform_entry, release } kind = no_update;
  Release found;  // set for `release`
};

// Reads the feed. A release applies only when it is newer than `running`;
// one without an entry for `platform` is told apart from a malformed feed.
// Throws std::runtime_error with the reason for a malformed feed.
FeedAnswer read_feed(std::string_view body, std::string_view running, std::string_view platform);

}  // namespace zorvi::shell::update
