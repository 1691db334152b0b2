#pragma once
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "zorvi/app_context/asset_key_hash.hpp"

namespace zorvi::shell::app_context {

// One Brotli-compressed page of the application's own origin.
struct CompressedAsset {
  std::string_view key;  // absolute path, e.g. "/index.html"
  std::span<const std::uint8_t> brotli;
};

// Perfect hash table: every key sits at asset_key_hash(seed, key) % size.
struct CompressedAssetTable {
  std::uint32_t seed = 0;
  std::span<const CompressedAsset> slots;
};


// The onboarding page, generated at build time.
const CompressedAssetTable& framework_asset_table();

// Exact-key lookup; the entry is decompressed afresh on every call. A miss
// or a stream that does not decompress cleanly gives nothing.
std::optional<std::vector<std::uint8_t>> lookup_framework_asset(const CompressedAssetTable& table,
                                                                std::string_view key);

// One node of the web client's file tree; lists are in byte order of paths.
struct TreeEntry {
  enum class Kind : std::uint8_t { file, directory };
  Kind kind;
  std::string_view path;                // from the tree's root, e.g. "assets/index-AbCd1234.js"
  std::span<const std::uint8_t> bytes;  // files
  std::span<const TreeEntry> entries;   // directories
};

// The web client's build output, generated at build time (static data,
// never copied or freed).
std::span<const TreeEntry> web_client_tree();

// The entry (file or directory) whose path matches `relative_path`: byte for
// byte, or by equal path components (runs of "/" are one separator; a
// trailing "/" and "." components other than a leading one are ignored).
// Depth first, first match wins; nothing when none matches.
const TreeEntry* lookup_asset(std::string_view relative_path);
const TreeEntry* lookup_asset_in(std::span<const TreeEntry> root, std::string_view relative_path);

// The bytes of the web client file at `relative_path`; nothing for a miss or a
// directory. Fits the embedded server's static-file lookup.
std::optional<std::string_view> web_client_file(std::string_view relative_path);

}  // namespace zorvi::shell::app_context
