#pragma once
#include <cstddef>
#include <string>
#include <string_view>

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

  // Takes upstream bytes; what may go to the client now is appended to `out`
  // (nothing while a head is incomplete). `bad` once the upstream's answer is
  // not an HTTP/1.x head or a head passes kHeadLimit: nothing more goes out.
  void take(std::string_view data, std::string& out);
  State state() const noexcept { return state_; }
  // The final head's status code, 0 until it is known.
  int status() const noexcept { return status_; }

 private:
  bool sandbox_;
  State state_ = State::head;
  int status_ = 0;
  std::string pending_;
};

}  // namespace zorvi::shell
