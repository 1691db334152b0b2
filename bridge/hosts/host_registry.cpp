/*
 * Keeps the ssh state of the remote targets a bridge talks to and cleans it up at shutdown. The
 * registry picks one control folder when it is constructed and hands it to a bridge built on the
 * first request for a target. That bridge's transport reuses idle pipes and calls back into the
 * bridge to dial when none is fit. Bridges and master locks sit behind unique pointers in maps, so
 * their addresses stay valid as more are added. Shutdown first asks masters to exit through ssh,
 * then finds leftovers by scanning /proc and signals them.
 */
#include "hosts/host_registry.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <csignal>
#include <iterator>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "hosts/ssh_command.hpp"
#include "hosts/ssh_target.hpp"
#include "zorvi/common/log_line.hpp"

namespace zorvi::bridge::hosts {

SshTransport::SshTransport(asio::any_io_executor ex, std::function<std::shared_ptr<SshPipeConn>()> dial,
                           Options options)
    : ex_(std::move(ex)), dial_(std::move(dial)), options_(options) {}

// Pending timer handlers hold a raw `this`, so their waits are cancelled before the pool goes
// away.
SshTransport::~SshTransport() { close_idle(); }

// Takes the most recently returned connection first, so the older ones are left to time out. A
// pipe that closed or whose child exited while idle is dropped and the next one tried; `reused`
// tells the caller whether the pipe had been pooled or was just dialled.
std::shared_ptr<SshPipeConn> SshTransport::get(bool& reused) {
  while (!idle_.empty()) {
    Idle entry = std::move(idle_.back());
    idle_.pop_back();
    // A wait still pending ends with an error code, which makes its handler return without closing
    // the connection.
    entry.timer->cancel();
    if (!entry.conn->closed() && entry.conn->child_running()) {
      reused = true;
      return entry.conn;
    }
    entry.conn->close();
  }
  reused = false;
  return dial_();
}

void SshTransport::put(std::shared_ptr<SshPipeConn> conn) {
  if (conn->closed() || !conn->child_running() || idle_.size() >= options_.max_idle) {
    conn->close();
    return;
  }
  // The timeout depends on how many are idle before this one joins and is not revised later. With
  // the defaults, the first four get 60 seconds, the fifth sees a size of 4 and gets 10, and a put
  // that finds 32 is closed above.
  auto timer = std::make_shared<asio::steady_timer>(
      ex_, idle_.size() < options_.lasting_idle ? options_.idle_timeout : options_.surplus_idle_timeout);
  // Weak, so the timer does not by itself keep a connection alive.
  std::weak_ptr<SshPipeConn> weak = conn;
  timer->async_wait([this, weak](boost::system::error_code ec) {
    if (ec) return;
    auto c = weak.lock();
    if (!c) return;
    // Looked up by identity, because positions shift as others come and go; `c` keeps the
    // connection alive for the close after its entry is erased.
    std::erase_if(idle_, [&](const Idle& i) { return i.conn == c; });
    c->close();
  });
  idle_.push_back(Idle{std::move(conn), std::move(timer)});
}

void SshTransport::close_idle() {
  for (auto& i : idle_) {
    i.timer->cancel();
    i.conn->close();
  }
  idle_.clear();
}

// The dial callback captures `this`, so a bridge must stay at one address for as long as its
// transport may dial.
HostBridge::HostBridge(asio::any_io_executor ex, std::string target, std::string control_folder,
                       std::string gateway_address, SshTransport::Options transport_options)
    : name(std::move(target)),
      control_dir(std::move(control_folder)),
      gateway(std::move(gateway_address)),
      transport(ex, [this, ex] { return dial_ssh(ex); }, transport_options),
      forward_mu(ex) {}

std::string HostBridge::last_error() {
  return last_error_;
}

void HostBridge::set_last_error(std::string line) {
  last_error_ = std::move(line);
}

// Returns a copy, so a caller may hold it across a wait while ports are added or forgotten.
std::set<int> HostBridge::forwarded_ports() {
  return forwarded_;
}

bool HostBridge::holds_forward(int port) {
  return forwarded_.contains(port);
}

void HostBridge::add_forward(int port) {
  forwarded_.insert(port);
}

void HostBridge::forget_forward(int port) {
  forwarded_.erase(port);
}

void HostBridge::forget_forwards() {
  forwarded_.clear();
}

std::set<int> HostBridge::prune_forwards(const std::function<bool(int)>& gone) {
  std::erase_if(forwarded_, gone);
  return forwarded_;
}

std::shared_ptr<SshPipeConn> HostBridge::dial_ssh(asio::any_io_executor ex) {
  // The callback holds a raw `this` too. An empty last line leaves the previous error in place.
  return start_ssh_pipe(ex, ssh_args(name, control_dir, {"-W", gateway}), [this](std::string last) {
    if (!last.empty()) set_last_error(std::move(last));
  });
}

bool owned_private_dir(const std::string& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return false;
  // The mask includes the setuid, setgid and sticky bits, so mode 01700 fails as well as 0755.
  return S_ISDIR(st.st_mode) && (st.st_mode & 07777) == 0700 && st.st_uid == ::getuid();
}

namespace {

std::string octal(mode_t mode) {
  char text[8];
  std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(mode & 07777));
  return text;
}

// mkdir -p with mode 0700 for every folder it makes; existing ones stay as they are.
void make_private_dirs(const std::string& dir) {
  // Starts at 1 to skip a leading slash: "/tmp/a" tries "/tmp", then "/tmp/a". Failures are
  // ignored here, since the caller's lstat shows whether the folder exists.
  for (size_t pos = 1; pos <= dir.size(); ++pos) {
    if (pos == dir.size() || dir[pos] == '/') ::mkdir(dir.substr(0, pos).c_str(), 0700);
  }
}

}  // namespace

std::string control_dir_problem(const std::string& dir) {
  // ssh appends "%C" (40 hex characters and a "/") and, while it sets up a
  // master, a random 17-byte suffix: all must fit in a 108-byte socket path.
  if (dir.size() + 41 + 17 >= 108) return "path too long for ssh control sockets";
  make_private_dirs(dir);
  struct stat st {};
  if (::lstat(dir.c_str(), &st) != 0) return std::string("cannot create: ") + std::strerror(errno);
  if (!S_ISDIR(st.st_mode)) return "not a folder (or a symbolic link)";
  if (st.st_uid != ::getuid()) return "owned by another user";
  const mode_t mode = st.st_mode & 07777;
  if (mode == 0700) return {};
  // Others may have put a socket of their own inside a folder they could
  // write to, so only a folder nobody else could change is made private.
  if (mode & 022) return "writable by other users (mode " + octal(mode) + ")";
  if (::chmod(dir.c_str(), 0700) != 0) return std::string("cannot make private: ") + std::strerror(errno);
  zorvi::common::log::info("ssh control folder made private", {{"dir", dir}, {"was", octal(mode)}});
  // Checks the folder afresh instead of relying on chmod's return value alone.
  return owned_private_dir(dir) ? std::string() : "mode could not be set to 0700";
}

// A given folder is the only candidate: if it is unusable, sharing is turned off and no default is
// tried. An empty TMPDIR counts as unset.
std::string choose_control_dir(const std::string& given) {
  std::vector<std::string> candidates;
  if (!given.empty()) {
    candidates.push_back(given);
  } else {
    const char* tmp = std::getenv("TMPDIR");
    std::string base = tmp && *tmp ? tmp : "/tmp";
    std::string name = "zorvi-ssh-" + std::to_string(::getuid());
    candidates.push_back((std::filesystem::path(base) / name).string());
    candidates.push_back((std::filesystem::path("/tmp") / name).string());
  }
  std::string problems;
  for (const auto& dir : candidates) {
    auto problem = control_dir_problem(dir);
    if (problem.empty()) return dir;
    problems += (problems.empty() ? "" : "; ") + dir + ": " + problem;
  }
  // Without a control folder every stream pays a full ssh handshake and
  // port forwards are refused: say so once rather than run slow in silence.
  zorvi::common::log::warn("ssh connection sharing is off: no usable control folder", {{"why", problems}});
  return {};
}

HostRegistry::HostRegistry(asio::any_io_executor ex, const std::string& control_dir,
                           SshTransport::Options transport_options)
    : ex_(std::move(ex)), control_dir_(choose_control_dir(control_dir)), transport_options_(transport_options) {}

HostBridge* HostRegistry::bridge(const std::string& target) {
  // Parsed before the map is touched, so an invalid target leaves no empty slot for `list` to
  // return.
  auto parsed = parse_ssh_target(target);
  if (!parsed) return nullptr;
  // Keyed by the target text as given, so two spellings of one host get separate bridges;
  // `master_lock` is what brings them together, by socket.
  auto& slot = bridges_[target];
  if (!slot) slot = std::make_unique<HostBridge>(ex_, target, control_dir_, parsed->gateway, transport_options_);
  return slot.get();
}

std::vector<HostBridge*> HostRegistry::list() {
  std::vector<HostBridge*> out;
  for (auto& [_, b] : bridges_) out.push_back(b.get());
  return out;
}

std::string HostRegistry::forwards_file_path() const {
  return control_dir_.empty() ? std::string() : (std::filesystem::path(control_dir_) / "forwards.json").string();
}

zorvi::common::AsyncMutex& HostRegistry::master_lock(const std::string& control_socket) {
  auto& slot = master_locks_[control_socket];
  if (!slot) slot = std::make_unique<zorvi::common::AsyncMutex>(ex_);
  return *slot;
}

bool is_control_master_title(std::string_view cmdline, std::string_view control_dir) {
  // A ControlPersist master retitles itself "ssh: <control path> [mux]".
  std::string prefix = "ssh: " + std::string(control_dir) + "/";
  // The prefix ends in a slash, so a sibling folder whose name merely starts the same does not
  // match. The substr is in range only because starts_with was tested first.
  return cmdline.starts_with(prefix) && cmdline.ends_with(" [mux]") &&
         cmdline.substr(prefix.size()).find('/') == std::string_view::npos;
}

bool uses_control_dir(std::string_view argv, std::string_view control_dir) {
  // "%C" is matched literally, because the arguments hold the control path as it was before ssh
  // expanded it.
  std::string want = "ControlPath=" + std::string(control_dir) + "/%C";
  std::size_t start = 0;
  bool ssh = false;
  for (bool first = true; start <= argv.size(); first = false) {
    auto end = argv.find('\0', start);
    if (end == std::string_view::npos) end = argv.size();
    auto word = argv.substr(start, end - start);
    // The first word must be the ssh program, by bare name or path; only later words are compared,
    // each as a whole, so the setting must be an argument of its own.
    if (first) ssh = word == "ssh" || word.ends_with("/ssh");
    else if (ssh && word == want) return true;
    // After the last word `end` is the size, so `start` passes it and the loop stops; an empty
    // `argv` gives one empty word and false.
    start = end + 1;
  }
  return false;
}

std::vector<std::pair<pid_t, std::string>> own_processes() {
  std::vector<std::pair<pid_t, std::string>> out;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator("/proc", ec)) {
    const std::string name = entry.path().filename();
    pid_t pid = 0;
    auto [end, err] = std::from_chars(name.data(), name.data() + name.size(), pid);
    // Skips entries such as "self" that are not wholly a number. Pids of 1 and below are left out
    // because callers pass these to kill, where 0 and negative values address groups of processes.
    if (err != std::errc{} || end != name.data() + name.size() || pid <= 1) continue;
    struct stat st {};
    if (::stat(entry.path().c_str(), &st) != 0 || st.st_uid != ::getuid()) continue;
    // A process that exits after the stat may read as empty; it is still listed, but matches
    // neither master test.
    std::ifstream in(entry.path() / "cmdline", std::ios::binary);
    std::string cmdline((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    while (!cmdline.empty() && cmdline.back() == '\0') cmdline.pop_back();
    out.emplace_back(pid, std::move(cmdline));
  }
  return out;
}

std::vector<pid_t> control_masters_in(const std::string& control_dir) {
  std::vector<pid_t> out;
  for (const auto& [pid, cmdline] : own_processes())
    if (is_control_master_title(cmdline, control_dir) || uses_control_dir(cmdline, control_dir)) out.push_back(pid);
  return out;
}

namespace {

asio::awaitable<void> nap_until(std::chrono::steady_clock::time_point when) {
  // A time already past completes at once, and redirect_error keeps a cancelled wait from
  // throwing.
  asio::steady_timer t(co_await asio::this_coro::executor, when);
  boost::system::error_code ec;
  co_await t.async_wait(asio::redirect_error(asio::use_awaitable, ec));
}

}  // namespace

asio::awaitable<void> HostRegistry::close(std::chrono::steady_clock::time_point deadline) {
  using namespace std::chrono_literals;
  // Every target at once: one slow master must not use up the others' time.
  auto ex = co_await asio::this_coro::executor;
  // Time kept back for the signals below: with 2 seconds left a quarter is 500ms, so 400ms is
  // kept; with 1 second left it is 250ms.
  auto margin = std::min<std::chrono::steady_clock::duration>(400ms, (deadline - std::chrono::steady_clock::now()) / 4);
  const std::vector<std::string> exit_args = {"-O", "exit"};
  int pending = 0;
  // Never meant to expire: cancelling it is the signal that the last exit request has finished.
  asio::steady_timer all_done(ex, asio::steady_timer::time_point::max());
  for (auto* b : list()) {
    // Without a control folder there is no shared master to ask.
    if (b->control_dir.empty()) continue;
    ++pending;
    asio::co_spawn(ex, run_ssh(deadline - margin, b->name, b->control_dir, exit_args),
                   [&](std::exception_ptr, RunResult) {
                     if (--pending == 0) all_done.cancel();
                   });
  }
  // The completion handlers refer to locals of this coroutine, so it must not go on until all have
  // run. Testing the count first also covers having no requests, or all of them finishing before
  // the wait begins.
  while (pending > 0) {
    boost::system::error_code ec;
    co_await all_done.async_wait(asio::redirect_error(asio::use_awaitable, ec));
  }
  // A master too busy (or stopped) to take the request would keep its
  // connection, and the remote sshd, for ControlPersist's ten minutes: the
  // masters of our own private folder are ended by their pid instead.
  if (!control_dir_.empty()) {
    auto left = control_masters_in(control_dir_);
    for (pid_t pid : left) ::kill(pid, SIGTERM);
    if (!left.empty()) co_await nap_until(std::min(deadline, std::chrono::steady_clock::now() + 200ms));
    // Scans again so that only masters still present are killed, not pids that may have been freed
    // meanwhile. SIGKILL also ends a stopped process, on which SIGTERM would stay pending.
    for (pid_t pid : control_masters_in(control_dir_)) ::kill(pid, SIGKILL);
  }
  if (!control_dir_.empty()) {
    std::error_code ec;
    // The error code overload keeps a failed removal from throwing during shutdown.
    std::filesystem::remove(forwards_file_path(), ec);
  }
}

void HostRegistry::close_idle() {
  for (auto* b : list()) b->transport.close_idle();
}

}  // namespace zorvi::bridge::hosts
