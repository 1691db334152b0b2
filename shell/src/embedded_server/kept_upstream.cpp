#include "kept_upstream.hpp"

#include <sys/socket.h>

#include <algorithm>
#include <array>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <cerrno>
#include <memory>
#include <optional>
#include <vector>

#include "answer_head.hpp"
#include "response.hpp"
#include "static_files.hpp"
#include "upstream_connect.hpp"

namespace zorvi::shell {
namespace asio = boost::asio;
using asio::ip::tcp;
using boost::system::error_code;

namespace {

auto use_ec(error_code& ec) { return asio::redirect_error(asio::use_awaitable, ec); }

enum class Outcome { answered, nothing_came, failed, silent, bad_answer, client_gone };

struct Answer {
  Outcome outcome = Outcome::failed;
  error_code error;
  bool reusable = false;
  bool told_client = false;
};

// A read buffer for one answer at a time, taken from a few kept on the
// server's thread: as part of the exchange's frame it made every exchange
// allocate and free 8 KiB.
class AnswerBuffer {
 public:
  using Bytes = std::array<char, 8192>;
  AnswerBuffer() {
    auto& kept = spare();
    if (kept.empty()) {
      bytes_ = std::make_unique<Bytes>();
    } else {
      bytes_ = std::move(kept.back());
      kept.pop_back();
    }
  }
  ~AnswerBuffer() {
    auto& kept = spare();
    if (kept.size() < kSpareLimit) kept.push_back(std::move(bytes_));
  }
  AnswerBuffer(const AnswerBuffer&) = delete;
  AnswerBuffer& operator=(const AnswerBuffer&) = delete;
  Bytes& bytes() noexcept { return *bytes_; }

 private:
  static constexpr std::size_t kSpareLimit = 64;
  static std::vector<std::unique_ptr<Bytes>>& spare() {
    thread_local std::vector<std::unique_ptr<Bytes>> kept;
    return kept;
  }
  std::unique_ptr<Bytes> bytes_;
};

// Most clients stop sending once their answer is complete; the first look
// comes late enough that the exchange has usually ended before it.
constexpr auto kFirstLook = std::chrono::milliseconds(20);

// A client outside the event loop is left alone this long: answers on a
// loaded machine can take tens of milliseconds, and a client that left
// meanwhile costs only its upstream connection for that while.
constexpr auto kLeftAlone = std::chrono::milliseconds(200);

// Watches one answer from beside its frame, on one timer: the answer limit,
// and the client, which is read while the answer comes (bytes after its one
// request are dropped) until it has gone (a reset, or its socket closed for
// good after it stopped sending). Either ends the answer's wait on the
// upstream. Its handlers may run after the frame is gone; `over` tells them.
struct Watch : std::enable_shared_from_this<Watch> {
  using clock = std::chrono::steady_clock;

  Watch(tcp::socket& upstream, ClientSocket& client, const RelayLimits& limits)
      : upstream(upstream), client(client), limits(limits), timer(upstream.get_executor()),
        silent_after(clock::now() + limits.answer) {}

  void start() {
    if (client.in_loop()) read_client();
    else look_at = clock::now() + kLeftAlone;
    arm();
  }
  // The answer is over: nothing of the watch may touch the sockets again.
  void end() {
    if (over) return;
    over = true;
    timer.cancel();
    error_code ignored;
    if (reading_client) client.socket().cancel(ignored);
  }

  tcp::socket& upstream;
  ClientSocket& client;
  const RelayLimits& limits;
  asio::steady_timer timer;
  clock::time_point silent_after;
  std::optional<clock::time_point> look_at;  // start reading the client, or look whether it has gone
  bool answered = false;
  bool timed_out = false;
  bool client_gone = false;
  bool client_done = false;  // the client has stopped sending
  bool reading_client = false;
  bool over = false;

 private:
  void arm() {
    std::optional<clock::time_point> wake = look_at;
    if (!answered) wake = std::min(wake.value_or(silent_after), silent_after);
    if (!wake) return;
    timer.expires_at(*wake);
    timer.async_wait([self = shared_from_this()](error_code ec) {
      if (!ec) self->woken();
    });
  }
  void woken() {
    if (over) return;
    const auto now = clock::now();
    if (!answered && now >= silent_after) {
      timed_out = true;
      error_code ignored;
      upstream.cancel(ignored);
      return;
    }
    if (look_at && now >= *look_at) {
      look_at.reset();
      if (client_done) {
        if (limits.client_gone && limits.client_gone()) return gone();
        look_at = now + limits.gone_check;
      } else {
        if (client.enter_loop()) return gone();
        read_client();
      }
    }
    arm();
  }
  void read_client() {
    // What the client sends here is thrown away, so every exchange on the
    // thread may read into the same bytes.
    thread_local std::array<char, 2048> dropped;
    reading_client = true;
    client.socket().async_read_some(asio::buffer(dropped), [self = shared_from_this()](error_code ec, std::size_t) {
      self->reading_client = false;
      if (self->over) return;
      if (!ec) return self->read_client();
      if (ec != asio::error::eof) return self->gone();
      self->client_done = true;
      self->look_at = clock::now() + kFirstLook;
      self->arm();
    });
  }
  void gone() {
    client_gone = true;
    error_code ignored;
    upstream.cancel(ignored);
  }
};

// What a client outside the event loop takes at once. Done here rather than
// in a task of its own, which would cost a frame for every answer.
std::size_t send_at_once(ClientSocket& client, std::string_view data, error_code& ec) {
  if (client.in_loop()) return 0;
  return send_now(client.native_handle(), data, {}, ec);
}

// The rest waits in the event loop.
asio::awaitable<error_code> send_rest(ClientSocket& client, std::string_view data) {
  error_code ec;
  if ((ec = client.enter_loop())) co_return ec;
  co_await asio::async_write(client.socket(), asio::buffer(data), use_ec(ec));
  co_return ec;
}

// Passes the daemon's answer to the client, up to the end its framing gives.
asio::awaitable<Answer> pass_answer(ClientSocket& client, tcp::socket& upstream, const RelayLimits& limits,
                                   bool head_request, bool sandbox_answers) {
  AnswerHeads heads(sandbox_answers);
  heads.keep_upstream(head_request);
  std::optional<BodyFraming> body;
  auto watch = std::make_shared<Watch>(upstream, client, limits);
  watch->start();
  struct EndWatch {  // also when the frame ends by an exception
    Watch& watch;
    ~EndWatch() { watch.end(); }
  } end_watch{*watch};
  Answer out;
  AnswerBuffer held;
  AnswerBuffer::Bytes& buffer = held.bytes();
  std::string filtered;
  for (;;) {
    error_code ec;
    std::size_t n = co_await upstream.async_read_some(asio::buffer(buffer), use_ec(ec));
    if (watch->client_gone) {
      out.outcome = Outcome::client_gone;
      break;
    }
    if (ec) {
      if (watch->timed_out) out.outcome = Outcome::silent;
      else if (!watch->answered && (ec == asio::error::eof || ec == asio::error::connection_reset))
        out.outcome = Outcome::nothing_came;
      else if (ec == asio::error::eof && heads.state() == AnswerHeads::State::body)
        out.outcome = Outcome::answered;  // an answer that ends with the connection, or cut short: as it came
      else
        out.error = ec;
      break;
    }
    watch->answered = true;
    std::string_view data(buffer.data(), n);
    bool complete = false;
    if (heads.state() != AnswerHeads::State::body) {
      filtered.clear();
      heads.take(data, filtered);
      if (heads.state() == AnswerHeads::State::bad) {
        out.outcome = Outcome::bad_answer;
        break;
      }
      data = filtered;
      if (heads.state() == AnswerHeads::State::body) {
        body = heads.answer_body();
        if (body) {
          std::size_t start = filtered.size() - heads.body_bytes_after_head();
          std::string_view rest = data.substr(start);
          std::size_t used = body->take(rest);
          data = data.substr(0, start + used);
          complete = body->state() != BodyFraming::State::body;
          out.reusable = used == rest.size();
        }
      }
    } else if (body) {
      std::size_t used = body->take(data);
      complete = body->state() != BodyFraming::State::body;
      out.reusable = used == data.size();
      data = data.substr(0, used);
    }
    if (!data.empty()) {
      out.told_client = true;
      std::size_t sent = send_at_once(client, data, ec);
      if (!ec && sent < data.size()) ec = co_await send_rest(client, data.substr(sent));
      if (watch->client_gone) {
        out.outcome = Outcome::client_gone;
        break;
      }
      if (ec) {
        out.error = ec;
        out.reusable = false;
        break;
      }
    }
    if (complete) {
      // Anything the daemon sent past the end, or broken chunks, would be
      // taken for the next answer: such a connection is not kept.
      out.reusable = out.reusable && body->state() == BodyFraming::State::done && heads.upstream_stays_open();
      out.outcome = body->state() == BodyFraming::State::done ? Outcome::answered : Outcome::bad_answer;
      break;
    }
  }
  watch->end();
  if (out.outcome != Outcome::answered) out.reusable = false;
  co_return out;
}

// What of `head` the upstream takes at once; the rest goes with async_write.
std::size_t write_head_now(tcp::socket& upstream, std::string_view head, error_code& ec) {
  std::size_t sent = 0;
  while (sent < head.size()) {
    ssize_t n = ::send(upstream.native_handle(), head.data() + sent, head.size() - sent, MSG_NOSIGNAL);
    if (n >= 0) {
      sent += static_cast<std::size_t>(n);
    } else if (errno == EAGAIN || errno == EWOULDBLOCK) {
      break;
    } else if (errno != EINTR) {
      ec.assign(errno, boost::system::system_category());
      break;
    }
  }
  return sent;
}

// Answers the client from here when the exchange went wrong.
asio::awaitable<error_code> answer_error(ClientSocket& client, std::uint16_t status, std::string message) {
  if (error_code ec = client.enter_loop()) co_return ec;
  std::string body = json_error_body(message);
  co_return co_await write_response(client.socket(), status, application_json, body, false);
}

}  // namespace

asio::awaitable<KeptExchange> relay_over_kept_upstream(ClientSocket& client, std::string_view upstream_head,
                                                       bool replayable, bool head_request, bool sandbox_answers,
                                                       const tcp::endpoint& daemon, const RelayLimits& limits,
                                                       UpstreamPool& pool) {
  KeptExchange out;
  Answer answer;
  for (int attempt = 0; attempt < 2; ++attempt) {
    // A replay never takes another kept connection: they may all be stale.
    std::optional<tcp::socket> upstream;
    if (attempt == 0) upstream = pool.take();
    const bool reused = upstream.has_value();
    if (reused) {
      error_code ec;
      std::size_t sent = write_head_now(*upstream, upstream_head, ec);
      if (!ec && sent < upstream_head.size())
        co_await asio::async_write(*upstream, asio::buffer(upstream_head.substr(sent)), use_ec(ec));
      if (ec && replayable) continue;
      if (ec) {
        out.error = ec;
        co_return out;
      }
    } else {
      OpenedUpstream opened = co_await open_upstream(daemon, upstream_head, limits.connect, limits.daemon_admit,
                                                     asio::error::connection_refused);
      if (opened.connect_error) {
        out.no_daemon = true;
        out.connect_error = opened.connect_error;
        co_return out;
      }
      if (opened.write_error) {
        out.error = opened.write_error;
        co_return out;
      }
      upstream = std::move(opened.socket);
    }
    answer = co_await pass_answer(client, *upstream, limits, head_request, sandbox_answers);
    if (answer.outcome == Outcome::client_gone) co_return out;  // the upstream closes with this frame
    if (answer.outcome == Outcome::nothing_came && reused && replayable) continue;
    if (answer.reusable) pool.give_back(std::move(*upstream));
    break;
  }

  std::string problem;
  std::uint16_t status = 502;
  switch (answer.outcome) {
    case Outcome::answered:
      out.error = shutdown_send(client.native_handle());
      co_return out;
    case Outcome::failed:
      out.error = answer.error;
      co_return out;
    case Outcome::client_gone:
      co_return out;
    case Outcome::nothing_came:
      problem = "gateway unavailable: the daemon closed the connection without an answer";
      break;
    case Outcome::silent:
      status = 504;
      problem = "gateway timeout: no answer within " + describe_limit(limits.answer);
      break;
    case Outcome::bad_answer:
      if (answer.told_client) {
        out.error = asio::error::invalid_argument;
        co_return out;
      }
      problem = "gateway unavailable: the upstream's answer is not HTTP/1.x";
      break;
  }
  out.error = co_await answer_error(client, status, std::move(problem));
  co_return out;
}

}  // namespace zorvi::shell
