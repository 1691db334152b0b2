/*
 * Parses minisign key and signature text into fixed-size arrays and verifies a message against
 * them with libsodium. Both parsers split the text into lines, decode the base64 line, check its
 * exact length and only then copy the fields out. verify_minisign works on the parsed structs and
 * hands out the trusted comment only after the message signature and the global signature have
 * both passed.
 */
#include "update/minisign.hpp"

#include <sodium.h>

#include <algorithm>
#include <stdexcept>
#include <vector>

namespace zorvi::shell::update {
namespace {

constexpr std::string_view kUntrusted = "untrusted comment: ";
constexpr std::string_view kTrusted = "trusted comment: ";

// The local static runs sodium_init once, even with several threads. It returns 1 when the library
// was already initialised, so only a negative result is a failure, and that result is kept and
// throws on each later call.
void init_sodium() {
  static const int ready = sodium_init();
  if (ready < 0) throw std::runtime_error("libsodium cannot start");
}

// Lines without their "\n" (and a "\r" before it); a last empty line is dropped.
std::vector<std::string_view> split_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  // "a\r\nb\n" gives "a" and "b". An empty line in the middle stays as an entry, so it counts in
  // the callers' checks of the number of lines.
  while (!text.empty()) {
    const auto end = text.find('\n');
    std::string_view line = text.substr(0, end);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return lines;
}

// Reads exactly N bytes without checking `from`; callers must have checked the decoded length
// first.
template <std::size_t N>
void copy_bytes(std::array<std::uint8_t, N>& out, std::string_view from) {
  std::copy_n(reinterpret_cast<const std::uint8_t*>(from.data()), N, out.begin());
}

MinisignPublicKey parse_key_line(std::string_view line) {
  const auto raw = decode_base64(line);
  // 42 bytes are 2 of algorithm, 8 of key id and 32 of key.
  if (!raw || raw->size() != 42) throw std::runtime_error("malformed public key");
  if (raw->compare(0, 2, "Ed") != 0) throw std::runtime_error("unsupported public key algorithm");
  MinisignPublicKey key;
  copy_bytes(key.key_id, std::string_view(*raw).substr(2, 8));
  copy_bytes(key.key, std::string_view(*raw).substr(10, 32));
  return key;
}

}  // namespace

std::optional<std::string> decode_base64(std::string_view text) {
  init_sodium();
  if (text.empty() || text.size() % 4 != 0) return std::nullopt;
  // Four characters hold at most three bytes. Padding makes the result shorter: "QUI=" reserves 3
  // bytes and decodes to the 2 bytes "AB", hence the resize at the end.
  std::string out(text.size() / 4 * 3, '\0');
  std::size_t length = 0;
  const char* end = nullptr;
  // Because an end pointer is passed, libsodium can report unread trailing characters through it
  // while still returning 0, so both results are needed to refuse them.
  if (sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), text.data(), text.size(), nullptr,
                        &length, &end, sodium_base64_VARIANT_ORIGINAL) != 0 ||
      end != text.data() + text.size())
    return std::nullopt;
  out.resize(length);
  return out;
}

MinisignPublicKey parse_minisign_public_key(std::string_view text) {
  auto lines = split_lines(text);
  // A decoded key line begins with "Ed" and a decoded file with the comment label, so the two
  // forms cannot be confused. The recursion goes one level deep, since the decoded text starts
  // with the label and skips this branch.
  if (lines.size() == 1 && !lines[0].starts_with(kUntrusted)) {
    // Either the key line itself or the whole file in base64.
    if (auto file = decode_base64(lines[0]); file && file->starts_with(kUntrusted))
      return parse_minisign_public_key(*file);
    return parse_key_line(lines[0]);
  }
  if (lines.size() != 2 || !lines[0].starts_with(kUntrusted)) throw std::runtime_error("malformed public key file");
  return parse_key_line(lines[1]);
}

MinisignSignature parse_minisign_signature(std::string_view text) {
  const auto lines = split_lines(text);
  if (lines.size() != 4 || !lines[0].starts_with(kUntrusted) || !lines[2].starts_with(kTrusted))
    throw std::runtime_error("malformed signature file");
  const auto raw = decode_base64(lines[1]);
  // 74 bytes are 2 of algorithm, 8 of key id and 64 of signature.
  if (!raw || raw->size() != 74) throw std::runtime_error("malformed signature");
  MinisignSignature sig;
  const std::string_view algorithm = std::string_view(*raw).substr(0, 2);
  if (algorithm == "ED")
    sig.prehashed = true;
  else if (algorithm != "Ed")
    throw std::runtime_error("unsupported signature algorithm");
  copy_bytes(sig.key_id, std::string_view(*raw).substr(2, 8));
  copy_bytes(sig.signature, std::string_view(*raw).substr(10, 64));
  sig.trusted_comment = std::string(lines[2].substr(kTrusted.size()));
  const auto global = decode_base64(lines[3]);
  if (!global || global->size() != 64) throw std::runtime_error("malformed global signature");
  copy_bytes(sig.global_signature, *global);
  return sig;
}

std::string verify_minisign(const MinisignPublicKey& key, const MinisignSignature& signature,
                            std::span<const std::uint8_t> message) {
  init_sodium();
  // The id is only a label read from the file; a match proves nothing until the signature checks
  // below pass.
  if (key.key_id != signature.key_id) throw std::runtime_error("signature was made with another key");

  // Declared outside the branch because `signed_bytes` may point into it until the check is done.
  std::array<std::uint8_t, crypto_generichash_BYTES_MAX> digest{};
  std::span<const std::uint8_t> signed_bytes = message;
  if (signature.prehashed) {
    crypto_generichash(digest.data(), digest.size(), message.data(), message.size(), nullptr, 0);
    signed_bytes = digest;
  }
  if (crypto_sign_verify_detached(signature.signature.data(), signed_bytes.data(), signed_bytes.size(),
                                  key.key.data()) != 0)
    throw std::runtime_error("signature verification failed");

  // The order and the bare comment text, without its label, must match what was signed: for
  // "version:1.2.3" that is 64 + 13 = 77 bytes.
  std::vector<std::uint8_t> global(signature.signature.begin(), signature.signature.end());
  global.insert(global.end(), signature.trusted_comment.begin(), signature.trusted_comment.end());
  if (crypto_sign_verify_detached(signature.global_signature.data(), global.data(), global.size(), key.key.data()) != 0)
    throw std::runtime_error("trusted comment signature verification failed");
  return signature.trusted_comment;
}

}  // namespace zorvi::shell::update
