#pragma once
#include <cstddef>
#include <string>
#include <optional>
#include <string_view>

#include "body_framing.hpp"

namespace zorvi::shell {

// The upstream's answer heads on their way to the client. On the app's own
// origin a relayed document must never run as the app, so every final answer
// other than a protocol switch gets "Content-Security-Policy: sandbox" (the
// document gets an opaque origin of its own and no scripts); interim 1xx
// heads pass unchanged. Everything after the final head passes untouched.
class AnswerHeads {
 public:
  static constexpr std::size_t kHeadLimit = 65536;
  static constexpr std::string_view kSandbox = "Content-Security-Policy: sandbox\r\n";

  enum class State { head, body, bad };

  explicit AnswerHeads(bool sandbox) : sandbox_(sandbox) {}

  // The upstream connection is to be kept for further requests: the final
  // head is read for where its answer ends and whether the upstream keeps
  // the connection, and the client, whose connection still carries only
  // this answer, is told "Connection: close" (the upstream's Keep-Alive and
  // other Connection lines are dropped).
  void keep_upstream(bool head_request) {
    keep_upstream_ = true;
    head_request_ = head_request;
  }
  // With `keep_upstream`, once the final head is through: where the
  // answer's body ends (nothing: at the upstream's end of file), and whether
  // the upstream keeps the connection open after it.
  const std::optional<BodyFraming>& answer_body() const noexcept { return answer_body_; }
  bool upstream_stays_open() const noexcept { return upstream_stays_open_; }
  // How many bytes at the end of `out`, after the take that completed the
  // final head, are the start of the body.
  std::size_t body_bytes_after_head() const noexcept { return body_after_head_; }

  // Takes upstream bytes; what may go to the client now is appended to `out`
  // (nothing while a head is incomplete). `bad` once the upstream's answer is
  // not an HTTP/1.x head or a head passes kHeadLimit: nothing more goes out.
  void take(std::string_view data, std::string& out);
  State state() const noexcept { return state_; }
  // The final head's status code, 0 until it is known.
  int status() const noexcept { return status_; }

 private:
  void read_final_head(std::string_view head, std::string& out);

  bool sandbox_;
  bool keep_upstream_ = false;
  bool head_request_ = false;
  std::optional<BodyFraming> answer_body_;
  bool upstream_stays_open_ = false;
  std::size_t body_after_head_ = 0;
  State state_ = State::head;
  int status_ = 0;
  std::string pending_;
};

}  // namespace zorvi::shell
