// Signatures made by Debian's minisign, checked by ours.
#include "update/minisign.hpp"

#include <gtest/gtest.h>
#include <sodium.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace zorvi::shell::update {
namespace {

namespace fs = std::filesystem;

std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

void write_file(const fs::path& p, const std::string& text) { std::ofstream(p, std::ios::binary) << text; }

std::string base64(const std::string& raw) {
  // The encoded length includes a terminating NUL, which the resize below takes off again.
  std::string out(sodium_base64_encoded_len(raw.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(raw.data()), raw.size(),
                    sodium_base64_VARIANT_ORIGINAL);
  out.resize(out.size() - 1);
  return out;
}

// The span points into `s`. Passing bytes(message()) straight to a call works because the
// temporary string lives until the full expression ends; a stored span would dangle.
std::span<const std::uint8_t> bytes(const std::string& s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

class MinisignTest : public ::testing::Test {
 protected:
  // Runs once for the whole suite, so its tests share two key pairs and one archive. The process
  // id in the folder name keeps test processes running at the same time apart.
  static void SetUpTestSuite() {
    dir_ = fs::temp_directory_path() / ("minisign-test-" + std::to_string(::getpid()));
    fs::create_directories(dir_);
    for (const char* name : {"a", "b"}) {
      // -W makes a key without a password, so neither this command nor the later signing waits for
      // input.
      const std::string cmd = "minisign -G -W -f -p " + (dir_ / name).string() + ".pub -s " + (dir_ / name).string() +
                              ".key >/dev/null 2>&1";
      ASSERT_EQ(std::system(cmd.c_str()), 0);
    }
    write_file(dir_ / "archive", "the archive's bytes\n");
  }
  static void TearDownTestSuite() { fs::remove_all(dir_); }

  // Signs "archive" with key `name`; legacy selects the un-prehashed form.
  static std::string sign(const std::string& name, bool legacy, const std::string& comment = "version:1.2.3") {
    // Each call overwrites the same file, which is why the text is returned rather than the path.
    // The comment is put between single quotes in a shell command and so must not contain one
    // itself.
    const fs::path sig = dir_ / "archive.minisig";
    const std::string cmd = "minisign -S " + std::string(legacy ? "-l " : "") + "-s " + (dir_ / name).string() +
                            ".key -t '" + comment + "' -x " + sig.string() + " -m " + (dir_ / "archive").string() +
                            " >/dev/null 2>&1";
    EXPECT_EQ(std::system(cmd.c_str()), 0);
    return read_file(sig);
  }
  static MinisignPublicKey key(const std::string& name) {
    return parse_minisign_public_key(read_file(dir_ / (name + ".pub")));
  }
  static std::string message() { return read_file(dir_ / "archive"); }

  static inline fs::path dir_;
};

TEST_F(MinisignTest, BothFormsVerifyAndYieldTheTrustedComment) {
  for (bool legacy : {false, true}) {
    const auto sig = parse_minisign_signature(sign("a", legacy, "version:1.2.3 build 7"));
    // Without -l minisign signs the prehashed form, so the parsed flag is the opposite of
    // `legacy`.
    EXPECT_EQ(sig.prehashed, !legacy);
    EXPECT_EQ(verify_minisign(key("a"), sig, bytes(message())), "version:1.2.3 build 7");
  }
}

TEST_F(MinisignTest, RefusesWhatWasNotSignedByTheKey) {
  for (bool legacy : {false, true}) {
    SCOPED_TRACE(legacy ? "legacy" : "prehashed");
    const std::string text = sign("a", legacy);
    const auto good = parse_minisign_signature(text);

    std::string tampered = message();
    // One flipped bit keeps the length the same, while the check after it keeps the content and
    // changes the length.
    tampered[0] ^= 1;
    EXPECT_THROW(verify_minisign(key("a"), good, bytes(tampered)), std::runtime_error);
    EXPECT_THROW(verify_minisign(key("a"), good, bytes(message() + "x")), std::runtime_error);

    // EXPECT_THROW would accept a failure at any step. Comparing the text shows that the key id
    // check is the one that refused.
    try {
      verify_minisign(key("b"), good, bytes(message()));
      ADD_FAILURE() << "another key's signature passed";
    } catch (const std::runtime_error& e) {
      EXPECT_STREQ(e.what(), "signature was made with another key");
    }

    // Key b's id put on key a's signature: the key id passes, the signature must not.
    auto forged = good;
    forged.key_id = key("b").key_id;
    EXPECT_THROW(verify_minisign(key("b"), forged, bytes(message())), std::runtime_error);

    // The trusted comment edited in the file: only the global signature can tell.
    std::string edited = text;
    // Both texts are 13 characters long, and the old one is the default comment of sign(). The
    // message signature still matches, so verification gets as far as the last check.
    edited.replace(edited.find("version:1.2.3"), 13, "version:9.9.9");
    try {
      verify_minisign(key("a"), parse_minisign_signature(edited), bytes(message()));
      ADD_FAILURE() << "an edited trusted comment passed";
    } catch (const std::runtime_error& e) {
      EXPECT_STREQ(e.what(), "trusted comment signature verification failed");
    }
  }
}

TEST_F(MinisignTest, PublicKeyFormsAgree) {
  const std::string file = read_file(dir_ / "a.pub");
  // Takes the text between the first and second newline. For "ab\ncd\n" they stand at 2 and 5, so
  // the start is 3 and the length 5 - 2 - 1 = 2, giving "cd".
  const std::string key_line =
      file.substr(file.find('\n') + 1, file.find('\n', file.find('\n') + 1) - file.find('\n') - 1);
  const auto expected = key("a");
  for (const std::string& form : {file, base64(file), key_line}) {
    const auto parsed = parse_minisign_public_key(form);
    EXPECT_EQ(parsed.key_id, expected.key_id);
    EXPECT_EQ(parsed.key, expected.key);
  }
}

TEST(MinisignParse, RefusesMalformedFiles) {
  // 3 + 96 + 1 = 100 characters decode to 75 bytes less one for the padding, the required 74.
  const std::string sig_line = "RUQ" + std::string(96, 'A') + "=";  // "ED" and 72 more bytes
  // 88 characters decode to 66 bytes less two for the padding, so 64.
  const std::string global = std::string(86, 'A') + "==";
  const std::string ok = "untrusted comment: x\n" + sig_line + "\ntrusted comment: c\n" + global + "\n";
  // The control: the bad texts below that are built from the same pieces fail because of their one
  // change. Made-up signature bytes are accepted here since parsing looks at the layout only.
  EXPECT_NO_THROW(parse_minisign_signature(ok));
  // The extra "=" makes 101 characters, which is not a multiple of 4. "RVg" decodes to "EX" at the
  // right length, so only the algorithm is wrong. The long line decodes to 77 bytes.
  const std::string bad_signatures[] = {
      "",
      "untrusted comment: x\n" + sig_line + "\ntrusted comment: c\n",                   // no global signature
      "untrusted comment: x\n" + sig_line + "\nnot trusted: c\n" + global + "\n",       // wrong label
      "untrusted comment: x\n" + sig_line + "=\ntrusted comment: c\n" + global + "\n",  // bad base64
      "untrusted comment: x\nRVg" + std::string(96, 'A') + "=\ntrusted comment: c\n" + global +
          "\n",  // unknown algorithm
      "untrusted comment: x\nRUQ" + std::string(100, 'A') + "=\ntrusted comment: c\n" + global + "\n",  // too long
      ok + "extra\n",
  };
  for (const auto& text : bad_signatures) EXPECT_THROW(parse_minisign_signature(text), std::runtime_error) << text;

  // "RUQ" and 53 more characters decode to exactly 42 bytes, so that key passes the length check
  // and is refused for "ED", which is valid for signatures but not for keys. "RWQ" fails earlier,
  // as 3 characters are no whole base64 group.
  const std::string bad_keys[] = {"", "untrusted comment: x\n", "RWQ",
                                  "untrusted comment: x\nRUQ" + std::string(53, 'A') + "\n", "not base64 at all!"};
  for (const auto& text : bad_keys) EXPECT_THROW(parse_minisign_public_key(text), std::runtime_error) << text;
}

}  // namespace
}  // namespace zorvi::shell::update
