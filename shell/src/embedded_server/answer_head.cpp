#include "answer_head.hpp"

#include <charconv>

#include "request_head.hpp"

namespace zorvi::shell {
namespace {

// "HTTP/1.x NNN" with three digits; 0 when the line is anything else.
int status_of(std::string_view head) {
  if (head.size() < 13 || !head.starts_with("HTTP/1.") || head[7] < '0' || head[7] > '9' || head[8] != ' ')
    return 0;
  int code = 0;
  for (std::size_t i = 9; i < 12; ++i) {
    if (head[i] < '0' || head[i] > '9') return 0;
    code = code * 10 + (head[i] - '0');
  }
  if (head[12] != ' ' && head[12] != '\r') return 0;
  return code >= 100 ? code : 0;
}

bool has_token(std::string_view list, std::string_view token) {
  while (!list.empty()) {
    std::size_t comma = list.find(',');
    if (common::iequals_ascii(trim_space(list.substr(0, comma)), token)) return true;
    if (comma == std::string_view::npos) break;
    list.remove_prefix(comma + 1);
  }
  return false;
}

}  // namespace

// Writes the final head to `out` with its Connection line saying "close"
// (added before the sandbox line when the upstream's did not) and without
// Keep-Alive; notes where the body ends. Only what is certain keeps the
// upstream connection: HTTP/1.1, no "close", and a body that ends by its own
// framing (one Content-Length, or chunks alone).
void AnswerHeads::read_final_head(std::string_view head, std::string& out) {
  bool stays_open = head.starts_with("HTTP/1.1 ");
  bool chunked = false, other_coding = false;
  std::optional<std::uint64_t> length;
  bool bad_length = false;
  bool says_close = false;
  std::size_t end = head.find("\r\n");
  out.append(head.substr(0, end + 2));
  while (end != std::string_view::npos && end + 2 < head.size()) {
    std::size_t start = end + 2;
    end = head.find("\r\n", start);
    std::string_view line = head.substr(start, end - start);
    if (line.empty()) break;
    std::size_t colon = line.find(':');
    std::string_view name = trim_space(line.substr(0, colon));
    std::string_view value = colon == std::string_view::npos ? std::string_view{} : trim_space(line.substr(colon + 1));
    if (common::iequals_ascii(name, "connection")) {
      if (!has_token(value, "close")) continue;
      stays_open = false;
      says_close = true;
    } else if (common::iequals_ascii(name, "keep-alive")) {
      continue;
    } else if (common::iequals_ascii(name, "transfer-encoding")) {
      if (common::iequals_ascii(value, "chunked") && !chunked) chunked = true;
      else other_coding = true;
    } else if (common::iequals_ascii(name, "content-length")) {
      std::uint64_t n = 0;
      auto [at, ec] = std::from_chars(value.data(), value.data() + value.size(), n);
      if (value.empty() || ec != std::errc() || at != value.data() + value.size() || (length && *length != n))
        bad_length = true;
      length = n;
    }
    out.append(line).append("\r\n");
  }
  if (!says_close) out.append("Connection: close\r\n");
  if (sandbox_) out.append(kSandbox);
  out.append("\r\n");

  const bool no_body = head_request_ || status_ == 204 || status_ == 304;
  if (no_body) {
    answer_body_ = BodyFraming::of_length(0);
  } else if (other_coding || bad_length || (chunked && length)) {
    stays_open = false;  // let the upstream's close end it, as before
  } else if (chunked) {
    answer_body_ = BodyFraming::in_chunks();
  } else if (length) {
    answer_body_ = BodyFraming::of_length(*length);
  }
  upstream_stays_open_ = stays_open && answer_body_.has_value();
}

void AnswerHeads::take(std::string_view data, std::string& out) {
  if (state_ == State::body) {
    out.append(data);
    return;
  }
  if (state_ == State::bad) return;
  std::size_t searched_from = pending_.size() < 3 ? 0 : pending_.size() - 3;
  pending_.append(data);
  for (;;) {
    std::size_t end = pending_.find("\r\n\r\n", searched_from);
    if (end == std::string::npos) {
      // Even the status line must look right from its first bytes on.
      std::string_view start = std::string_view(pending_).substr(0, 7);
      if (pending_.size() > kHeadLimit || !std::string_view("HTTP/1.").starts_with(start)) {
        state_ = State::bad;
        pending_.clear();
      }
      return;
    }
    end += 4;
    std::string_view head = std::string_view(pending_).substr(0, end);
    int code = status_of(head);
    if (code == 0 || end > kHeadLimit) {
      state_ = State::bad;
      pending_.clear();
      return;
    }
    if (code < 200 && code != 101) {
      out.append(head);
      pending_.erase(0, end);
      searched_from = 0;
      continue;
    }
    status_ = code;
    if (keep_upstream_ && code != 101) {
      read_final_head(head, out);
    } else if (sandbox_ && code != 101) {
      out.append(head.substr(0, end - 2));
      out.append(kSandbox);
      out.append("\r\n");
    } else {
      out.append(head);
    }
    body_after_head_ = pending_.size() - end;
    out.append(std::string_view(pending_).substr(end));
    pending_.clear();
    pending_.shrink_to_fit();
    state_ = State::body;
    return;
  }
}

}  // namespace zorvi::shell
