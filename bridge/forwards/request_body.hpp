#pragma once
#include <boost/asio/awaitable.hpp>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "http/http_exchange.hpp"

namespace zorvi::bridge::forwards {

struct ForwardRequest {
  std::string host;
  std::vector<std::int64_t> ports;
};

struct UnforwardRequest {
  std::string host;
  std::int64_t port = 0;
  std::int64_t pid = 0;
};

// The request body when it is at most `limit` bytes; nullopt when it is
// larger or cannot be read.
boost::asio::awaitable<std::optional<std::string>> read_json_body(HttpExchange& ex, std::size_t limit);

// Members match whatever their letter case, absent ones stay empty, and a
// number must be a whole one that fits 64 bits: 3000.5 or "3000" fail the
// decode rather than being rounded or read as text.
std::optional<ForwardRequest> decode_forward_request(std::string_view body);
std::optional<UnforwardRequest> decode_unforward_request(std::string_view body);

}  // namespace zorvi::bridge::forwards
