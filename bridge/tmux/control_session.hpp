// tmux control mode: one shown pane's conversation with tmux, without I/O.
#pragma once
#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "control_parser.hpp"

namespace zorvi::bridge::tmux {

// Something for the client: terminal bytes (a binary message) or a JSON
// text (a text message).
struct TmuxStreamItem {
  bool control = false;
  std::string bytes;
  bool operator==(const TmuxStreamItem&) const = default;
};

// "\r\n" ESC "[2mtmux: pane closed" ESC "[0m" "\r\n"
extern const std::string_view kTmuxPaneClosedNotice;

// One pane shown through a tmux control client. Commands go out through
// `send`, one tmux command per line, each with exactly one reply handler in
// `pending`: tmux skips the rest of a ";"-joined line after a failing command
// and writes no reply for the skipped ones, which would pair every later
// reply with the wrong handler. Everything the client should get is
// collected and handed back by `handle`.
class TmuxControlSession {
 public:
  using Send = std::function<void(std::string line)>;  // without the line end
  using ReplyHandler = std::function<void(const TmuxControlEvent&)>;
  using LineHandler = std::function<void(std::string_view line)>;

  explicit TmuxControlSession(Send send) : send_(std::move(send)) {}

  // The client's terminal size from the request; values out of range are ignored.
  void set_client_size(int64_t cols, int64_t rows);

  // Starts showing `pane` (any text tmux accepts as a target; the caller has
  // checked it holds no quote or control character).
  void select_pane(const std::string& pane);
  // A "resize" message: false (and nothing sent) when out of range.
  bool resize(int64_t cols, int64_t rows);
  // Types bytes into the shown pane; dropped while no selection has completed.
  void input(std::string_view bytes);

  struct Outcome {
    std::vector<TmuxStreamItem> items;
    bool stop = false;
    std::string reason;  // tmux's exit reason when stopping
  };
  Outcome handle(const TmuxControlEvent& ev);

  const std::string& live_pane() const { return live_pane_; }
  const std::string& live_window() const { return live_window_; }
  const std::string& session() const { return session_; }
  std::size_t pending_replies() const { return pending_.size(); }

 private:
  // With `on_line`, the reply's lines go there one by one as they come
  // (when the parser streams them), and `handler` gets the reply's end.
  void command(const std::string& line, ReplyHandler handler, LineHandler on_line = nullptr);
  void emit_data(std::string bytes) { items_.push_back({false, std::move(bytes)}); }
  void emit_size();
  void apply_size();
  void pane_closed();

  Send send_;
  struct Pending {
    ReplyHandler on_reply;
    LineHandler on_line;
  };
  std::deque<Pending> pending_;
  std::vector<std::string> reply_lines_;  // a streamed reply's lines, for a handler that takes it whole
  std::vector<TmuxStreamItem> items_;
  std::string session_, selected_, window_;
  int64_t width_ = 0, height_ = 0;
  uint64_t select_epoch_ = 0;
  int64_t cols_ = 0, rows_ = 0;
  std::string live_pane_, live_window_;
};

// 1..500 columns and 1..200 rows, like every terminal stream.
bool valid_terminal_size(int64_t cols, int64_t rows);

// A pane as the client may name it: 1 to 256 characters, no single quote,
// no control character.
bool valid_tmux_pane(std::string_view pane);

}  // namespace zorvi::bridge::tmux
