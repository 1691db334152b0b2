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

}  // namespace

const TreeEntry* lookup_asset_in(std::span<const TreeEntry> root, std::string_view relative_path) {
  return search(root, relative_path, components(relative_path));
}

const TreeEntry* lookup_asset(std::string_view relative_path) {
  return lookup_asset_in(web_client_tree(), relative_path);
}

std::optional<std::string_view> web_client_file(std::string_view relative_path) {
  const TreeEntry* entry = lookup_asset(relative_path);
  if (!entry || entry->kind != TreeEntry::Kind::file) return std::nullopt;
  return std::string_view(reinterpret_cast<const char*>(entry->bytes.data()), entry->bytes.size());
}

}  // namespace zorvi::shell::app_context
