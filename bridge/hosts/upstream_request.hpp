#pragma once
#include <boost/beast/http/fields.hpp>
#include <boost/beast/http/message.hpp>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace zorvi::bridge::hosts {

namespace http = boost::beast::http;

// Copies the end-to-end fields: hop-by-hop ones (the fixed list and those
// named in Connection) and Host never pass; with `drop_forwarding` neither
// do the client's Forwarded and X-Forwarded-* fields.
void copy_end_to_end(const http::fields& from, http::fields& to, bool drop_forwarding);

// The protocol named in Upgrade when Connection lists "upgrade"; else empty.
std::string upgrade_type(const http::fields& fields);

// The daemon's request target for "/hosts/<target>/<rest>": "/", the rest as
// the client encoded it, and the query unchanged.
std::string upstream_target(std::string_view raw_path, std::string_view raw_query, std::string_view target,
                            std::string_view decoded_rest);

// The head the remote daemon gets: the client's method (its text when the
// HTTP library does not know it), `out_target`, the end-to-end fields, an
// Upgrade kept as such, Host set to `gateway`, and the body's framing.
http::request_header<> upstream_head(const http::request_header<>& in, std::string_view out_target,
                                     std::string_view gateway, std::optional<std::uint64_t> content_length,
                                     bool has_body);

}  // namespace zorvi::bridge::hosts
