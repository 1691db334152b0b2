/*
 * Runs a table of request heads through head_fault and compares the status of each result with the
 * expected one. The accepted rows come first and show what must keep passing, such as a repeated
 * but equal Content-Length, a transfer coding in mixed case and an unknown method.
 */
#include "embedded_server/head_check.hpp"

#include <gtest/gtest.h>

namespace zorvi::shell {
namespace {

TEST(HeadCheck, RefusesHeadsUpstreamsCouldReadDifferently) {
  struct Case {
    // A view made from a plain literal ends at the first NUL, so the row with a NUL inside gives
    // its length.
    std::string_view head;
    int status;  // 0 when accepted
  } cases[] = {
      {"GET / HTTP/1.1\r\nHost: a\r\n\r\n", 0},
      {"POST /v1/x HTTP/1.1\r\nHost: a\r\nContent-Length: 5\r\nContent-Length: 5\r\n\r\n", 0},
      {"POST /v1/x HTTP/1.1\r\nHost: a\r\nTransfer-Encoding: Chunked\r\n\r\n", 0},
      {"PURGEX /v1/x HTTP/1.0\r\nHost: a\r\n\r\n", 0},
      // bare LF, also the LF-LF that ends the head early for a lenient reader
      {"GET / HTTP/1.1\nHost: a\r\n\r\n", 400},
      {"GET / HTTP/1.1\r\nHost: a\r\nX: y\n\nGET /evil HTTP/1.1\r\nHost: evil\r\n\r\n", 400},
      {"GET / HTTP/1.1\r\nHost: a\rX: y\r\n\r\n", 400},
      {std::string_view("GET / HTTP/1.1\r\nHost: a\0b\r\n\r\n", 28), 400},
      {"GET / HTTP/1.1\r\nHost: a\r\n  .evil\r\n\r\n", 400},
      {"GET / HTTP/1.1\r\nHost: a\r\n\tfolded\r\n\r\n", 400},
      {"GET / HTTP/1.1\r\nHost: a\r\nHost: b\r\n\r\n", 400},
      {"GET / HTTP/1.1\r\nHost : a\r\n\r\n", 400},
      {"GET / HTTP/1.1\r\nno colon\r\n\r\n", 400},
      {"GET  / HTTP/1.1\r\nHost: a\r\n\r\n", 400},
      {"GET / HTTP/2\r\nHost: a\r\n\r\n", 400},
      {"G(T / HTTP/1.1\r\nHost: a\r\n\r\n", 400},
      {" / HTTP/1.1\r\nHost: a\r\n\r\n", 400},
      {"POST / HTTP/1.1\r\nHost: a\r\nContent-Length: 5\r\nContent-Length: 6\r\n\r\n", 400},
      {"POST / HTTP/1.1\r\nHost: a\r\nContent-Length: -1\r\n\r\n", 400},
      {"POST / HTTP/1.1\r\nHost: a\r\nContent-Length: 5\r\nTransfer-Encoding: chunked\r\n\r\n", 400},
      {"POST / HTTP/1.1\r\nHost: a\r\nTransfer-Encoding: xchunked\r\n\r\n", 501},
      {"POST / HTTP/1.1\r\nHost: a\r\nTransfer-Encoding: chunked, identity\r\n\r\n", 501},
      {"POST / HTTP/1.1\r\nHost: a\r\nTransfer-Encoding: chunked\r\nTransfer-Encoding: chunked\r\n\r\n", 501},
  };
  for (const auto& c : cases) {
    auto fault = head_fault(c.head);
    // No fault counts as 0. Only the status is compared, so the messages may change freely, and
    // the head is printed to tell which row failed.
    EXPECT_EQ(fault ? fault->status : 0, c.status) << c.head;
  }
}

}  // namespace
}  // namespace zorvi::shell
