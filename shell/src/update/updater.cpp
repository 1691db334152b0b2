/*
 * Takes a release from the feed to an installed version in three separate steps: read the feed,
 * fetch and check the archive, unpack it. The constructor parses the public key once, and download
 * verifies against that parsed key. download hands back a descriptor whose content has passed the
 * signature, version and archive checks. install is given no key or signature, so it must be
 * handed the descriptor that download returned for the same version. Failed checks leave as
 * exceptions.
 */
#include "update/updater.hpp"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <sstream>
#include <stdexcept>

#include "update/semver.hpp"
#include "update/update_archive.hpp"
#include "zorvi/app_context/build_settings.hpp"

namespace zorvi::shell::update {
namespace {

// Maps the whole file read-only for the length of a check.
class MappedFile {
 public:
  explicit MappedFile(int fd) {
    struct stat st {};
    if (::fstat(fd, &st) != 0) throw std::runtime_error("cannot read the downloaded archive");
    size_ = static_cast<std::size_t>(st.st_size);
    // mmap rejects a length of zero, so an empty file stays unmapped: data_ remains null, bytes()
    // is an empty span and the destructor has nothing to unmap.
    if (size_ == 0) return;
    void* p = ::mmap(nullptr, size_, PROT_READ, MAP_PRIVATE, fd, 0);
    if (p == MAP_FAILED) throw std::runtime_error("cannot read the downloaded archive");
    data_ = static_cast<const std::uint8_t*>(p);
  }
  ~MappedFile() {
    if (data_) ::munmap(const_cast<std::uint8_t*>(data_), size_);
  }
  MappedFile(const MappedFile&) = delete;
  MappedFile& operator=(const MappedFile&) = delete;
  std::span<const std::uint8_t> bytes() const { return {data_, size_}; }

 private:
  const std::uint8_t* data_ = nullptr;
  std::size_t size_ = 0;
};

}  // namespace

UpdaterSettings build_updater_settings(const std::filesystem::path& data_folder) {
  UpdaterSettings s;
  s.endpoint = std::string("https://") + app_context::kUpdateFeedHost + "/desktop/latest.json";
  s.public_key = app_context::kUpdaterPubkey;
  s.running_version = app_context::kPackageVersion;
  s.data_folder = data_folder;
  return s;
}

bool trusted_comment_names_version(const std::string& comment, const std::string& version) {
  std::istringstream words(comment);
  std::string word;
  // Whole words are compared: for version 1.2.3 the comment "file:a version:1.2.3" matches, while
  // "version:1.2.30" does not.
  while (words >> word)
    if (word == "version:" + version) return true;
  return false;
}

Updater::Updater(UpdaterSettings settings) : settings_(std::move(settings)) {
  if (!settings_.endpoint.starts_with("https://")) throw std::runtime_error("the update endpoint is not https");
  key_ = parse_minisign_public_key(settings_.public_key);
}

FeedAnswer Updater::check() const {
  const std::string body = fetch_text(settings_.endpoint, settings_.max_feed_bytes, settings_.fetch);
  return read_feed(body, settings_.running_version, settings_.platform);
}

common::UniqueFd Updater::download(const Release& release) const {
  // The one deadline covers the transfer and the checks after it; it is tested again at the end
  // because verifying a large archive takes time too.
  const auto deadline = std::chrono::steady_clock::now() + settings_.download_deadline;
  if (!parse_semver(release.version)) throw std::runtime_error("invalid release version");
  const auto signature = parse_minisign_signature(release.signature);

  std::filesystem::create_directories(settings_.data_folder);
  std::string name = (settings_.data_folder / ".update-XXXXXX").string();
  // mkostemp writes the real name over the X's, and the name is then removed at once. The data
  // lives as long as the descriptor, so a throw further down leaves no file behind.
  common::UniqueFd file(::mkostemp(name.data(), O_CLOEXEC));  // mode 0600
  if (!file) throw std::runtime_error("cannot create a temporary file for the download");
  ::unlink(name.c_str());

  download_to_fd(release.url, file.get(), settings_.max_archive_bytes, deadline, settings_.fetch);
  {
    MappedFile archive(file.get());
    // The comment is compared only after verify_minisign has returned it, so its version word is
    // covered by the check against key_.
    const std::string comment = verify_minisign(key_, signature, archive.bytes());
    if (!trusted_comment_names_version(comment, release.version))
      throw std::runtime_error("the signed comment does not name version " + release.version);
  }
  check_update_archive(file.get(), settings_.unpack);
  if (std::chrono::steady_clock::now() >= deadline) throw DeadlinePassed();
  return file;
}

void Updater::install(int archive_fd, const std::string& version) const {
  install_update_archive(archive_fd, settings_.data_folder, version, settings_.unpack);
}

}  // namespace zorvi::shell::update
