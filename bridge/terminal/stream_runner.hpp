#pragma once
#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <functional>

#include "terminal/cancel_signal.hpp"
#include "terminal/client_message.hpp"
#include "terminal/flow_control.hpp"
#include "terminal/task_group.hpp"
#include "terminal/terminal_stream.hpp"

namespace zorvi::bridge::terminal {

// Applies one client message that is not an acknowledgement; false ends
// the stream.
using ClientMessageApplier = std::function<boost::asio::awaitable<bool>(const PtyClientMessage&)>;

// The task skeleton every stream runs: output tasks (a reader of the child,
// helpers) and one WebSocket writer, plus the client reader; all of them
// end once `cancel` fires. The writer's end is the stream's end: it fires
// `cancel` when it returns. The stream owner configures the tasks, awaits
// `writer_ended`, then takes the stream down and awaits both task groups.
class StreamRunner {
 public:
  explicit StreamRunner(boost::asio::any_io_executor ex);
  StreamRunner(const StreamRunner&) = delete;
  StreamRunner& operator=(const StreamRunner&) = delete;

  void spawn_output(boost::asio::awaitable<void> task);
  void spawn_writer(boost::asio::awaitable<void> task);
  // Reads client messages from `ws` until it fails, each decoded once:
  // acknowledgements go to `flow`, text that does not decode is skipped,
  // the rest goes to `apply` while the stream runs. Fires `cancel` when it
  // ends.
  void spawn_client_reader(PtyWebSocket& ws, PtyFlowControl& flow, ClientMessageApplier apply);

  boost::asio::awaitable<void> writer_ended() { co_await writer_done_.wait(); }
  boost::asio::awaitable<void> output_ended() { co_await output_.wait(); }
  boost::asio::awaitable<void> client_ended() { co_await client_.wait(); }

  CancelSignal cancel;

 private:
  boost::asio::any_io_executor ex_;
  TaskGroup output_, client_;
  Latch writer_done_;
};

}  // namespace zorvi::bridge::terminal
