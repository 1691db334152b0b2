/*
 * Turns the web client's JSON messages into PtyClientMessage and back. Decoding reads each known
 * member through readText or readInt, which leave the struct's default in place when a member is
 * absent or null, and one member of a wrong type rejects the whole message. Unknown members are
 * ignored.
 */
#include "gatewayapi/pty_client_message.hpp"

#include <limits>
#include <nlohmann/json.hpp>

namespace gatewayapi {

namespace {
using json = nlohmann::json;

bool readText(const json& obj, const char* key, std::string& out) {
  auto it = obj.find(key);
  if (it == obj.end() || it->is_null()) return true;
  if (!it->is_string()) return false;
  out = it->get<std::string>();
  return true;
}

bool readInt(const json& obj, const char* key, int64_t& out) {
  auto it = obj.find(key);
  if (it == obj.end() || it->is_null()) return true;
  // The library counts unsigned values as integers too, and its parser stores non-negative numbers
  // as unsigned, so for parsed text this branch takes the negative ones.
  if (it->is_number_integer() && !it->is_number_unsigned()) {
    out = it->get<int64_t>();
    return true;
  }
  if (it->is_number_unsigned()) {
    auto v = it->get<uint64_t>();
    // 9223372036854775808, one above the int64_t maximum, is refused here instead of turning
    // negative in the cast.
    if (v > uint64_t(std::numeric_limits<int64_t>::max())) return false;
    out = int64_t(v);
    return true;
  }
  return false;
}
}  // namespace

std::optional<PtyClientMessage> decodePtyClientMessage(std::string_view text) {
  // The false turns exceptions off, so bad text comes back as a discarded value.
  json obj = json::parse(text, nullptr, false);
  if (obj.is_discarded() || !obj.is_object()) return std::nullopt;
  PtyClientMessage m;
  if (!readText(obj, "type", m.Type) || !readText(obj, "data", m.Data) || !readInt(obj, "cols", m.Cols) ||
      !readInt(obj, "rows", m.Rows) || !readInt(obj, "bytes", m.Bytes) ||
      !readText(obj, "direction", m.Direction) || !readInt(obj, "lines", m.Lines) || !readText(obj, "pane", m.Pane))
    return std::nullopt;
  return m;
}

std::string encodePtyClientMessage(const PtyClientMessage& m) {
  // ordered_json writes members in the order they are added, so type comes first.
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  out["type"] = m.Type;
  if (!m.Data.empty()) out["data"] = m.Data;
  if (m.Cols) out["cols"] = m.Cols;
  if (m.Rows) out["rows"] = m.Rows;
  if (m.Bytes) out["bytes"] = m.Bytes;
  if (!m.Direction.empty()) out["direction"] = m.Direction;
  if (m.Lines) out["lines"] = m.Lines;
  if (!m.Pane.empty()) out["pane"] = m.Pane;
  return out.dump();
}

}  // namespace gatewayapi
