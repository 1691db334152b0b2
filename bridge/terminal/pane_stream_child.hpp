// What the tmux and herdr pane streams share around their child: the ssh
// command, opening the stream, and its end.
#pragma once
#include <boost/asio/awaitable.hpp>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "http/http_exchange.hpp"
#include "terminal/active_streams.hpp"
#include "terminal/control_child.hpp"
#include "terminal/stream_context.hpp"
#include "terminal/stream_pool.hpp"
#include "terminal/stream_runner.hpp"
#include "terminal/terminal_stream.hpp"
#include "zorvi/common/child_process.hpp"

namespace zorvi::bridge::terminal {

struct ControlCommand {
  enum class Refusal { none, invalid_host, invalid_session };
  Refusal refusal = Refusal::none;
  zorvi::common::SpawnOptions spawn;
};

// ssh -T to `host` running `program` with `args` (or the executable the
// host's daemon names for it), with the multiplexer children's environment.
// Refused when `host` is no valid target, or when the host runs Windows and
// an argument holds what cmd.exe would act on.
boost::asio::awaitable<ControlCommand> control_stream_command(StreamContext& streams, const std::string& host,
                                                              const std::string& program,
                                                              const std::vector<std::string>& args);

// A control stream from its checked request to its running child.
struct OpenControlStream {
  std::unique_ptr<PtyStreamSlot> slot;  // held until the handler returns
  std::unique_ptr<ControlChild> child;
  std::unique_ptr<ActiveStreams::Entry> listed;  // a shutdown ends the child first
};

// The ssh command (400 "invalid ssh host ..." for a host that is no valid
// target), a slot in the stream pool (429), the WebSocket on `ws`, and the
// child (close 1011 with `start_failure` when it cannot start). nullopt
// when the request has been answered or the WebSocket closed.
boost::asio::awaitable<std::optional<OpenControlStream>> open_control_stream(
    StreamContext& streams, HttpExchange& ex, PtyWebSocket& ws, const std::string& host, const std::string& program,
    const std::vector<std::string>& args, std::string_view start_failure);

// The end of a control stream once its output side has stopped: a close
// with the multiplexer's own reason, else with the child's standard error
// when it has exited (output that ended means it is leaving, so it gets a
// moment for its last words); then the runner's output tasks are awaited
// and the stream's pool slot is given back (the client is gone or about to be: a quick reopen must
// not wait for the remote end), the child gets 2 s after its input closes
// before it is killed, `released` runs, a plain close follows if the
// WebSocket is still open, and the runner's client reader is stopped and
// awaited.
boost::asio::awaitable<void> end_control_stream(HttpExchange& ex, PtyWebSocket& ws, OpenControlStream& opened,
                                                std::string own_reason, bool output_ended, StreamRunner& runner,
                                                const std::function<void()>& released);

}  // namespace zorvi::bridge::terminal
