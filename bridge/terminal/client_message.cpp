/*
 * Turns a WebSocket client message into a typed struct and back. Decoding first repairs the text
 * in two passes, stray bytes and then lone surrogate escapes, because the JSON parser would reject
 * the whole message for either. Members are then read one by one, where a missing one keeps its
 * default and one of the wrong type refuses the message. Encoding leaves defaults out, so decoding
 * its output restores the same values.
 */
#include "terminal/client_message.hpp"

#include <limits>
#include <nlohmann/json.hpp>

#include "zorvi/common/utf8.hpp"

namespace zorvi::bridge::terminal {

namespace {
using json = nlohmann::json;

// Absent and null both count as success and leave `out` untouched; false means only a wrong type.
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
  // The library's integer test is also true for unsigned values, so these are excluded here and
  // get the range check below. Parsed numbers without a minus sign are stored as unsigned.
  if (it->is_number_integer() && !it->is_number_unsigned()) {
    out = it->get<int64_t>();
    return true;
  }
  if (it->is_number_unsigned()) {
    auto v = it->get<uint64_t>();
    // 9223372036854775808 is one past the int64_t maximum and would turn negative in the cast, so
    // it is refused.
    if (v > uint64_t(std::numeric_limits<int64_t>::max())) return false;
    out = int64_t(v);
    return true;
  }
  return false;
}
int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The code unit of a "\uXXXX" escape at text[i] (the backslash), or -1.
int escaped_unit(std::string_view text, std::size_t i) {
  // The length test comes first, so any index is accepted, even one past the end.
  if (i + 6 > text.size() || text[i] != '\\' || text[i + 1] != 'u') return -1;
  int v = 0;
  for (std::size_t k = i + 2; k < i + 6; ++k) {
    int h = hex_value(text[k]);
    if (h < 0) return -1;
    v = v * 16 + h;
  }
  return v;
}

ClientMessageKind kind_of(std::string_view type) {
  if (type == "input") return ClientMessageKind::input;
  if (type == "resize") return ClientMessageKind::resize;
  if (type == "ack") return ClientMessageKind::ack;
  if (type == "select") return ClientMessageKind::select;
  if (type == "scroll") return ClientMessageKind::scroll;
  return ClientMessageKind::unknown;
}

}  // namespace

// Walks the text once, tracking whether it is inside a string, since escapes have meaning only
// there. Text that is not valid JSON passes through and is left for the parser to refuse.
std::string replace_lone_surrogate_escapes(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  bool in_string = false;
  for (std::size_t i = 0; i < text.size();) {
    char c = text[i];
    if (!in_string) {
      in_string = c == '"';
      out += c;
      ++i;
      continue;
    }
    if (c == '"') {
      in_string = false;
      out += c;
      ++i;
      continue;
    }
    if (c != '\\' || i + 1 >= text.size()) {
      out += c;
      ++i;
      continue;
    }
    int unit = escaped_unit(text, i);
    if (unit >= 0xD800 && unit <= 0xDBFF) {
      int next = escaped_unit(text, i + 6);
      if (next >= 0xDC00 && next <= 0xDFFF) {
        out.append(text.substr(i, 12));
        i += 12;
      } else {
        out += "\\ufffd";
        i += 6;
      }
      continue;
    }
    if (unit >= 0xDC00 && unit <= 0xDFFF) {
      out += "\\ufffd";
      i += 6;
      continue;
    }
    out.append(text.substr(i, 2));  // any other escape, kept whole
    i += 2;
  }
  return out;
}

std::optional<PtyClientMessage> decode_pty_client_message(std::string_view text) {
  // Text as browsers send it: a lone surrogate or a stray byte costs one
  // character (U+FFFD), never the whole message.
  json obj = json::parse(replace_lone_surrogate_escapes(zorvi::common::to_valid_utf8(text)), nullptr, false);
  // With exceptions turned off, a syntax error arrives as a discarded value.
  if (obj.is_discarded() || !obj.is_object()) return std::nullopt;
  PtyClientMessage m;
  if (!read_text(obj, "type", m.type) || !read_text(obj, "data", m.data) || !read_int(obj, "cols", m.cols) ||
      !read_int(obj, "rows", m.rows) || !read_int(obj, "bytes", m.bytes) ||
      !read_text(obj, "direction", m.direction) || !read_int(obj, "lines", m.lines) || !read_text(obj, "pane", m.pane))
    return std::nullopt;
  // An unrecognised type is not an error: the message is returned with kind `unknown`.
  m.kind = kind_of(m.type);
  return m;
}

// Writes `type` and ignores `kind`, which decoding derives again. The strings must be valid UTF-8,
// or dump() throws.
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
