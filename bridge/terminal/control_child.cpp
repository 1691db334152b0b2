/*
 * Runs a child on three pipes and sees it through to its exit. start() spawns it and launches
 * watch(), which drains standard error, reaps the child and then sets the exit event that
 * wait_exited() and finish() wait on. The owner must await finish() before destroying the object,
 * because watch() uses its members until it ends.
 */
#include "control_child.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/this_coro.hpp>
#include <csignal>

namespace zorvi::bridge::terminal {

namespace asio = boost::asio;
using boost::system::error_code;

ControlChild::ControlChild(asio::any_io_executor ex) : in_(ex), out_(ex), err_(ex), exited_(ex), watcher_(ex) {}

ControlChild::~ControlChild() {
  // finish() normally did this; a child must never outlive its owner.
  if (child_.running()) child_.kill_and_wait();
}

asio::awaitable<std::unique_ptr<ControlChild>> ControlChild::start(zorvi::common::SpawnOptions options) {
  auto ex = co_await asio::this_coro::executor;
  options.in = zorvi::common::Stdio::pipe;
  options.out = zorvi::common::Stdio::pipe;
  options.err = zorvi::common::Stdio::pipe;
  options.err_to_out = false;
  options.pty.reset();
  std::unique_ptr<ControlChild> c(new ControlChild(ex));
  c->child_ = co_await zorvi::common::async_spawn(std::move(options));
  c->pid_ = c->child_.pid();
  // release() gives up the descriptor, so the stream is its one owner and it is closed once.
  c->in_.assign(c->child_.stdin_fd().release());
  c->out_.assign(c->child_.stdout_fd().release());
  c->err_.assign(c->child_.stderr_fd().release());
  // Counted before the task starts and released when it completes, even by an exception, so the
  // wait in finish() covers its whole life.
  c->watcher_.add();
  asio::co_spawn(ex, c->watch(), [p = c.get()](std::exception_ptr) { p->watcher_.done(); });
  co_return c;
}

asio::awaitable<void> ControlChild::watch() {
  // Standard error is read to its end (every later byte is dropped), then
  // the child is reaped.
  char buf[4096];
  for (;;) {
    error_code ec;
    std::size_t n = co_await err_.async_read_some(asio::buffer(buf), asio::redirect_error(asio::use_awaitable, ec));
    // Bytes are kept before the error is looked at, so a read that brings both loses nothing.
    if (n > 0) stderr_.write(std::string_view(buf, n));
    if (ec) break;
  }
  co_await zorvi::common::async_wait_exit(child_);
  exited_.set();
}

asio::awaitable<bool> ControlChild::wait_exited(std::chrono::steady_clock::duration limit) {
  co_return co_await exited_.wait_until(std::chrono::steady_clock::now() + limit);
}

asio::awaitable<void> ControlChild::finish(std::chrono::steady_clock::duration grace) {
  error_code ignored;
  // Closing standard input is the polite request: a child that reads to end of file can leave
  // within `grace`.
  in_.close(ignored);
  if (!co_await wait_exited(grace)) {
    child_.signal(SIGKILL);
    // A grandchild may still hold standard error open: stop reading it.
    err_.cancel(ignored);
  }
  // The streams are closed only after watch() has ended, since it may still be reading standard
  // error.
  co_await watcher_.wait();
  out_.close(ignored);
  err_.close(ignored);
}

}  // namespace zorvi::bridge::terminal
