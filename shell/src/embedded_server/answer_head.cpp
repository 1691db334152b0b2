#include "answer_head.hpp"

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

}  // namespace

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
    if (sandbox_ && code != 101) {
      out.append(head.substr(0, end - 2));
      out.append(kSandbox);
      out.append("\r\n");
    } else {
      out.append(head);
    }
    out.append(std::string_view(pending_).substr(end));
    pending_.clear();
    pending_.shrink_to_fit();
    state_ = State::body;
    return;
  }
}

}  // namespace zorvi::shell
