#pragma once
#include <boost/beast/http/error.hpp>
#include <boost/beast/http/parser.hpp>
#include <limits>

namespace zorvi::bridge {

// Beast's parser, except that a header field Beast cannot store (a name or
// value of more than 65,533 bytes) fails the read with `header_limit`
// instead of throwing from inside it: no head, from a client or a daemon,
// may end the process.
template <bool isRequest, class Body>
class BoundedParser : public boost::beast::http::parser<isRequest, Body> {
 public:
  static constexpr std::size_t kFieldMax = std::numeric_limits<std::uint16_t>::max() - 2;

 private:
  void on_field_impl(boost::beast::http::field name, boost::beast::string_view name_string,
                     boost::beast::string_view value, boost::beast::error_code& ec) override {
    if (name_string.size() > kFieldMax || value.size() > kFieldMax) {
      ec = boost::beast::http::error::header_limit;
      return;
    }
    this->get().insert(name, name_string, value);
  }
};

template <class Body>
using BoundedResponseParser = BoundedParser<false, Body>;

}  // namespace zorvi::bridge
