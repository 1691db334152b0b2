// tmux control mode: parsing tmux's output lines into replies and notifications.
#pragma once
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zorvi::bridge::tmux {

// One parsed notification or reply; each kind fills only its own fields.
struct TmuxControlEvent {
  enum class Kind { reply, reply_line, output, window_close, layout, session, exit };
  Kind kind = Kind::reply;
  std::vector<std::string> lines;  // reply (empty when its lines came as reply_line events)
  std::string_view line;           // reply_line: valid until the next feed
  bool failed = false;             // reply: closed by %error
  std::string pane;                // output: "%3"
  std::string data;                // output: the pane's bytes, unescaped
  std::string window;              // window_close, layout: "@2"
  std::string layout;              // layout: the visible layout
  std::string full_layout;         // layout: every pane, zoomed or not
  std::string session;             // session: "$1"
  std::string reason;              // exit
};

// Turns tmux's control-mode output, one line at a time (line end removed),
// into events. Replies are matched to their %begin by time and number, and
// only blocks that answer this client's own commands give a reply.
class TmuxControlParser {
 public:
  std::optional<TmuxControlEvent> feed(std::string_view line);

  bool in_block() const { return in_block_; }

  // Hands each line of a reply over as it comes (a reply_line event), the
  // reply then closing it with no lines: a capture of a large pane is never
  // held whole.
  void stream_reply_lines(bool on) { stream_lines_ = on; }

 private:
  bool stream_lines_ = false;
  bool in_block_ = false;
  bool own_block_ = false;
  std::string block_id_;
  std::vector<std::string> block_lines_;
};

// Decodes %output data: a backslash and three octal digits stand for one
// byte; anything else, a lone backslash included, is kept as it is.
std::string unescape_tmux_output(std::string_view text);
// Appends the decoded bytes to `out`, reusing its storage.
void unescape_tmux_output_into(std::string_view text, std::string& out);
// Decodes into `out`, which must have room for text.size() bytes (decoding
// never grows); returns the end of what was written.
char* unescape_tmux_output_to(std::string_view text, char* out);

}  // namespace zorvi::bridge::tmux
