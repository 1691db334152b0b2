// herdr's sidebar on this machine: the configuration edit and the reload.
#include "herdr/sidebar.hpp"

#include <fcntl.h>
#include <re2/re2.h>
#include <sys/stat.h>
#include <unistd.h>

#include <boost/asio/experimental/channel.hpp>
#include <boost/asio/posix/stream_descriptor.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "herdr/config_path.hpp"
#include "terminal/mux_env.hpp"
#include "hosts/ssh_command.hpp"
#include "zorvi/common/child_process.hpp"
#include "zorvi/common/unique_fd.hpp"

namespace zorvi::bridge::herdr {

namespace asio = boost::asio;
namespace fs = std::filesystem;
using boost::system::error_code;

namespace {

// Matches one whole line, so "[ui]  # look" counts while "[ui.colors]" and "[[ui]]" do not.
const RE2& ui_header() {
  static const RE2 re(R"(^[ \t]*\[ui\][ \t]*(#[^\r\n]*)?\r?\n?$)");
  return re;
}
const RE2& any_header() {
  static const RE2 re(R"(^[ \t]*\[)");
  return re;
}
// Group 1 is everything up to the value, group 2 the value with its quotes. An unquoted value does
// not match.
const RE2& setting_line() {
  static const RE2 re(R"(^([ \t]*sidebar_collapsed_mode[ \t]*=[ \t]*)("[^"\r\n]*"|'[^'\r\n]*'))");
  return re;
}

// Replaces the quoted value of a setting line; false when it is none.
bool replace_setting(const std::string& line, const std::string& mode, std::string& out) {
  re2::StringPiece groups[3];
  if (!setting_line().Match(line, 0, line.size(), RE2::ANCHOR_START, groups, 3)) return false;
  // The match starts at the line's first byte, so groups[0].size() is also where the rest begins:
  // in "  sidebar_collapsed_mode = 'compact' # c" the indent and " # c" survive.
  out = std::string(groups[1]) + "\"" + mode + "\"" + line.substr(groups[0].size());
  return true;
}

// One process-wide holder at a time; waiters queue in arrival order.
class AsyncMutex {
 public:
  // A waiter sleeps on a timer that never expires and wakes when unlock cancels it. It returns
  // without touching held_, which unlock left true for it; the error from the cancel is the
  // expected wake-up and is dropped.
  asio::awaitable<void> lock() {
    auto ex = co_await asio::this_coro::executor;
    if (!held_) {
      held_ = true;
      co_return;
    }
    auto timer = std::make_shared<asio::steady_timer>(ex, asio::steady_timer::time_point::max());
    waiters_.push_back(timer);
    error_code ec;
    co_await timer->async_wait(asio::redirect_error(asio::use_awaitable, ec));
  }
  // held_ becomes false only when the queue is empty. Otherwise it stays true across the handover,
  // so a newcomer that calls lock in between has to queue.
  void unlock() {
    if (waiters_.empty()) {
      held_ = false;
      return;
    }
    auto next = waiters_.front();
    waiters_.erase(waiters_.begin());
    next->cancel();  // ownership passes straight on
  }

 private:
  bool held_ = false;
  std::vector<std::shared_ptr<asio::steady_timer>> waiters_;
};

AsyncMutex sidebar_mutex;

// Only releases: create it after lock() has returned, or it would unlock for another holder.
struct MutexGuard {
  AsyncMutex& mu;
  ~MutexGuard() { mu.unlock(); }
};

// Escapes text for an error message so that control characters stay visible: a newline becomes \n
// and byte 0x01 becomes \x01. Bytes from 0x80 up pass through unchanged, which leaves UTF-8
// readable.
std::string quote_text(const std::string& s) {
  std::ostringstream o;
  o << '"';
  for (unsigned char c : s) {
    switch (c) {
      case '"': o << "\\\""; break;
      case '\\': o << "\\\\"; break;
      case '\n': o << "\\n"; break;
      case '\r': o << "\\r"; break;
      case '\t': o << "\\t"; break;
      default:
        if (c < 0x20 || c == 0x7f) {
          char b[8];
          std::snprintf(b, sizeof b, "\\x%02x", c);
          o << b;
        } else {
          o << c;
        }
    }
  }
  o << '"';
  return o.str();
}

std::string sys_error(const char* op, const std::string& path, int err) {
  return std::string(op) + " " + path + ": " + std::strerror(err);
}

// Writes `text` to `path` through a temporary file and a rename; a new file
// gets mode 0600, an existing one keeps its mode.
std::optional<std::string> write_atomically(const std::string& path, const std::string& text) {
  struct stat st {};
  mode_t mode = ::stat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0600;
  // The temporary file sits in the target's own folder because rename cannot cross file systems.
  std::string tmp = path + ".tmp-XXXXXX";
  zorvi::common::UniqueFd fd(::mkostemp(tmp.data(), O_CLOEXEC));
  if (!fd) return sys_error("open", path, errno);
  auto fail = [&](const char* op) {
    // errno is saved first, since unlink may overwrite it.
    int err = errno;
    ::unlink(tmp.c_str());
    return sys_error(op, path, err);
  };
  if (::fchmod(fd.get(), mode) != 0) return fail("chmod");
  std::size_t off = 0;
  while (off < text.size()) {
    ssize_t n = ::write(fd.get(), text.data() + off, text.size() - off);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return fail("write");
    off += std::size_t(n);
  }
  // The data is flushed before the rename makes it visible, so that a crash does not leave the
  // name on a half-written file.
  if (::fsync(fd.get()) != 0) return fail("write");
  if (::rename(tmp.c_str(), path.c_str()) != 0) return fail("rename");
  return std::nullopt;
}

}  // namespace

// GCC 12 reports a false mismatch on the coroutine frame's own delete here.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
asio::awaitable<hosts::RunResult> run_herdr(const std::string& program, std::vector<std::string> args,
                                            std::chrono::steady_clock::time_point deadline) {
  zorvi::common::SpawnOptions opts;
  opts.argv = {program};
  opts.argv.insert(opts.argv.end(), args.begin(), args.end());
  opts.env = terminal::mux_client_env();
  co_return co_await hosts::run_collect(deadline, std::move(opts));
}
#pragma GCC diagnostic pop

bool valid_sidebar_mode(const std::string& mode) { return mode == "hidden" || mode == "compact"; }

// Works line by line, each line keeping its own ending. In every [ui] table it replaces the first
// quoted setting or, if there is none, inserts one right under the header. A missing final newline
// is added. The mode goes in unescaped, so callers must check it with valid_sidebar_mode first.
std::string set_sidebar_mode(const std::string& config, const std::string& mode) {
  static const std::string bom = "\xEF\xBB\xBF";
  std::string text = config;
  bool had_bom = text.starts_with(bom);
  // The mark would keep a [ui] header on the first line from matching; it goes back in front of
  // the output.
  if (had_bom) text.erase(0, bom.size());
  if (!text.empty() && text.back() != '\n') text += '\n';
  const std::string setting = "sidebar_collapsed_mode = \"" + mode + "\"\n";

  std::vector<std::string> lines;
  for (std::size_t start = 0; start < text.size();) {
    auto nl = text.find('\n', start);
    std::size_t end = nl == std::string::npos ? text.size() : nl + 1;
    lines.push_back(text.substr(start, end - start));
    start = end;
  }

  std::string out = had_bom ? bom : std::string();
  bool found_ui = false;
  for (std::size_t i = 0; i < lines.size();) {
    out += lines[i];
    if (!RE2::PartialMatch(lines[i], ui_header())) {
      ++i;
      continue;
    }
    found_ui = true;
    std::size_t body_end = i + 1;
    while (body_end < lines.size() && !RE2::PartialMatch(lines[body_end], any_header())) ++body_end;
    bool replaced = false;
    // Gathered apart from out, because a missing setting goes in front of the body and that is
    // known only after the scan.
    std::string body;
    for (std::size_t j = i + 1; j < body_end; ++j) {
      std::string edited;
      if (!replaced && replace_setting(lines[j], mode, edited)) {
        body += edited;
        replaced = true;
      } else {
        body += lines[j];
      }
    }
    if (!replaced) out += setting;
    out += body;
    i = body_end;
  }
  if (!found_ui) {
    // "[a]\nx = 1" becomes "[a]\nx = 1\n\n[ui]\n" plus the setting, while an empty file starts
    // directly with [ui].
    if (!text.empty()) out += '\n';
    out += "[ui]\n" + setting;
  }
  return out;
}

namespace {

// Reads, edits and (only when changed) writes the configuration file.
std::optional<std::string> write_sidebar_mode(const std::string& path, const std::string& mode) {
  std::string current;
  {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
      // A missing file counts as empty text, so the edit creates it.
      if (errno != ENOENT) return sys_error("open", path, errno);
    } else {
      std::ostringstream ss;
      ss << in.rdbuf();
      if (in.bad()) return sys_error("read", path, EIO);
      current = ss.str();
    }
  }
  std::string edited = set_sidebar_mode(current, mode);
  if (edited == current) return std::nullopt;
  std::error_code ec;
  auto dir = fs::path(path).parent_path();
  // Missing parents are made private; existing ones are left as they are.
  std::vector<fs::path> missing;
  // Climbs until a folder exists: if only /t does, /t/cfg/sub yields /t/cfg/sub and /t/cfg, which
  // the reverse loop below creates parent first. The root is its own parent, hence the break.
  for (auto d = dir; !d.empty() && !fs::exists(d, ec); d = d.parent_path()) {
    missing.push_back(d);
    if (d == d.parent_path()) break;
  }
  for (auto it = missing.rbegin(); it != missing.rend(); ++it)
    if (::mkdir(it->c_str(), 0700) != 0 && errno != EEXIST) return sys_error("mkdir", it->string(), errno);
  return write_atomically(path, edited);
}

std::string failure(const char* what, const hosts::RunResult& r) {
  return std::string(what) + r.output + " (" + r.error + ")";
}

std::vector<std::string> reload_args(const std::string& session) {
  std::vector<std::string> args;
  if (!session.empty()) args = {"--session", session};
  args.push_back("server");
  args.push_back("reload-config");
  return args;
}

// Looks for this exact text; with a space after the colon it would not match.
bool server_not_running(const hosts::RunResult& r) {
  return r.output.find("\"code\":\"server_not_running\"") != std::string::npos;
}

std::vector<std::string> check_args() { return {"config", "check"}; }

std::string invalid_mode(const std::string& mode) { return "invalid sidebar mode " + quote_text(mode); }
std::string unresolved() { return "herdr config path unresolved"; }

}  // namespace

// Bad input is turned away before the lock. The check runs before the write, so after a failed
// check the file is untouched. The reload runs even when the file already had the mode, and if it
// fails the edited file stays.
asio::awaitable<std::optional<std::string>> apply_sidebar(const std::string& herdr_program, const std::string& mode,
                                                          const std::string& session) {
  if (!valid_sidebar_mode(mode)) co_return invalid_mode(mode);
  std::string path = herdr::config_path();
  if (path.empty()) co_return unresolved();

  co_await sidebar_mutex.lock();
  MutexGuard guard{sidebar_mutex};
  // Taken after the lock, so time spent queueing does not count; the check and the reload share
  // these 15 seconds.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);

  hosts::RunResult check = co_await run_herdr(herdr_program, check_args(), deadline);
  if (!check.error.empty()) co_return failure("herdr config check failed: ", check);
  if (auto err = write_sidebar_mode(path, mode)) co_return err;
  hosts::RunResult reload = co_await run_herdr(herdr_program, reload_args(session), deadline);
  // With no server running there is nothing to reload, so that failure counts as success.
  if (!reload.error.empty() && !server_not_running(reload)) co_return failure("herdr reload-config failed: ", reload);
  co_return std::nullopt;
}

}  // namespace zorvi::bridge::herdr
