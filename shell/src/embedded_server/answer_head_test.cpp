// Answer heads on their way to the client: what a relayed document may do.
#include "embedded_server/answer_head.hpp"

#include <gtest/gtest.h>

#include <string>

namespace zorvi::shell {
namespace {

constexpr std::string_view kSandbox = "Content-Security-Policy: sandbox\r\n";

// One upstream answer and what must become of it. For a head that is incomplete or refused, client
// is empty, because take holds bytes back until a head has been accepted.
struct Case {
  std::string name;
  std::string upstream;
  bool sandbox;
  std::string client;  // what reaches the client
  AnswerHeads::State state;
};

TEST(AnswerHeads, SandboxesFinalAnswersOnly) {
  const std::string html = "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\n\r\n<script>top.x()</script>";
  // The sandbox line goes in as the last header, right before the blank line, and the script in
  // the body stays: the header restrains the document, the bytes are not filtered.
  const std::string sandboxed =
      "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\n" + std::string(kSandbox) + "\r\n<script>top.x()</script>";
  // The bytes after this head already belong to the other protocol, so they must come out exactly
  // as they went in.
  const std::string switched = "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\n\r\n\x81\x02hi";
  Case cases[] = {
      {"a document gets the sandbox, its body untouched", html, true, sandboxed, AnswerHeads::State::body},
      {"apart from the app nothing changes", html, false, html, AnswerHeads::State::body},
      {"a protocol switch passes as it is", switched, true, switched, AnswerHeads::State::body},
      {"an interim head passes, the final one is sandboxed",
       "HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n", true,
       "HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n" + std::string(kSandbox) +
           "\r\n",
       AnswerHeads::State::body},
      {"the upstream's own policy stays beside ours",
       "HTTP/1.0 200 OK\r\nContent-Security-Policy: default-src 'self'\r\n\r\n", true,
       "HTTP/1.0 200 OK\r\nContent-Security-Policy: default-src 'self'\r\n" + std::string(kSandbox) + "\r\n",
       AnswerHeads::State::body},
      {"a head still coming is held", "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\n", true, "",
       AnswerHeads::State::head},
      {"not HTTP at all", "<html><script>top.x()</script>", true, "", AnswerHeads::State::bad},
      {"HTTP/0.9 style answer without a head", "SSH-2.0-OpenSSH\r\n\r\n", true, "", AnswerHeads::State::bad},
      {"a status that is no number", "HTTP/1.1 2x0 OK\r\n\r\n<b>", true, "", AnswerHeads::State::bad},
      {"HTTP/2 is not what a relay speaks", "HTTP/2 200\r\n\r\n", true, "", AnswerHeads::State::bad},
      {"a head without end past the limit", "HTTP/1.1 200 OK\r\nX: " + std::string(AnswerHeads::kHeadLimit, 'a'),
       true, "", AnswerHeads::State::bad},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Whole, and one byte at a time: the head may arrive in any pieces.
    for (std::size_t piece : {c.upstream.size(), std::size_t{1}}) {
      // A new object for each piece size, since pending_ and state_ carry over from one take to
      // the next.
      AnswerHeads heads(c.sandbox);
      std::string out;
      // A piece of the full size makes this a single take. With one byte at a time the "\r\n\r\n"
      // is split over four takes, which works only because take searches again from three bytes
      // before the new data. Refusals come at different points too: "HTTP/2 200" whole fails on
      // its status line, but bytewise at its sixth byte, where it stops matching "HTTP/1.".
      for (std::size_t at = 0; at < c.upstream.size(); at += piece)
        heads.take(std::string_view(c.upstream).substr(at, piece), out);
      // take appends, so out holds the sum of all pieces, and once the state is bad the remaining
      // takes add nothing.
      EXPECT_EQ(out, c.client);
      EXPECT_EQ(heads.state(), c.state);
    }
  }
}

TEST(AnswerHeads, StatusIsTheFinalHeads) {
  AnswerHeads heads(true);
  std::string out;
  // The first take ends inside the second head. The 103 head has gone out by then, but an interim
  // code is not stored, so status() is still 0.
  heads.take("HTTP/1.1 103 Early Hints\r\nLink: </a.css>\r\n\r\nHTTP/1.1 101 Switching", out);
  EXPECT_EQ(heads.status(), 0);
  heads.take(" Protocols\r\n\r\n", out);
  EXPECT_EQ(heads.status(), 101);
  // The sandbox is on, yet neither the interim head nor the protocol switch may carry its line.
  EXPECT_EQ(out.find("Content-Security-Policy"), std::string::npos) << out;
}

// With a kept upstream connection: where the answer ends, whether the
// connection may serve another request, and the client told "close".
TEST(AnswerHeads, KeptUpstreamKnowsWhereTheAnswerEnds) {
  // The two flags are separate: an HTTP/1.0 answer with a length is framed but its connection is
  // not kept. The reverse cannot occur, since a body that ends with the connection leaves nothing
  // to reuse.
  struct KeptCase {
    std::string name;
    std::string head;
    // For an answer to HEAD, a Content-Length of 900 announces no bytes here, so the body counts
    // as length 0 and the connection can stay.
    bool head_request;
    bool framed;       // the body's end is known from the head
    bool stays_open;   // the connection may be kept
    // An upstream "Connection: close" stays in its place; otherwise that line is added at the end,
    // and Keep-Alive is dropped.
    std::string client_head;
  } cases[] = {
      {"length", "HTTP/1.1 200 OK\r\nContent-Length: 2\r\nKeep-Alive: timeout=5\r\n\r\n", false, true, true,
       "HTTP/1.1 200 OK\r\nContent-Length: 2\r\nConnection: close\r\n\r\n"},
      {"chunks", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\nConnection: keep-alive\r\n\r\n", false, true,
       true, "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\nConnection: close\r\n\r\n"},
      {"the upstream closes", "HTTP/1.1 200 OK\r\nContent-Length: 2\r\nConnection: close\r\n\r\n", false, true,
       false, "HTTP/1.1 200 OK\r\nContent-Length: 2\r\nConnection: close\r\n\r\n"},
      {"HTTP/1.0", "HTTP/1.0 200 OK\r\nContent-Length: 2\r\n\r\n", false, true, false,
       "HTTP/1.0 200 OK\r\nContent-Length: 2\r\nConnection: close\r\n\r\n"},
      {"ends with the connection", "HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\n\r\n", false, false, false,
       "HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\nConnection: close\r\n\r\n"},
      {"two different lengths", "HTTP/1.1 200 OK\r\nContent-Length: 2\r\nContent-Length: 3\r\n\r\n", false, false,
       false, "HTTP/1.1 200 OK\r\nContent-Length: 2\r\nContent-Length: 3\r\nConnection: close\r\n\r\n"},
      {"length and chunks", "HTTP/1.1 200 OK\r\nContent-Length: 2\r\nTransfer-Encoding: chunked\r\n\r\n", false,
       false, false,
       "HTTP/1.1 200 OK\r\nContent-Length: 2\r\nTransfer-Encoding: chunked\r\nConnection: close\r\n\r\n"},
      {"HEAD has no body", "HTTP/1.1 200 OK\r\nContent-Length: 900\r\n\r\n", true, true, true,
       "HTTP/1.1 200 OK\r\nContent-Length: 900\r\nConnection: close\r\n\r\n"},
      {"304 has no body", "HTTP/1.1 304 Not Modified\r\n\r\n", false, true, true,
       "HTTP/1.1 304 Not Modified\r\nConnection: close\r\n\r\n"},
  };
  for (const auto& c : cases) {
    // Without the sandbox, the Connection and Keep-Alive lines are the only ones that may differ
    // from the upstream's head.
    AnswerHeads heads(false);
    // Has to come before take, which looks at this setting at the moment the final head is
    // complete.
    heads.keep_upstream(c.head_request);
    std::string out;
    // The two extra bytes arrive in the same take as the head. They are no valid chunk, and HEAD
    // and 304 allow no body, but take passes them on unread and only counts them.
    heads.take(c.head + "ok", out);
    EXPECT_EQ(heads.state(), AnswerHeads::State::body) << c.name;
    EXPECT_EQ(out, c.client_head + "ok") << c.name;
    // Counts what followed the blank line, whatever the framing says, so it is 2 even where the
    // body's length is 0.
    EXPECT_EQ(heads.body_bytes_after_head(), 2u) << c.name;
    EXPECT_EQ(heads.answer_body().has_value(), c.framed) << c.name;
    EXPECT_EQ(heads.upstream_stays_open(), c.stays_open) << c.name;
  }
}

}  // namespace
}  // namespace zorvi::shell
