#include "terminal/client_message.hpp"

#include <limits>
#include <nlohmann/json.hpp>

namespace zorvi::bridge::terminal {

namespace {
using json = nlohmann::json;

bool read_text(const json& obj, const char* key, std::string& out) {
  auto it = obj.find(key);
  if (it == obj.end() || it->is_null()) return true;
  if (!it->is_string()) return false;
  out = it->get<std::string>();
  return true;
}

bool read_int(const json& obj, const char* key, int64_t& out) {
  auto it = obj.find(key);
  if (it == obj.end() || it->is_null()) return true;
  if (it->is_number_integer() && !it->is_number_unsigned()) {
    out = it->get<int64_t>();
    return true;
  }
  if (it->is_number_unsigned()) {
    auto v = it->get<uint64_t>();
    if (v > uint64_t(std::numeric_limits<int64_t>::max())) return false;
    out = int64_t(v);
    return true;
  }
  return false;
}
}  // namespace

std::optional<PtyClientMessage> decode_pty_client_message(std::string_view text) {
  json obj = json::parse(text, nullptr, false);
  if (obj.is_discarded() || !obj.is_object()) return std::nullopt;
  PtyClientMessage m;
  if (!read_text(obj, "type", m.type) || !read_text(obj, "data", m.data) || !read_int(obj, "cols", m.cols) ||
      !read_int(obj, "rows", m.rows) || !read_int(obj, "bytes", m.bytes) ||
      !read_text(obj, "direction", m.direction) || !read_int(obj, "lines", m.lines) || !read_text(obj, "pane", m.pane))
    return std::nullopt;
  return m;
}

std::string encode_pty_client_message(const PtyClientMessage& m) {
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  out["type"] = m.type;
  if (!m.data.empty()) out["data"] = m.data;
  if (m.cols) out["cols"] = m.cols;
  if (m.rows) out["rows"] = m.rows;
  if (m.bytes) out["bytes"] = m.bytes;
  if (!m.direction.empty()) out["direction"] = m.direction;
  if (m.lines) out["lines"] = m.lines;
  if (!m.pane.empty()) out["pane"] = m.pane;
  return out.dump();
}

}  // namespace zorvi::bridge::terminal
