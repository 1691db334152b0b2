#pragma once
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "http/http_exchange.hpp"

namespace zorvi::bridge {

// Paths to handlers. Capabilities add theirs; the top owns the table and
// asks it for the handler of each admitted request. An exact path wins over
// a prefix; prefixes are tried in the order they were added.
class RouteTable {
 public:
  void add(std::string path, Handler handler) { exact_.emplace_back(std::move(path), std::move(handler)); }
  void add_prefix(std::string prefix, Handler handler) { prefixes_.emplace_back(std::move(prefix), std::move(handler)); }

  // The handler for `path`; nullptr when none.
  const Handler* find(std::string_view path) const {
    for (const auto& [p, h] : exact_)
      if (p == path) return &h;
    for (const auto& [p, h] : prefixes_)
      if (path.starts_with(p)) return &h;
    return nullptr;
  }

 private:
  std::vector<std::pair<std::string, Handler>> exact_;
  std::vector<std::pair<std::string, Handler>> prefixes_;
};

}  // namespace zorvi::bridge
