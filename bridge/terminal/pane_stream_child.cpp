/*
 * Runs a multiplexer's control mode on a remote host through ssh and ties that child to a
 * WebSocket. Opening goes from checks that can still be answered over HTTP, through the pool slot
 * and the WebSocket handshake, to the child, so a later failure can only be told as a close code.
 * Ending runs the other way: the reason is sent first, then the output tasks, the slot, the child
 * and the client reader are finished in that order. The caller keeps the opened stream alive until
 * the end has completed.
 */
#include "terminal/pane_stream_child.hpp"

#include <boost/asio/this_coro.hpp>
#include <boost/beast/websocket.hpp>

#include "hosts/ssh_command.hpp"
#include "terminal/close_reason.hpp"
#include "terminal/mux_env.hpp"
#include "terminal/remote_command.hpp"
#include "terminal/remote_mux_binary.hpp"
#include "terminal/stream_websocket.hpp"
#include "zorvi/common/log_line.hpp"

namespace zorvi::bridge::terminal {

namespace websocket = beast::websocket;
using boost::system::error_code;

// GCC 12 reports a false mismatch on the coroutine frame's own delete here.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

asio::awaitable<ControlCommand> control_stream_command(StreamContext& streams, const std::string& host,
                                                     const std::string& program, const std::vector<std::string>& args) {
  // Answers are built as named values: GCC 12 miscompiles a braced
  // temporary in a coroutine's co_return, and the frame's end then crashes.
  ControlCommand command;
  if (!streams.hosts.bridge(host)) {
    command.refusal = ControlCommand::Refusal::invalid_host;
    co_return command;
  }
  // The fallback: the bare program name, left to the remote side to find when no usable path comes
  // back.
  std::vector<std::string> words = {program};
  words.insert(words.end(), args.begin(), args.end());
  auto [remote_path, remote_os] = co_await resolve_remote_mux_binary(streams.hosts, host, program);
  // The same rules as a terminal stream's: cmd.exe has no quoting that holds
  // for every name, so what it would act on is refused.
  if (remote_os == "windows" && !cmd_safe_path(remote_path)) remote_path.clear(), remote_os.clear();
  // This must follow the daemon's answer, because what is valid depends on the remote system. One
  // bad argument refuses the whole command.
  for (const auto& a : args)
    if (!valid_mux_session_on(remote_os, a)) {
      command.refusal = ControlCommand::Refusal::invalid_session;
      co_return command;
    }
  if (!remote_path.empty()) words = remote_mux_command(remote_path, remote_os, args);
  auto& spawn = command.spawn;
  spawn.argv = {"ssh"};
  auto ssh = hosts::ssh_args(host, streams.hosts.control_dir(), {"-T"});
  spawn.argv.insert(spawn.argv.end(), ssh.begin(), ssh.end());
  spawn.argv.push_back(remote_command_line(remote_os, words));
  spawn.env = with_utf8_locale(mux_client_env());
  co_return command;
}

asio::awaitable<std::optional<OpenControlStream>> open_control_stream(StreamContext& streams, HttpExchange& ex,
                                                                     PtyWebSocket& ws, const std::string& host,
                                                                     const std::string& program,
                                                                     const std::vector<std::string>& args,
                                                                     std::string_view start_failure) {
  auto command = co_await control_stream_command(streams, host, program, args);
  if (command.refusal != ControlCommand::Refusal::none) {
    std::string error = command.refusal == ControlCommand::Refusal::invalid_host ? "invalid ssh host " + host
                                                                                  : std::string("invalid muxSession");
    co_await ex.write_json_error(http::status::bad_request, error);
    co_return std::nullopt;
  }
  auto& spawn = command.spawn;
  if (!streams.pty_streams.acquire(host)) {
    co_await ex.write_json_error(http::status::too_many_requests, "too many pty streams for this host");
    co_return std::nullopt;
  }
  OpenControlStream open;
  // Takes over the place just acquired, so each early return below gives it back.
  open.slot = std::make_unique<PtyStreamSlot>(streams.pty_streams, host);
  if (!co_await accept_stream_websocket(ex, ws)) co_return std::nullopt;
  // The message is kept for later because co_await is not allowed inside a catch handler.
  std::string start_error = "no child";
  try {
    open.child = co_await ControlChild::start(spawn);
  } catch (const std::exception& e) {
    start_error = e.what();
  }
  if (!open.child) {
    zorvi::common::log::warn("gateway pty: control stream not started",
                             {{"program", program}, {"host", host}, {"err", start_error}});
    co_await close_stream_websocket(ws, websocket::close_code::internal_error, start_failure);
    ex.stream.close();
    co_return std::nullopt;
  }
  // The callbacks hold the child's plain address, which stays the same when the result is moved
  // out. The entry is declared after the child and so is destroyed before it.
  open.listed = std::make_unique<ActiveStreams::Entry>(streams.active_streams.add([c = open.child.get()] { c->close_input(); }, [c = open.child.get()] { c->kill(); }));
  co_return open;
}

asio::awaitable<void> end_control_stream(HttpExchange& ex, PtyWebSocket& ws, OpenControlStream& opened,
                                         std::string own_reason, bool output_ended, StreamRunner& runner,
                                         const std::function<void()>& released) {
  ControlChild& child = *opened.child;
  std::string reason = std::move(own_reason);
  // (No co_await inside a condition: GCC 12 miscompiles it.)
  bool exited = child.exited();
  // Waits only when the text could still matter: no reason of its own, a child still running, and
  // output that has ended.
  if (reason.empty() && !exited && output_ended) exited = co_await child.wait_exited(std::chrono::seconds(1));
  // A child that is still running gives no text, so the reason stays empty and only the plain
  // close further down is sent.
  if (reason.empty() && exited) reason = child.stderr_text();
  reason = truncate_close_reason(reason);
  if (!reason.empty()) co_await close_stream_websocket(ws, websocket::close_code::normal, reason);

  co_await runner.output_ended();
  opened.slot.reset();
  // The callback runs only after the child is reaped, so whatever it lets go of is no longer in
  // use by that process.
  co_await child.finish(std::chrono::seconds(2));
  released();
  co_await close_stream_websocket(ws, websocket::close_code::normal, "");
  error_code ignored;
  // Cancels the client reader's pending read; otherwise awaiting that reader could last as long as
  // a silent client stays connected. The stream is closed only once the reader is done with it.
  beast::get_lowest_layer(ws).socket().cancel(ignored);
  co_await runner.client_ended();
  ex.stream.close();
}

#pragma GCC diagnostic pop

}  // namespace zorvi::bridge::terminal
