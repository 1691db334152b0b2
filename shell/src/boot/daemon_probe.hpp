#pragma once
#include <string>
#include <string_view>

namespace zorvi::shell {

// True when an HTTP server at the URL's host and port answers a GET of its
// path with a status from 200 to 399: one read of at most 64 bytes, 700 ms
// limits on connect, send and read.
bool probe_daemon(std::string_view url);

// The status code the first 64 bytes of an answer carry, when they are valid
// UTF-8 and the second whitespace-separated piece is an unsigned 16-bit number.
bool status_answers(std::string_view first_bytes);

}  // namespace zorvi::shell
