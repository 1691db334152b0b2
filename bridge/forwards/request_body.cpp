/*
 * Reads an HTTP request body up to a size limit and decodes it into the forward and unforward
 * requests. read_json_body comes first, and its text goes to one of the two decoders, which share
 * the member lookup and the typed readers. The decoders check JSON types but not meaning: port
 * ranges and the number of ports are left to the caller.
 */
#include "forwards/request_body.hpp"

#include <boost/asio/redirect_error.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <nlohmann/json.hpp>

namespace zorvi::bridge::forwards {

namespace asio = boost::asio;

asio::awaitable<std::optional<std::string>> read_json_body(HttpExchange& ex, std::size_t limit) {
  std::string body;
  char buf[16384];
  while (!ex.parser.is_done()) {
    // The parser fills this buffer and counts size down, so both fields are set again for each
    // read.
    ex.parser.get().body().data = buf;
    ex.parser.get().body().size = sizeof buf;
    boost::system::error_code ec;
    co_await http::async_read_some(ex.stream, ex.buffer, ex.parser, asio::redirect_error(asio::use_awaitable, ec));
    // need_buffer says that the chunk is full, not that the read failed.
    if (ec && ec != http::error::need_buffer) {
      ex.keep_alive = false;
      co_return std::nullopt;
    }
    // What remains in size is unused space: 384 left of 16384 means 16000 bytes arrived.
    body.append(buf, sizeof buf - ex.parser.get().body().size);
    if (body.size() > limit) {
      // The rest stays unread, so the connection cannot carry another request.
      ex.keep_alive = false;
      co_return std::nullopt;
    }
  }
  co_return body;
}

namespace {

using nlohmann::json;

// The exact name first, then any letter case.
const json* member(const json& obj, std::string_view name) {
  // With both "HOST" and "host" present, "host" wins.
  if (auto it = obj.find(std::string(name)); it != obj.end()) return &*it;
  for (auto it = obj.begin(); it != obj.end(); ++it) {
    const auto& k = it.key();
    if (k.size() == name.size() &&
        std::equal(k.begin(), k.end(), name.begin(), [](char a, char b) { return std::tolower(a) == std::tolower(b); }))
      return &*it;
  }
  return nullptr;
}

// An absent or null member succeeds and leaves the caller's default in place.
bool read_int(const json* v, std::int64_t& out) {
  if (!v || v->is_null()) return true;
  // is_number_integer is also true for unsigned values, which need the range check below:
  // 9223372036854775808 is refused instead of turning negative.
  if (v->is_number_integer() && !v->is_number_unsigned()) {
    out = v->get<std::int64_t>();
    return true;
  }
  if (v->is_number_unsigned()) {
    auto u = v->get<std::uint64_t>();
    if (u > static_cast<std::uint64_t>(INT64_MAX)) return false;
    out = static_cast<std::int64_t>(u);
    return true;
  }
  return false;
}

bool read_text(const json* v, std::string& out) {
  if (!v || v->is_null()) return true;
  if (!v->is_string()) return false;
  out = v->get<std::string>();
  return true;
}

std::optional<json> parse_object(std::string_view body) {
  auto j = json::parse(body, nullptr, false);
  if (j.is_discarded() || !j.is_object()) return std::nullopt;
  return j;
}

}  // namespace

std::optional<ForwardRequest> decode_forward_request(std::string_view body) {
  auto j = parse_object(body);
  if (!j) return std::nullopt;
  ForwardRequest req;
  if (!read_text(member(*j, "host"), req.host)) return std::nullopt;
  if (const json* ports = member(*j, "ports"); ports && !ports->is_null()) {
    if (!ports->is_array()) return std::nullopt;
    for (const auto& p : *ports) {
      std::int64_t v = 0;
      // read_int would accept null as 0, so null elements are refused first.
      if (p.is_null() || !read_int(&p, v)) return std::nullopt;
      req.ports.push_back(v);
    }
  }
  return req;
}

std::optional<UnforwardRequest> decode_unforward_request(std::string_view body) {
  auto j = parse_object(body);
  if (!j) return std::nullopt;
  UnforwardRequest req;
  if (!read_text(member(*j, "host"), req.host) || !read_int(member(*j, "port"), req.port) ||
      !read_int(member(*j, "pid"), req.pid))
    return std::nullopt;
  return req;
}

}  // namespace zorvi::bridge::forwards
