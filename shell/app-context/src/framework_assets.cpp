/*
 * Finds a compressed asset by its key and unpacks it. The key's hash picks one slot, the stored
 * key confirms it, and the stream then goes through the Brotli decoder in pieces of at most kChunk
 * bytes. Success needs the decoder to finish exactly at the end of the input.
 */
#include <brotli/decode.h>

#include <memory>

#include "zorvi/app_context/assets.hpp"

namespace zorvi::shell::app_context {
namespace {

constexpr std::size_t kChunk = 4096;

std::optional<std::vector<std::uint8_t>> decompress(std::span<const std::uint8_t> input) {
  std::unique_ptr<BrotliDecoderState, decltype(&BrotliDecoderDestroyInstance)> state(
      BrotliDecoderCreateInstance(nullptr, nullptr, nullptr), BrotliDecoderDestroyInstance);
  if (!state) return std::nullopt;
  std::vector<std::uint8_t> out;
  out.reserve(input.size());
  std::uint8_t buffer[kChunk];
  std::size_t offset = 0;
  BrotliDecoderResult result = BROTLI_DECODER_RESULT_NEEDS_MORE_INPUT;
  while (true) {
    // A 10000-byte input is offered as 4096, 4096 and then 1808 bytes.
    std::size_t avail_in = std::min(kChunk, input.size() - offset);
    const std::uint8_t* next_in = input.data() + offset;
    const std::size_t fed = avail_in;
    // Output is drained before more input is fed, as one piece may expand to many buffers.
    do {
      std::size_t avail_out = kChunk;
      std::uint8_t* next_out = buffer;
      result = BrotliDecoderDecompressStream(state.get(), &avail_in, &next_in, &avail_out, &next_out, nullptr);
      out.insert(out.end(), buffer, buffer + (kChunk - avail_out));
    } while (result == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT);
    // Counts just what the decoder took, so bytes after the stream's end leave offset short of the
    // input size.
    offset += fed - avail_in;
    if (result == BROTLI_DECODER_RESULT_SUCCESS) return offset == input.size() ? std::optional(std::move(out)) : std::nullopt;
    if (result == BROTLI_DECODER_RESULT_ERROR) return std::nullopt;
    if (offset >= input.size()) return std::nullopt;  // the stream ended early
  }
}

}  // namespace

std::optional<std::vector<std::uint8_t>> lookup_framework_asset(const CompressedAssetTable& table,
                                                                std::string_view key) {
  // Keeps the modulo below from dividing by a zero slot count.
  if (table.slots.empty()) return std::nullopt;
  const auto& candidate = table.slots[asset_key_hash(table.seed, key) % table.slots.size()];
  if (candidate.key != key) return std::nullopt;
  return decompress(candidate.brotli);
}

}  // namespace zorvi::shell::app_context
