// Fuzz target: minisign key and signature files and the check of a message
// against them. The input is a public key file, a signature file and the
// message, split at the first two NUL bytes. The signature is also checked
// with a key of its own key id, so that the checks past the id are reached.
#include <cstdint>
#include <span>
#include <stdexcept>
#include <string_view>

#include "update/minisign.hpp"

using namespace zorvi::shell::update;

namespace {

std::string_view next_part(std::string_view& input) {
  auto end = input.find('\0');
  auto part = input.substr(0, end);
  input.remove_prefix(end == std::string_view::npos ? input.size() : end + 1);
  return part;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  auto key_text = next_part(input);
  auto signature_text = next_part(input);
  std::span<const std::uint8_t> message(reinterpret_cast<const std::uint8_t*>(input.data()), input.size());

  MinisignPublicKey key;
  bool key_ok = true;
  try {
    key = parse_minisign_public_key(key_text);
  } catch (const std::runtime_error&) {
    key_ok = false;
  }
  MinisignSignature signature;
  try {
    signature = parse_minisign_signature(signature_text);
  } catch (const std::runtime_error&) {
    return 0;
  }
  if (key_ok) {
    try {
      verify_minisign(key, signature, message);
    } catch (const std::runtime_error&) {
    }
  }
  MinisignPublicKey same_id = key;
  same_id.key_id = signature.key_id;
  try {
    verify_minisign(same_id, signature, message);
  } catch (const std::runtime_error&) {
  }
  decode_base64(key_text);
  return 0;
}
