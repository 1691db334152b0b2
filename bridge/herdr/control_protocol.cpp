/*
 * Translates between the gateway's terminal messages and the line-based JSON records of herdr's
 * pane control, and builds the command line that starts it. Request values are checked or replaced
 * by defaults before they become arguments. Client messages become at most one record each, and
 * output lines become a HerdrControlLine whose error field reports faults without throwing.
 */
#include "control_protocol.hpp"

#include <charconv>
#include <nlohmann/json.hpp>

#include "base64.hpp"

namespace zorvi::bridge::herdr {

namespace {

std::optional<int64_t> decimal(std::string_view s) {
  int64_t v = 0;
  // from_chars takes no plus sign, so "+80" is read as 80 only because the sign is removed first.
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  // The whole text must be used up: "80.0" stops at the dot and is refused, as is a number too
  // large for int64_t.
  if (s.empty() || ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
  return v;
}

std::string_view trim(std::string_view s) {
  auto space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; };
  while (!s.empty() && space(s.front())) s.remove_prefix(1);
  while (!s.empty() && space(s.back())) s.remove_suffix(1);
  return s;
}

}  // namespace

bool valid_herdr_pane(std::string_view pane) {
  if (pane.empty() || pane.size() > 128) return false;
  for (char c : pane) {
    bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '.' ||
              c == ':' || c == '-';
    if (!ok) return false;
  }
  return true;
}

int64_t herdr_control_cols(std::string_view v) {
  auto n = decimal(v);
  return n && *n >= 1 && *n <= 500 ? *n : 120;
}

int64_t herdr_control_rows(std::string_view v) {
  auto n = decimal(v);
  return n && *n >= 1 && *n <= 200 ? *n : 32;
}

std::vector<std::string> herdr_control_args(const std::string& session, const std::string& pane, int64_t cols,
                                            int64_t rows) {
  std::vector<std::string> args;
  // The session option belongs before the subcommand words, and an empty session leaves it out.
  if (!session.empty()) args = {"--session", session};
  args.insert(args.end(), {"terminal", "session", "control", pane, "--takeover", "--cols", std::to_string(cols),
                           "--rows", std::to_string(rows)});
  return args;
}

// The JSON is put together by hand without escaping. That holds because base64 has no character
// JSON must escape, direction is "up" or "down" by then, and the rest are numbers; a free text
// member would need a real encoder.
std::optional<std::string> herdr_control_command(const terminal::PtyClientMessage& m) {
  if (m.kind == terminal::ClientMessageKind::input && !m.data.empty())
    return "{\"bytes\":\"" + base64_encode(m.data) + "\",\"type\":\"terminal.input\"}\n";
  if (m.kind == terminal::ClientMessageKind::resize && m.cols >= 1 && m.cols <= 500 && m.rows >= 1 && m.rows <= 200)
    return "{\"cols\":" + std::to_string(m.cols) + ",\"rows\":" + std::to_string(m.rows) +
           ",\"type\":\"terminal.resize\"}\n";
  if (m.kind == terminal::ClientMessageKind::scroll && (m.direction == "up" || m.direction == "down") && m.lines >= 1 && m.lines <= 1000)
    return "{\"direction\":\"" + m.direction + "\",\"lines\":" + std::to_string(m.lines) +
           ",\"type\":\"terminal.scroll\"}\n";
  return std::nullopt;
}

HerdrControlLine parse_herdr_control_line(std::string_view line) {
  HerdrControlLine out;
  line = trim(line);
  // A blank line is neither data nor an error, so the caller passes over it.
  if (line.empty()) return out;
  auto record = nlohmann::json::parse(line, nullptr, false);
  if (record.is_discarded() || !record.is_object()) {
    out.error = "herdr control record is not a JSON object";
    return out;
  }
  // Absent and null members leave dst empty and count as good; only another JSON type fails.
  auto text = [&](const char* key, std::string& dst) {
    auto it = record.find(key);
    if (it == record.end() || it->is_null()) return true;
    if (!it->is_string()) return false;
    dst = it->get<std::string>();
    return true;
  };
  std::string type, bytes;
  if (!text("type", type) || !text("bytes", bytes) || !text("reason", out.reason)) {
    out.reason.clear();
    out.error = "herdr control record has a member of the wrong type";
    return out;
  }
  if (type == "terminal.frame") {
    auto decoded = base64_decode(bytes);
    // The bytes are kept even when decoding failed, so the output before the fault still reaches
    // the terminal.
    out.bytes = std::move(decoded.bytes);
    if (!decoded.ok) out.error = "herdr control frame is not valid base64";
    out.reason.clear();
    return out;
  }
  if (type == "terminal.closed") {
    out.closed = true;
    return out;
  }
  // Records of other types are no error; they come back empty, and reason is cleared because it
  // belongs to closed records alone.
  out.reason.clear();
  return out;
}

}  // namespace zorvi::bridge::herdr
