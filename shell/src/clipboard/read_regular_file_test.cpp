/*
 * Checks read_regular_file on real objects in a temporary folder: whole files, links, an empty
 * file, and objects that must be refused with an exact text. The permission case needs a process
 * without root's rights, so it may run the read in a forked child and get the text back through a
 * pipe.
 */
#include "clipboard/read_regular_file.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>

namespace zorvi::shell {
namespace {

namespace fs = std::filesystem;

class ReadRegularFile : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/zorvi-read-XXXXXX";
    ASSERT_TRUE(mkdtemp(pattern));
    dir_ = pattern;
  }
  void TearDown() override { fs::remove_all(dir_); }
  std::string write(const std::string& name, const std::string& content) {
    std::ofstream(dir_ / name, std::ios::binary) << content;
    return (dir_ / name).string();
  }
  fs::path dir_;
};

std::string error_of(const std::variant<std::vector<std::uint8_t>, std::string>& r) {
  return std::holds_alternative<std::string>(r) ? std::get<std::string>(r) : "(read)";
}

TEST_F(ReadRegularFile, ReadsWholeFilesThroughLinks) {
  std::string big(300 * 1024, '\0');
  // As 7 is odd, the pattern runs through all 256 byte values before it repeats, so lost or
  // misplaced bytes show up in the comparison.
  for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 7);
  const auto path = write("big.bin", big);
  fs::create_symlink(path, dir_ / "link");
  for (const auto& p : {path, (dir_ / "link").string()}) {
    auto r = read_regular_file(p);
    ASSERT_TRUE(std::holds_alternative<std::vector<std::uint8_t>>(r)) << error_of(r);
    const auto& bytes = std::get<std::vector<std::uint8_t>>(r);
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), big);
  }
  // An empty file is a success with no bytes, not an error.
  auto empty = read_regular_file(write("empty", ""));
  EXPECT_TRUE(std::get<std::vector<std::uint8_t>>(empty).empty());
}

TEST_F(ReadRegularFile, OtherObjectsAnswerThePathAndAReasonAtOnce) {
  const auto fifo = (dir_ / "fifo").string();
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  fs::create_directory(dir_ / "folder");
  fs::create_symlink(dir_ / "nowhere", dir_ / "dangling");
  struct Case {
    std::string path;
    std::string error;
  };
  const Case cases[] = {
      {fifo, fifo + ": Not a regular file"},
      {"/dev/zero", "/dev/zero: Not a regular file"},
      {(dir_ / "folder").string(), (dir_ / "folder").string() + ": Is a directory"},
      {(dir_ / "missing").string(), (dir_ / "missing").string() + ": No such file or directory"},
      {(dir_ / "dangling").string(), (dir_ / "dangling").string() + ": No such file or directory"},
  };
  // A blocked open of the FIFO or an endless read of /dev/zero would break this time limit.
  const auto start = std::chrono::steady_clock::now();
  for (const auto& c : cases) EXPECT_EQ(error_of(read_regular_file(c.path)), c.error);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
}

// The error text of reading `path` as the user nobody (root reads anything).
std::string error_as_nobody(const std::string& path) {
  int fds[2];
  if (pipe(fds) != 0) return "(no pipe)";
  const pid_t child = fork();
  if (child == 0) {
    close(fds[0]);
    // The group has to go first: once the user is no longer root, setgid would be refused.
    if (setgid(65534) != 0 || setuid(65534) != 0) _exit(2);
    const std::string e = error_of(read_regular_file(path));
    // _exit ends the child without running the test program's exit handlers or flushing its copied
    // buffers a second time.
    _exit(::write(fds[1], e.data(), e.size()) == ssize_t(e.size()) ? 0 : 1);
  }
  // While the parent held its own write end open, the read loop below would never see the end of
  // the pipe.
  close(fds[1]);
  std::string got;
  char buf[256];
  for (ssize_t n; (n = read(fds[0], buf, sizeof buf)) > 0;) got.append(buf, n);
  close(fds[0]);
  waitpid(child, nullptr, 0);
  return got;
}

TEST_F(ReadRegularFile, UnreadableFileAnswersThePermissionError) {
  const auto path = write("secret", "x");
  chmod(path.c_str(), 0);
  // mkdtemp makes the folder for its owner only. Opening it to others lets nobody reach the file,
  // so that the file's own mode causes the refusal.
  chmod(dir_.c_str(), 0755);
  EXPECT_EQ(geteuid() == 0 ? error_as_nobody(path) : error_of(read_regular_file(path)), path + ": Permission denied");
}

}  // namespace
}  // namespace zorvi::shell
