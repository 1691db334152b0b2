// update: the desktop updater (feed check, download with signature and archive
// checks, install; each step throws std::runtime_error), its flow and restart.
#pragma once
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>

#include "update/https_fetch.hpp"
#include "update/minisign.hpp"
#include "update/update_archive.hpp"
#include "update/update_feed.hpp"
#include "zorvi/common/unique_fd.hpp"

namespace zorvi::shell::update {

struct UpdaterSettings {
  std::string endpoint;    // "https://<feed host>/desktop/latest.json"
  std::string public_key;  // minisign public-key file, as text or base64
  std::string running_version;
  std::string platform = kPlatformKey;
  std::filesystem::path data_folder;  // holds versions/ and the current link
  FetchLimits fetch;                  // 30 s connect and stall limit
  std::chrono::seconds download_deadline{600};
  std::size_t max_feed_bytes = 1 << 20;
  std::uint64_t max_archive_bytes = std::uint64_t{512} << 20;
  ArchiveLimits unpack;
};

// The settings of this build for a data folder.
UpdaterSettings build_updater_settings(const std::filesystem::path& data_folder);

// True when the signed trusted comment names `version` ("version:<version>"
// as one of its words), so an older signed archive cannot be passed off as
// a newer release.
bool trusted_comment_names_version(const std::string& comment, const std::string& version);

class Updater {
 public:
  // Throws when the endpoint is not https or the public key is unusable.
  explicit Updater(UpdaterSettings settings);

  FeedAnswer check() const;
  // The release's archive in an unlinked 0600 file, its signature, trusted
  // comment and entries checked. Throws DeadlinePassed when the download and
  // checks outlast the deadline.
  common::UniqueFd download(const Release& release) const;
  // Unpacks into versions/<version> and makes it current.
  void install(int archive_fd, const std::string& version) const;

  const UpdaterSettings& settings() const { return settings_; }

 private:
  UpdaterSettings settings_;
  MinisignPublicKey key_;
};

}  // namespace zorvi::shell::update
