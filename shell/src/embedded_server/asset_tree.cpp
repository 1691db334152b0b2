/*
 * Finds entries in a tree of packed files by path and wraps that search as the lookup the server
 * calls. The wanted path is split into components once; a depth-first walk then compares it with
 * each entry, as plain text first and by components second. Results point into the given tree, so
 * nothing is copied.
 */
#include "asset_tree.hpp"

#include <string>
#include <vector>

namespace zorvi::shell {
namespace {

// Runs of "/" are one separator; "." is kept only in front, a leading "/"
// counts as a component of its own.
std::vector<std::string_view> components(std::string_view path) {
  std::vector<std::string_view> out;
  if (!path.empty() && path.front() == '/') out.push_back("/");
  // After a leading "/" no "." is kept: "/./a" gives "/" and "a", while "./a" gives "." and "a".
  bool first = out.empty();
  std::size_t i = 0;
  while (i <= path.size()) {
    std::size_t slash = path.find('/', i);
    if (slash == std::string_view::npos) slash = path.size();
    std::string_view part = path.substr(i, slash - i);
    if (!part.empty()) {
      if (part != "." || first) out.push_back(part);
      first = false;
    }
    i = slash + 1;
  }
  return out;
}

const AssetEntry* search(std::span<const AssetEntry> entries, std::string_view path,
                         const std::vector<std::string_view>& wanted) {
  for (const AssetEntry& entry : entries) {
    // Nested entries carry their full path from the root, so `path` and `wanted` go down
    // unchanged.
    if (entry.path == path || components(entry.path) == wanted) return &entry;
    if (entry.kind == AssetEntry::Kind::directory) {
      if (const AssetEntry* found = search(entry.entries, path, wanted)) return found;
    }
  }
  return nullptr;
}

}  // namespace

const AssetEntry* lookup_asset(std::span<const AssetEntry> root, std::string_view path) {
  return search(root, path, components(path));
}

AssetLookup make_tree_lookup(std::span<const AssetEntry> root) {
  // Only the span is captured: the entries must outlive the returned function.
  return [root](std::string_view path) -> std::optional<std::string_view> {
    const AssetEntry* entry = lookup_asset(root, path);
    if (!entry || entry->kind != AssetEntry::Kind::file) return std::nullopt;
    return entry->contents;
  };
}

}  // namespace zorvi::shell
