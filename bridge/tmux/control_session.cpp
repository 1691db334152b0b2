/*
 * Turns the client's wishes into tmux command lines and tmux's events into items for the client.
 * Each command puts an entry in pending_ and handle takes one off per reply, so events must be
 * passed in exactly as tmux sent them. select_pane runs as a chain: the reply to its first command
 * sends the next ones, and their replies build the repaint. Whatever is emitted on the way waits
 * in items_ until a call to handle returns it.
 */
#include "control_session.hpp"

#include <charconv>
#include <memory>

#include "layout.hpp"
#include "pane_state.hpp"
#include "repaint.hpp"

namespace zorvi::bridge::tmux {

// The leading line break keeps the notice off the pane's last line, and the closing reset keeps
// later text from being dim.
const std::string_view kTmuxPaneClosedNotice = "\r\n\x1b[2mtmux: pane closed\x1b[0m\r\n";

namespace {

// Bytes per send-keys line. Each takes three characters there, so a full chunk adds 1536 to the
// command's head.
constexpr std::size_t kInputChunk = 512;
// A repaint goes out in pieces of one client message each as its lines come.
constexpr std::size_t kRepaintPiece = 65536;

// The newest line of a capture waits for the next one or for the reply's
// end: a capture that fails writes one line, its error, not the pane's.
class HeldLine {
 public:
  template <class Take>
  void push(std::string_view line, Take&& take) {
    // A flag rather than a test for an empty line_, since an empty line is a valid part of a
    // capture. Pushing a, b and c passes on a and b, and end passes on c.
    if (held_) take(line_);
    line_.assign(line);
    held_ = true;
  }
  template <class Take>
  void end(bool failed, Take&& take) {
    if (held_ && !failed) take(line_);
    held_ = false;
    line_.clear();
  }

 private:
  std::string line_;
  bool held_ = false;
};

// Nothing is escaped, so the word itself must hold no single quote.
std::string quoted(std::string_view word) { return "'" + std::string(word) + "'"; }

// Gives 12 for "%12" or "12", and 0 for empty text, trailing characters or a number out of range.
int64_t pane_number(std::string_view pane) {
  if (pane.starts_with('%')) pane.remove_prefix(1);
  int64_t n = 0;
  auto [end, ec] = std::from_chars(pane.data(), pane.data() + pane.size(), n);
  if (ec != std::errc() || end != pane.data() + pane.size()) return 0;
  return n;
}

std::pair<std::string_view, std::string_view> cut(std::string_view s, char sep) {
  auto at = s.find(sep);
  if (at == std::string_view::npos) return {s, {}};
  return {s.substr(0, at), s.substr(at + 1)};
}

}  // namespace

bool valid_terminal_size(int64_t cols, int64_t rows) { return cols >= 1 && cols <= 500 && rows >= 1 && rows <= 200; }

bool valid_tmux_pane(std::string_view pane) {
  // Characters, not bytes: count the UTF-8 lead bytes.
  std::size_t chars = 0;
  for (unsigned char c : pane) {
    // With a signed char, UTF-8 bytes from 0x80 up would be negative and be refused here as
    // control characters.
    if (c == '\'' || c < 0x20 || c == 0x7f) return false;
    if ((c & 0xc0) != 0x80) ++chars;
  }
  return chars >= 1 && chars <= 256;
}

// Each value is judged alone: 600 by 24 keeps the old columns and takes the 24 rows. Nothing is
// sent until apply_size runs.
void TmuxControlSession::set_client_size(int64_t cols, int64_t rows) {
  if (cols >= 1 && cols <= 500) cols_ = cols;
  if (rows >= 1 && rows <= 200) rows_ = rows;
}

void TmuxControlSession::command(const std::string& line, ReplyHandler handler, LineHandler on_line) {
  // The entry goes in before the line goes out, and also when there is no handler, since tmux
  // replies to every command.
  pending_.push_back({std::move(handler), std::move(on_line)});
  send_(line);
}

void TmuxControlSession::emit_size() {
  items_.push_back({true, "{\"cols\":" + std::to_string(width_) + ",\"rows\":" + std::to_string(height_) +
                              ",\"type\":\"size\"}"});
}

void TmuxControlSession::apply_size() {
  if (cols_ < 1 || rows_ < 1) return;
  std::string size = std::to_string(cols_) + "x" + std::to_string(rows_);
  command("refresh-client -C " + quoted(size), nullptr);
  if (!live_window_.empty()) command("refresh-client -C " + quoted(live_window_ + ":" + size), nullptr);
}

void TmuxControlSession::pane_closed() {
  // Stops the pane's output and also prevents a second notice, as handle tests for an empty
  // selected_.
  selected_.clear();
  emit_data(std::string(kTmuxPaneClosedNotice));
}

void TmuxControlSession::select_pane(const std::string& pane) {
  // Every selection takes a new number, and its handlers give up once it is no longer the newest.
  // After two quick calls the first reply finds 2 where it holds 1.
  uint64_t epoch = ++select_epoch_;
  command("display -p -t " + quoted(pane) + " '#{pane_id}|#{session_id}'", [this, epoch, pane](const auto& ev) {
    if (select_epoch_ != epoch) return;
    // From here until the repaint is finished no output is passed on, so none can land in front of
    // the reset.
    selected_.clear();
    std::string_view id, session;
    if (!ev.failed && !ev.lines.empty()) std::tie(id, session) = cut(ev.lines.front(), '|');
    if (id.empty() || !id.starts_with('%')) {
      // The literal is split because c is a hex digit and would otherwise be read as part of the
      // \x1b escape.
      emit_data("\x1b" "c\r\n\x1b[2mtmux: no pane " + pane + "\x1b[0m\r\n");
      return;
    }
    // A copy, because id points into the reply's line and the later handlers need it after this
    // one has returned.
    std::string pane_id(id);
    if (session != session_) command("switch-client -t " + quoted(session), nullptr);
    // One chain's results, shared by its three handlers.
    struct Chain {
      std::optional<TmuxPaneState> state;
      std::optional<TmuxRepaintWriter> writer;
      HeldLine held;
    };
    auto chain = std::make_shared<Chain>();
    // This and both captures are sent at once. Replies come in order, so the writer exists before
    // the first captured line arrives; if the state cannot be read there is no writer, and the
    // captures are ignored.
    command("display -p -t " + quoted(pane_id) + " " + quoted(kTmuxPaneStateFormat), [this, epoch, chain](const auto& ev) {
      chain->state.reset();
      if (!ev.failed && !ev.lines.empty()) chain->state = parse_tmux_pane_state(ev.lines.front());
      if (select_epoch_ != epoch || !chain->state) return;
      width_ = chain->state->width;
      height_ = chain->state->height;
      emit_size();
      chain->writer.emplace(*chain->state, kRepaintPiece, [this](std::string piece) { emit_data(std::move(piece)); });
    });
    // A newer selection stops this repaint where it is: the next one starts with a reset.
    auto live = [this, epoch, chain] {
      if (select_epoch_ != epoch) chain->writer.reset();
      return chain->writer.has_value();
    };
    auto plain_line = [chain](std::string_view l) { chain->writer->plain_line(l); };
    auto aside_line = [chain](std::string_view l) { chain->writer->aside_line(l); };
    command(
        "capture-pane -p -e -t " + quoted(pane_id) + " -S -2000",
        [live, chain, plain_line](const auto& ev) {
          if (!live()) return;
          // Holds lines only when the reply came whole. A streamed one has already passed them
          // through the line handler.
          for (const auto& l : ev.lines) chain->held.push(l, plain_line);
          chain->held.end(ev.failed, plain_line);
        },
        [live, chain, plain_line](std::string_view l) {
          if (live()) chain->held.push(l, plain_line);
        });
    command(
        "capture-pane -p -e -a -q -t " + quoted(pane_id) + " -S -2000",
        [this, live, chain, aside_line](const auto& ev) {
          if (!live()) return;
          for (const auto& l : ev.lines) chain->held.push(l, aside_line);
          chain->held.end(ev.failed, aside_line);
          const TmuxPaneState& st = *chain->state;
          // Only now is the pane shown: its output and typed input are accepted from here on.
          // apply_size comes last because it needs live_window_.
          selected_ = st.pane;
          window_ = st.window;
          live_pane_ = st.pane;
          live_window_ = st.window;
          chain->writer->finish();
          chain->writer.reset();
          apply_size();
        },
        [live, chain, aside_line](std::string_view l) {
          if (live()) chain->held.push(l, aside_line);
        });
  });
}

bool TmuxControlSession::resize(int64_t cols, int64_t rows) {
  if (!valid_terminal_size(cols, rows)) return false;
  cols_ = cols;
  rows_ = rows;
  apply_size();
  return true;
}

void TmuxControlSession::input(std::string_view bytes) {
  if (bytes.empty() || live_pane_.empty()) return;
  static constexpr char kHex[] = "0123456789abcdef";
  const std::string head = "send-keys -H -t " + quoted(live_pane_);
  for (std::size_t at = 0; at < bytes.size(); at += kInputChunk) {
    auto chunk = bytes.substr(at, kInputChunk);
    std::string line;
    line.reserve(head.size() + chunk.size() * 3);
    line += head;
    for (unsigned char c : chunk) {
      line += ' ';
      line += kHex[c >> 4];
      line += kHex[c & 15];
    }
    command(line, nullptr);
  }
}

TmuxControlSession::Outcome TmuxControlSession::handle(const TmuxControlEvent& ev) {
  using Kind = TmuxControlEvent::Kind;
  Outcome out;
  switch (ev.kind) {
    case Kind::output:
      if (ev.pane == selected_ && !ev.data.empty()) emit_data(ev.data);
      break;
    case Kind::layout: {
      if (ev.window != window_ || selected_.empty()) break;
      int64_t n = pane_number(selected_);
      // A zoomed sibling hides this pane from the visible layout without
      // closing it: only the full layout tells whether the pane is gone.
      const std::string& full = ev.full_layout.empty() ? ev.layout : ev.full_layout;
      // A layout that cannot be parsed also gives no size and counts as a closed pane.
      if (!tmux_layout_pane_size(full, n)) {
        pane_closed();
        break;
      }
      auto size = tmux_layout_pane_size(ev.layout, n);
      // There is no size while a sibling is zoomed, and the last known one is kept.
      if (size && (size->width != width_ || size->height != height_)) {
        width_ = size->width;
        height_ = size->height;
        emit_size();
      }
      break;
    }
    case Kind::window_close:
      if (ev.window == window_ && !selected_.empty()) pane_closed();
      break;
    case Kind::session:
      session_ = ev.session;
      break;
    case Kind::exit:
      out.stop = true;
      out.reason = ev.reason;
      break;
    case Kind::reply_line:
      if (pending_.empty()) break;
      if (pending_.front().on_line) {
        pending_.front().on_line(ev.line);
      } else {
        reply_lines_.emplace_back(ev.line);
      }
      break;
    case Kind::reply: {
      if (pending_.empty()) break;
      // Taken off before the handler runs, as the handler may send commands and append to the
      // queue.
      Pending p = std::move(pending_.front());
      pending_.pop_front();
      if (!p.on_reply) {
        // Without this, lines collected for a command with no handler would be added to the next
        // reply.
        reply_lines_.clear();
      } else if (reply_lines_.empty()) {
        p.on_reply(ev);
      } else {
        // The end of a streamed reply carries no lines, so the handler gets a copy of it with the
        // collected ones put in.
        TmuxControlEvent whole = ev;
        whole.lines = std::move(reply_lines_);
        reply_lines_.clear();
        p.on_reply(whole);
      }
      break;
    }
  }
  out.items = std::move(items_);
  items_.clear();
  return out;
}

}  // namespace zorvi::bridge::tmux
