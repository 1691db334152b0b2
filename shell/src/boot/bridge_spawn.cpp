/*
 * Starts the bridge helper and works out where it listens. A fresh random token goes to the child
 * through its environment, then the first line of its standard output is read within a deadline
 * and parsed for the address. Address and token together form the endpoint handed back. On failure
 * the error text is set and a child already started is killed and reaped; on success both output
 * pipes are handed over for copying to the shell's own output.
 */
#include "boot/bridge_spawn.hpp"

#include <poll.h>
#include <unistd.h>

#include <boost/asio/ip/address.hpp>
#include <cerrno>
#include <csignal>
#include <charconv>
#include <cstring>
#include <nlohmann/json.hpp>

#include "boot/child_output.hpp"
#include "zorvi/common/utf8.hpp"

extern char** environ;

namespace zorvi::shell {
namespace {

bool is_socket_address(const std::string& text) {
  auto colon = text.rfind(':');
  if (colon == std::string::npos || colon == 0) return false;
  std::string host = text.substr(0, colon);
  std::string port = text.substr(colon + 1);
  unsigned value = 0;
  auto [end, ec] = std::from_chars(port.data(), port.data() + port.size(), value);
  // The whole text has to be digits: for 42x the parse ends at the x and not at the end. 70000 is
  // out of range, while 0 is let through.
  if (port.empty() || ec != std::errc() || end != port.data() + port.size() || value > 65535) return false;
  boost::system::error_code aec;
  if (host.front() == '[') {
    // This also stops a lone opening bracket, for which size() - 2 below would wrap round.
    if (host.back() != ']') return false;
    auto a = boost::asio::ip::make_address(host.substr(1, host.size() - 2), aec);
    return !aec && a.is_v6();
  }
  auto a = boost::asio::ip::make_address(host, aec);
  return !aec && a.is_v4();
}

// Reads up to the first newline (or the end) within the deadline; bytes past
// the line stay in `rest`.
bool read_startup_line(int fd, std::chrono::steady_clock::time_point deadline, std::string& line, std::string& rest,
                       std::string& error) {
  std::string buf;
  char chunk[8192];
  for (;;) {
    // Looked for before the clock, so a line already received counts even if the time has just run
    // out.
    auto nl = buf.find('\n');
    if (nl != std::string::npos) {
      line = buf.substr(0, nl + 1);
      rest = buf.substr(nl + 1);
      return true;
    }
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      error = "no startup line within 10 seconds";
      return false;
    }
    pollfd p{fd, POLLIN, 0};
    int r = ::poll(&p, 1, static_cast<int>(left.count()));
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) {
      error = std::strerror(errno);
      return false;
    }
    // On a timeout the next round finds no time left and reports it.
    if (r == 0) continue;
    ssize_t n = ::read(fd, chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      error = std::strerror(errno);
      return false;
    }
    // End of output without a newline is still a success here; the parser judges the partial or
    // empty line.
    if (n == 0) {
      line = buf;
      return true;
    }
    buf.append(chunk, static_cast<size_t>(n));
  }
}

}  // namespace

std::optional<std::string> make_bridge_token(std::string& error) {
  unsigned char bytes[32];
  if (::getentropy(bytes, sizeof bytes) != 0) {
    error = std::strerror(errno);
    return std::nullopt;
  }
  static const char* hex = "0123456789abcdef";
  std::string out;
  for (unsigned char b : bytes) {
    // High half first: byte 0x3f becomes 3f, so 32 bytes give 64 characters.
    out += hex[b >> 4];
    out += hex[b & 15];
  }
  return out;
}

StartupParse parse_bridge_startup(const std::string& line) {
  StartupParse out;
  int seen = 0;
  std::string failure;
  // Count "address" members of the outer object; refuse a repeat.
  nlohmann::json::parser_callback_t cb = [&](int depth, nlohmann::json::parse_event_t event, nlohmann::json& parsed) {
    if (event == nlohmann::json::parse_event_t::key && depth == 1 && parsed == "address" && ++seen > 1)
      throw std::invalid_argument("duplicate field `address`");
    return true;
  };
  nlohmann::json doc;
  // Takes in the parser's own errors and the callback's throw alike, so both get the same prefix.
  try {
    doc = nlohmann::json::parse(line, cb);
  } catch (const std::exception& e) {
    out.error = std::string("invalid desktop bridge startup response: ") + e.what();
    return out;
  }
  if (!doc.is_object() || !doc.contains("address")) {
    out.error = "invalid desktop bridge startup response: missing field `address`";
    return out;
  }
  if (!doc["address"].is_string()) {
    out.error = "invalid desktop bridge startup response: `address` is not a string";
    return out;
  }
  std::string address = doc["address"];
  if (!is_socket_address(address)) {
    out.error = "invalid desktop bridge address " + address;
    return out;
  }
  out.address = std::move(address);
  return out;
}

StartedBridge start_bridge_process(boost::asio::io_context& io, const std::string& bridge_path, const std::string& home_dir,
                                   std::chrono::milliseconds startup_limit) {
  StartedBridge out;
  std::string token_error;
  auto token = make_bridge_token(token_error);
  if (!token) {
    out.error = "could not create bridge token: " + token_error;
    return out;
  }
  // The shell's environment, with the token added: every local user can read
  // a command line, nobody else can read our child's environment.
  std::vector<std::string> env;
  // A token the shell itself inherited is dropped, so the child finds just the fresh one.
  for (char** e = environ; e && *e; ++e)
    if (std::strncmp(*e, "ZORVI_BRIDGE_TOKEN=", 19) != 0) env.emplace_back(*e);
  env.push_back("ZORVI_BRIDGE_TOKEN=" + *token);

  common::SpawnOptions opts;
  // Port 0 lets the system choose a free port, which is why the startup line has to be read to
  // learn the address.
  opts.argv = {bridge_path, "--listen", "127.0.0.1:0"};
  opts.env = std::move(env);
  opts.cwd = home_dir;
  opts.in = common::Stdio::null;
  opts.out = common::Stdio::pipe;
  opts.err = common::Stdio::pipe;
  // The bridge stops (and ends its ssh children) when the shell dies.
  opts.parent_death_signal = SIGTERM;
  try {
    out.child = common::ChildProcess::spawn(opts);
  } catch (const std::system_error& e) {
    out.error = "could not start " + bridge_path + ": " + e.code().message();
    return out;
  }
  std::string line, rest, read_error;
  auto deadline = std::chrono::steady_clock::now() + startup_limit;
  if (!read_startup_line(out.child.stdout_fd().get(), deadline, line, rest, read_error)) {
    out.error = "could not read desktop bridge startup: " + read_error;
  } else if (!common::is_valid_utf8(line)) {
    out.error = "could not read desktop bridge startup: stream did not contain valid UTF-8";
  } else {
    auto parsed = parse_bridge_startup(line);
    if (!parsed.address) out.error = parsed.error;
    else out.endpoint = BridgeEndpoint{*parsed.address, *token};
  }
  if (!out.error.empty()) {
    out.child.kill_and_wait();
    return out;
  }
  // Moved only now, since the startup line was read from this same pipe. `rest` holds what came in
  // along with that line and would be lost otherwise.
  forward_child_output(io, "zorvi-desktop-bridge", std::move(out.child.stdout_fd()), STDOUT_FILENO, std::move(rest));
  forward_child_output(io, "zorvi-desktop-bridge", std::move(out.child.stderr_fd()), STDERR_FILENO);
  return out;
}

}  // namespace zorvi::shell
