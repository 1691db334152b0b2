// Fuzz target: decoding a WebSocket client message of any stream; a decoded
// message holds valid UTF-8 text and survives encoding and decoding again.
#include <cstdint>
#include <cstdlib>

#include "terminal/client_message.hpp"
#include "zorvi/common/utf8.hpp"

using namespace zorvi::bridge::terminal;

namespace {

void check(bool ok) {
  if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  auto m = decode_pty_client_message(text);
  if (!m) return 0;
  for (const auto* s : {&m->type, &m->data, &m->direction, &m->pane}) check(zorvi::common::is_valid_utf8(*s));
  auto again = decode_pty_client_message(encode_pty_client_message(*m));
  check(again.has_value());
  check(again->type == m->type && again->data == m->data && again->cols == m->cols && again->rows == m->rows &&
        again->bytes == m->bytes && again->direction == m->direction && again->lines == m->lines &&
        again->pane == m->pane);
  return 0;
}
