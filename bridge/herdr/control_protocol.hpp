// herdr control: the records herdr's pane control exchanges on its pipes.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "terminal/client_message.hpp"

namespace zorvi::bridge::herdr {

// 1 to 128 of letters, digits, "_", ".", ":" and "-".
bool valid_herdr_pane(std::string_view pane);

// The pane control's size from the request's query values: 120 columns and
// 32 rows unless a value is a decimal integer in 1..500 (columns) or 1..200 (rows).
int64_t herdr_control_cols(std::string_view query_value);
int64_t herdr_control_rows(std::string_view query_value);

std::vector<std::string> herdr_control_args(const std::string& session, const std::string& pane, int64_t cols,
                                            int64_t rows);

// The input record for a client message, with its "\n"; nullopt for a
// message herdr has no record for or that fails its checks.
std::optional<std::string> herdr_control_command(const terminal::PtyClientMessage& m);

struct HerdrControlLine {
  std::string bytes;   // terminal output (also what decoded before a base64 fault)
  bool closed = false;
  std::string reason;  // of a "terminal.closed" record
  std::string error;   // empty when the line was good
};
HerdrControlLine parse_herdr_control_line(std::string_view line);

}  // namespace zorvi::bridge::herdr
