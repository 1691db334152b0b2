#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace zorvi::bridge::terminal {

// The kinds of client message the streams act on; any other type is
// `unknown`.
enum class ClientMessageKind { unknown, input, resize, ack, select, scroll };

// What the web client sends on every terminal and control stream. `kind` is
// decoded from `type` once, with the message.
struct PtyClientMessage {
  std::string type;
  ClientMessageKind kind = ClientMessageKind::unknown;
  std::string data;
  int64_t cols = 0;
  int64_t rows = 0;
  int64_t bytes = 0;
  std::string direction;
  int64_t lines = 0;
  std::string pane;
};

// nullopt for text that is not a JSON object or has a known member of the
// wrong JSON type (a fraction or a string where an integer belongs).
std::optional<PtyClientMessage> decode_pty_client_message(std::string_view text);
// JSON text in which each escape of an unpaired UTF-16 surrogate becomes the
// escape of U+FFFD; everything else is left byte for byte.
std::string replace_lone_surrogate_escapes(std::string_view text);
// Members other than "type" are left out when empty or zero.
std::string encode_pty_client_message(const PtyClientMessage& m);

}  // namespace zorvi::bridge::terminal
