// Query values and path escapes as routes see them.
#include <gtest/gtest.h>

#include <boost/asio/io_context.hpp>

#include "http/http_exchange.hpp"
#include "http/path_escape.hpp"

namespace zorvi::bridge {
namespace {

// query_value reads only raw_query, so one unconnected stream and an unfed parser serve every row.
TEST(PercentCoding, QueryValues) {
  struct Row {
    std::string query;
    std::string key;
    std::optional<std::string> want;
  };
  // "%251" must come out as "%1"; decoding twice would meet a malformed escape. A bare "flag" is
  // present with an empty value, unlike the missing "pane", and a bad escape hides the key
  // altogether.
  std::vector<Row> rows = {
      {"session=main&pane=%251", "pane", "%1"},
      {"session=a+b%21", "session", "a b!"},
      {"session=first&session=second", "session", "first"},
      {"flag&x=1", "flag", ""},
      {"a%20key=v", "a key", "v"},
      {"session=main", "pane", std::nullopt},
      {"", "session", std::nullopt},
      {"session=%zz", "session", std::nullopt},
  };
  asio::io_context io;
  beast::tcp_stream stream(io);
  beast::flat_buffer buffer;
  RequestParser parser;
  for (const auto& row : rows) {
    HttpExchange ex{stream, buffer, parser};
    ex.raw_query = row.query;
    EXPECT_EQ(ex.query_value(row.key), row.want) << row.query << " " << row.key;
  }
}

// Each row is checked in both directions, so escape_path and decode_path stay inverse on these
// texts.
TEST(PercentCoding, PathsRoundTrip) {
  struct Row {
    std::string decoded;
    std::string encoded;
  };
  // C3 A9 is one UTF-8 character, escaped byte by byte. "%" itself becomes "%25", or decoding
  // would misread it.
  std::vector<Row> rows = {
      {"v1/files/a b", "v1/files/a%20b"},
      {"a/b:c@d!$&'()*+,;=-._~", "a/b:c@d!$&'()*+,;=-._~"},
      {"100%?#", "100%25%3F%23"},
      {"\xc3\xa9", "%C3%A9"},
  };
  for (const auto& row : rows) {
    EXPECT_EQ(escape_path(row.decoded), row.encoded) << row.decoded;
    EXPECT_EQ(decode_path(row.encoded), row.decoded) << row.encoded;
  }
  EXPECT_EQ(decode_path("%zz"), std::nullopt);
  EXPECT_EQ(decode_path("a+b"), "a+b");  // "+" is a space only in queries
}

}  // namespace
}  // namespace zorvi::bridge
