// Large bodies must leave with exactly their own bytes, whichever file they
// are sent from: the mapped file only while it holds those bytes.
#include "body_file.hpp"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <string>

namespace zorvi::shell {
namespace {

std::string bytes_of(std::size_t size, char seed) {
  std::string out(size, '\0');
  for (std::size_t i = 0; i < size; ++i) out[i] = static_cast<char>(seed + i * 7 % 251);
  return out;
}

std::string read_back(const BodySource& source, std::size_t size) {
  std::string out(size, '\0');
  EXPECT_EQ(::pread(source.file, out.data(), size, source.offset), static_cast<ssize_t>(size));
  return out;
}

// Device and inode: which file a descriptor reads.
std::pair<dev_t, ino_t> inode_of(int fd) {
  struct stat info {};
  ::fstat(fd, &info);
  return {info.st_dev, info.st_ino};
}

// A file in a fresh folder, mapped read-only (or writable and private, for
// the bytes to be changed in memory before it is made read-only).
struct MappedFile {
  std::filesystem::path path;
  std::string_view view;
  std::pair<dev_t, ino_t> inode{};

  MappedFile(const std::filesystem::path& folder, const std::string& bytes, bool change_in_memory = false)
      : path(folder / "asset.js") {
    FILE* out = std::fopen(path.c_str(), "wb");
    std::fwrite(bytes.data(), 1, bytes.size(), out);
    std::fclose(out);
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    inode = inode_of(fd);
    int protection = change_in_memory ? PROT_READ | PROT_WRITE : PROT_READ;
    void* at = ::mmap(nullptr, bytes.size(), protection, MAP_PRIVATE, fd, 0);
    ::close(fd);
    view = {static_cast<const char*>(at), bytes.size()};
    if (change_in_memory) {
      static_cast<char*>(at)[bytes.size() / 2] ^= 1;
      ::mprotect(at, bytes.size(), PROT_READ);
    }
  }
  ~MappedFile() { ::munmap(const_cast<char*>(view.data()), view.size()); }
};

// Read-only data of this program, as the packed web client is of the shell.
constexpr auto kProgramBytes = [] {
  std::array<char, BodyFile::kThreshold * 2> out{};
  for (std::size_t i = 0; i < out.size(); ++i) out[i] = static_cast<char>('A' + i % 53);
  return out;
}();

class BodyFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char name[] = "/tmp/zorvi-body-file-XXXXXX";
    folder_ = ::mkdtemp(name);
  }
  void TearDown() override { std::filesystem::remove_all(folder_); }
  std::filesystem::path folder_;
};

TEST_F(BodyFileTest, EachBodyLeavesWithItsOwnBytes) {
  const std::string large = bytes_of(BodyFile::kThreshold * 5 + 3, 'a');
  BodyFile bodies;

  // Mapped from a file: sent from that very file, at the body's place in it.
  MappedFile mapped(folder_, large);
  auto from_file = bodies.source_of(mapped.view);
  ASSERT_TRUE(from_file);
  EXPECT_EQ(inode_of(from_file->file), mapped.inode);
  EXPECT_EQ(read_back(*from_file, large.size()), large);
  // A part of the mapping, not at its start.
  std::string_view tail = mapped.view.substr(BodyFile::kThreshold + 1);
  auto from_tail = bodies.source_of(tail);
  ASSERT_TRUE(from_tail);
  EXPECT_EQ(read_back(*from_tail, tail.size()), tail);

  // Packed into the program: sent from the program's own file.
  const std::string_view packed(kProgramBytes.data(), kProgramBytes.size());
  auto from_program = bodies.source_of(packed);
  ASSERT_TRUE(from_program);
  int program = ::open("/proc/self/exe", O_RDONLY | O_CLOEXEC);
  EXPECT_EQ(inode_of(from_program->file), inode_of(program));
  ::close(program);
  EXPECT_EQ(read_back(*from_program, packed.size()), packed);

  // On the heap: copied once into the in-memory file.
  const std::string heap = bytes_of(BodyFile::kThreshold, 'b');
  auto copied = bodies.source_of(heap);
  ASSERT_TRUE(copied);
  EXPECT_NE(inode_of(copied->file), mapped.inode);
  EXPECT_EQ(read_back(*copied, heap.size()), heap);
  auto again = bodies.source_of(heap);
  ASSERT_TRUE(again);
  EXPECT_EQ(again->offset, copied->offset) << "copied a second time";

  // Below the threshold it goes with its head in one copying send.
  EXPECT_FALSE(bodies.source_of(std::string_view(heap).substr(1)));
}

TEST_F(BodyFileTest, MappingThatDiffersFromItsFileIsCopied) {
  const std::string large = bytes_of(BodyFile::kThreshold * 3, 'c');
  struct Case {
    const char* name;
    bool change_in_memory;
    bool replace_at_path;
  } cases[] = {
      {"pages changed in memory, then made read-only", true, false},
      {"another file renamed over the mapped one", false, true},
  };
  for (const auto& c : cases) {
    std::filesystem::path folder = folder_ / c.name;
    std::filesystem::create_directories(folder);
    MappedFile mapped(folder, large, c.change_in_memory);
    if (c.replace_at_path) {
      std::filesystem::path other = folder / "other.js";
      FILE* out = std::fopen(other.c_str(), "wb");
      std::fwrite(large.data(), 1, large.size() - 1, out);
      std::fputc('!', out);
      std::fclose(out);
      std::filesystem::rename(other, mapped.path);
    }
    BodyFile bodies;
    auto source = bodies.source_of(mapped.view);
    ASSERT_TRUE(source) << c.name;
    EXPECT_NE(inode_of(source->file), mapped.inode) << c.name;
    EXPECT_EQ(read_back(*source, large.size()), std::string(mapped.view)) << c.name;
  }
}

}  // namespace
}  // namespace zorvi::shell
