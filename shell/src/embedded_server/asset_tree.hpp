#pragma once
#include <functional>
#include <optional>
#include <span>
#include <string_view>

namespace zorvi::shell {

// One entry of a compiled file tree; paths are relative to the tree's root
// ("fonts/x.woff2") and every list is in byte order of the paths.
struct AssetEntry {
  enum class Kind { directory, file };
  Kind kind;
  std::string_view path;
  std::string_view contents;           // files only
  std::span<const AssetEntry> entries;  // directories only
};

// First entry, depth first, whose path equals `path` or has the same path
// components; directories match too.
const AssetEntry* lookup_asset(std::span<const AssetEntry> root, std::string_view path);

// How the server reaches the web client's files: the bytes of the file at a
// relative path, or nothing (also for a directory). The bytes must outlive
// the server.
using AssetLookup = std::function<std::optional<std::string_view>(std::string_view relative_path)>;

AssetLookup make_tree_lookup(std::span<const AssetEntry> root);

}  // namespace zorvi::shell
