#pragma once
// Checks minisign signatures (Ed25519, legacy "Ed" and prehashed "ED") with
// libsodium. The files are parsed by hand: their layout is fixed and small.
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace zorvi::shell::update {

struct MinisignPublicKey {
  std::array<std::uint8_t, 8> key_id{};
  std::array<std::uint8_t, 32> key{};
};

struct MinisignSignature {
  bool prehashed = false;  // "ED": the signature covers BLAKE2b-512 of the file
  std::array<std::uint8_t, 8> key_id{};
  std::array<std::uint8_t, 64> signature{};
  std::string trusted_comment;                      // text after "trusted comment: "
  std::array<std::uint8_t, 64> global_signature{};  // over signature || trusted comment
};

// The text of a public-key file ("untrusted comment: ..." and the key line),
// or that text in base64 as build settings carry it, or the key line alone.
// Throws std::runtime_error with the reason.
MinisignPublicKey parse_minisign_public_key(std::string_view text);
// The text of a ".minisig" file. Throws std::runtime_error with the reason.
MinisignSignature parse_minisign_signature(std::string_view text);

// Checks the key id, the signature of `message` and the global signature
// over the trusted comment. Returns the trusted comment, or throws
// std::runtime_error saying which check failed.
std::string verify_minisign(const MinisignPublicKey& key, const MinisignSignature& signature,
                            std::span<const std::uint8_t> message);

// Strict standard base64 (padding required, nothing else allowed).
std::optional<std::string> decode_base64(std::string_view text);

}  // namespace zorvi::shell::update
