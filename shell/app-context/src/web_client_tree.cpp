#include <string>
#include <unordered_map>
#include <vector>

#include "zorvi/app_context/assets.hpp"

namespace zorvi::shell::app_context {
namespace {

// Path components: "." dropped except in front, empty pieces dropped.
std::vector<std::string_view> components(std::string_view path) {
  std::vector<std::string_view> parts;
  bool first = true;
  while (!path.empty() || first) {
    auto slash = path.find('/');
    std::string_view part = path.substr(0, slash);
    if (first && path.starts_with('/')) parts.push_back("/");
    if (!part.empty() && (part != "." || (first && parts.empty()))) parts.push_back(part);
    first = false;
    if (slash == std::string_view::npos) break;
    path.remove_prefix(slash + 1);
  }
  return parts;
}

const TreeEntry* search(std::span<const TreeEntry> list, std::string_view path,
                        const std::vector<std::string_view>& wanted) {
  for (const auto& entry : list) {
    if (entry.path == path || components(entry.path) == wanted) return &entry;
    if (entry.kind == TreeEntry::Kind::directory)
      if (const auto* found = search(entry.entries, path, wanted)) return found;
  }
  return nullptr;
}

// The components as one key: each one's length, then its bytes, so that no
// byte of a name can make two different lists look alike.
std::string components_key(const std::vector<std::string_view>& parts) {
  std::string key;
  for (std::string_view part : parts) {
    const std::size_t n = part.size();
    key.append({static_cast<char>(n >> 24), static_cast<char>(n >> 16), static_cast<char>(n >> 8), static_cast<char>(n)});
    key.append(part);
  }
  return key;
}

// A path that matches byte for byte has the same components too, so the
// first entry, depth first, with the request's components is the answer.
void index_entries(std::span<const TreeEntry> list, std::unordered_map<std::string, const TreeEntry*>& index) {
  for (const auto& entry : list) {
    index.emplace(components_key(components(entry.path)), &entry);  // keeps the first
    if (entry.kind == TreeEntry::Kind::directory) index_entries(entry.entries, index);
  }
}

}  // namespace

const TreeEntry* lookup_asset_in(std::span<const TreeEntry> root, std::string_view relative_path) {
  return search(root, relative_path, components(relative_path));
}

// Served on every request: the packed tree is indexed once instead of being
// walked, with a list of components made for each entry, per lookup.
const TreeEntry* lookup_asset(std::string_view relative_path) {
  static const auto index = [] {
    std::unordered_map<std::string, const TreeEntry*> built;
    index_entries(web_client_tree(), built);
    return built;
  }();
  auto found = index.find(components_key(components(relative_path)));
  return found == index.end() ? nullptr : found->second;
}

std::optional<std::string_view> web_client_file(std::string_view relative_path) {
  const TreeEntry* entry = lookup_asset(relative_path);
  if (!entry || entry->kind != TreeEntry::Kind::file) return std::nullopt;
  return std::string_view(reinterpret_cast<const char*>(entry->bytes.data()), entry->bytes.size());
}

}  // namespace zorvi::shell::app_context
