/*
 * Turns a client's request head into the one sent to the remote daemon. upstream_head copies the
 * fields that belong to the message, then writes afresh those that belong to the new connection:
 * Upgrade, Host and the body's framing. That order matters, because the copy leaves out
 * Connection, Upgrade, Host and Transfer-Encoding. upstream_target builds the matching request
 * target.
 */
#include "hosts/upstream_request.hpp"

#include "http/path_escape.hpp"

namespace zorvi::bridge::hosts {
namespace {

// Headers that describe one connection, never the message: not passed on.
constexpr std::string_view kHopByHop[] = {
    "Connection", "Proxy-Connection", "Keep-Alive", "Proxy-Authenticate", "Proxy-Authorization",
    "Te",         "Trailer",          "Transfer-Encoding", "Upgrade",
};
// Forwarding headers: dropped, and none added, so the daemon sees the bridge alone.
constexpr std::string_view kForwarding[] = {"Forwarded", "X-Forwarded-For", "X-Forwarded-Host", "X-Forwarded-Proto"};

bool iequals(std::string_view a, std::string_view b) { return boost::beast::iequals(a, b); }

// Names listed in Connection headers are hop-by-hop too.
std::vector<std::string> connection_tokens(const http::fields& fields) {
  std::vector<std::string> out;
  // Beast keeps fields of the same name next to each other, so walking on from the first match
  // visits every Connection field and stops at the first other name.
  for (auto it = fields.find(http::field::connection); it != fields.end() && it->name() == http::field::connection;
       ++it) {
    std::string_view v = it->value();
    // "close, X-Foo,," yields "close" and "X-Foo": blanks around a name are stripped and empty
    // items skipped. The last item has no comma after it, so the rest becomes empty and the loop
    // ends.
    while (!v.empty()) {
      auto comma = v.find(',');
      auto tok = v.substr(0, comma);
      while (!tok.empty() && (tok.front() == ' ' || tok.front() == '\t')) tok.remove_prefix(1);
      while (!tok.empty() && (tok.back() == ' ' || tok.back() == '\t')) tok.remove_suffix(1);
      if (!tok.empty()) out.emplace_back(tok);
      v = comma == std::string_view::npos ? std::string_view{} : v.substr(comma + 1);
    }
  }
  return out;
}

bool is_hop_by_hop(std::string_view name, const std::vector<std::string>& listed) {
  for (auto h : kHopByHop)
    if (iequals(name, h)) return true;
  for (const auto& h : listed)
    if (iequals(name, h)) return true;
  return false;
}

}  // namespace

// Both fields are needed. An Upgrade field that Connection does not mention gives an empty string,
// and so does a Connection that lists "upgrade" with no Upgrade field.
std::string upgrade_type(const http::fields& fields) {
  bool upgrade = false;
  for (const auto& t : connection_tokens(fields))
    if (iequals(t, "upgrade")) upgrade = true;
  if (!upgrade) return {};
  auto it = fields.find(http::field::upgrade);
  return it == fields.end() ? std::string() : std::string(it->value());
}

void copy_end_to_end(const http::fields& from, http::fields& to, bool drop_forwarding) {
  // Collected before the loop because a Connection field may come after the fields it names.
  auto listed = connection_tokens(from);
  for (const auto& f : from) {
    std::string_view name = f.name_string();
    if (is_hop_by_hop(name, listed)) continue;
    if (f.name() == http::field::host) continue;
    if (drop_forwarding) {
      bool drop = false;
      for (auto h : kForwarding) drop = drop || iequals(name, h);
      if (drop) continue;
    }
    // insert adds where set would replace, so a field sent twice arrives twice.
    to.insert(name, f.value());
  }
}


std::string upstream_target(std::string_view raw_path, std::string_view raw_query, std::string_view target,
                            std::string_view decoded_rest) {
  // The path goes on still percent-encoded, as the client wrote it.
  std::string out = "/" + raw_remainder(raw_path, "/hosts/", target, decoded_rest);
  // raw_query is expected without its "?", which is put back here; an empty query adds none.
  if (!raw_query.empty()) out += "?" + std::string(raw_query);
  return out;
}

http::request_header<> upstream_head(const http::request_header<>& in, std::string_view out_target,
                                     std::string_view gateway, std::optional<std::uint64_t> content_length,
                                     bool has_body) {
  http::request_header<> out;
  // Version 11 stands for HTTP/1.1, whatever the client spoke; chunked framing below depends on
  // it.
  out.version(11);
  if (in.method() == http::verb::unknown) {
    out.method_string(in.method_string());  // as received, never empty
  } else {
    out.method(in.method());
  }
  out.target(out_target);
  copy_end_to_end(in, out, true);
  // Read from `in`, as `out` no longer has these fields. A client's "keep-alive, Upgrade" goes on
  // as plain "Upgrade", so its other connection options stay behind.
  std::string upgrade = upgrade_type(in);
  if (!upgrade.empty()) {
    out.set(http::field::connection, "Upgrade");
    out.set(http::field::upgrade, upgrade);
  }
  out.set(http::field::host, gateway);
  // Content-Length is not hop-by-hop, so the client's field may already be in `out`; set replaces
  // it instead of adding a second. A known length of 5 is sent as "5", and a body without a known
  // positive length goes chunked. With no body and no such length, nothing is set here.
  if (content_length && *content_length > 0) {
    out.set(http::field::content_length, std::to_string(*content_length));
  } else if (has_body) {
    out.set(http::field::transfer_encoding, "chunked");
  }
  return out;
}

}  // namespace zorvi::bridge::hosts
