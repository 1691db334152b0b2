// Fuzz target: the check an update archive passes before anything of it is
// unpacked.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <stdexcept>
#include <system_error>

#include "update/update_archive.hpp"
#include "zorvi/common/unique_fd.hpp"

using namespace zorvi::shell::update;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  zorvi::common::UniqueFd fd(::memfd_create("update-archive", MFD_CLOEXEC));
  if (!fd) std::abort();
  std::size_t off = 0;
  while (off < size) {
    auto n = ::write(fd.get(), data + off, size - off);
    if (n <= 0) std::abort();
    off += static_cast<std::size_t>(n);
  }
  ::lseek(fd.get(), 0, SEEK_SET);
  // Small limits: a size bomb is refused by the check, not unpacked by the run.
  ArchiveLimits limits{.max_unpacked_bytes = 1 << 20, .max_entries = 256};
  try {
    check_update_archive(fd.get(), limits);
  } catch (const std::runtime_error&) {
  } catch (const std::system_error&) {
  }
  return 0;
}
