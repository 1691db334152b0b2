/*
 * Cuts a raw HTTP request head into what routing needs, its end, method, target and path, reading
 * the caller's buffer through views and copying out only the strings it returns.
 */
#include "request_head.hpp"

#include <boost/url/parse.hpp>
#include <boost/url/url.hpp>

namespace zorvi::shell {
namespace {

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

std::string_view up_to_query(std::string_view target) { return target.substr(0, target.find('?')); }

}  // namespace

std::size_t find_head_end(std::string_view buffer, std::size_t from) {
  // A search resumed after another read must step back three bytes, since the blank line may
  // straddle two reads.
  std::size_t at = buffer.find("\r\n\r\n", from);
  return at == std::string_view::npos ? at : at + 4;
}

RequestLine parse_request_line(std::string_view head) {
  std::string_view line = head.substr(0, head.find('\n'));
  RequestLine out;
  std::string* words[] = {&out.method, &out.target};
  std::size_t i = 0;
  for (std::string* word : words) {
    while (i < line.size() && is_space(line[i])) ++i;
    std::size_t start = i;
    while (i < line.size() && !is_space(line[i])) ++i;
    word->assign(line.substr(start, i - start));
  }
  return out;
}

std::string request_path(std::string_view target) {
  if (!target.empty() && target.front() == '/') return std::string(up_to_query(target));
  auto parsed = boost::urls::parse_absolute_uri(target);
  if (parsed) {
    boost::urls::url url(*parsed);
    // Only absolute targets are normalized; one starting with a slash keeps its dot segments,
    // which is why is_preview_path looks for them.
    url.normalize_path();
    std::string path(url.encoded_path());
    if (path.empty() && url.has_authority()) path = "/";
    return path;
  }
  // "*", relative and empty targets end up here.
  return std::string(up_to_query(target));
}

std::string_view trim_space(std::string_view text) {
  while (!text.empty() && is_space(text.front())) text.remove_prefix(1);
  while (!text.empty() && is_space(text.back())) text.remove_suffix(1);
  return text;
}

}  // namespace zorvi::shell
