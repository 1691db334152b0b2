#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace gatewayapi {

// What the web client sends on every terminal and control stream.
struct PtyClientMessage {
  std::string Type;
  std::string Data;
  int64_t Cols = 0;
  int64_t Rows = 0;
  int64_t Bytes = 0;
  std::string Direction;
  int64_t Lines = 0;
  std::string Pane;
};

// nullopt for text that is not a JSON object or has a known member of the
// wrong JSON type (a fraction or a string where an integer belongs).
std::optional<PtyClientMessage> decodePtyClientMessage(std::string_view text);
// Members other than "type" are left out when empty or zero.
std::string encodePtyClientMessage(const PtyClientMessage& m);

}  // namespace gatewayapi
