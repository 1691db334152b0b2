#include "hosts/lasting_master.hpp"

#include <unistd.h>

#include <charconv>
#include <csignal>
#include <fstream>
#include <iterator>

#include "hosts/ssh_command.hpp"

namespace zorvi::bridge::hosts {

namespace asio = boost::asio;
using Deadline = std::chrono::steady_clock::time_point;

namespace {

std::vector<std::string_view> words_of(std::string_view argv) {
  std::vector<std::string_view> out;
  std::size_t start = 0;
  while (start <= argv.size()) {
    auto end = argv.find('\0', start);
    if (end == std::string_view::npos) end = argv.size();
    out.push_back(argv.substr(start, end - start));
    start = end + 1;
  }
  return out;
}

bool is_ssh(const std::vector<std::string_view>& words) {
  return !words.empty() && (words[0] == "ssh" || words[0].ends_with("/ssh"));
}

std::string argv_of(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/cmdline", std::ios::binary);
  std::string argv((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  while (!argv.empty() && argv.back() == '\0') argv.pop_back();
  return argv;
}

// The socket the target's ssh runs share, as `ssh -G` expands the control
// path; the target's own name when ssh cannot tell.
asio::awaitable<std::string> control_socket_of(HostBridge& b, Deadline deadline) {
  if (!b.control_socket.empty()) co_return b.control_socket;
  zorvi::common::SpawnOptions opts;
  opts.argv = {"ssh", "-G"};
  auto args = ssh_args(b.name, b.control_dir, {});
  opts.argv.insert(opts.argv.end(), args.begin(), args.end());
  auto shown = co_await run_collect(deadline, std::move(opts));
  std::string_view rest = shown.output;
  while (shown.error.empty() && !rest.empty()) {
    auto nl = rest.find('\n');
    auto line = rest.substr(0, nl);
    if (line.starts_with("controlpath ")) {
      b.control_socket = trim_space(line.substr(12));
      break;
    }
    if (nl == std::string_view::npos) break;
    rest.remove_prefix(nl + 1);
  }
  co_return b.control_socket.empty() ? b.name : b.control_socket;
}

// Ends every `ssh -f -N` of ours for this target but the master itself:
// one that lost the socket would otherwise run on unseen.
void end_losers(const std::vector<std::string>& start_args, std::optional<pid_t> master) {
  for (const auto& [pid, argv] : own_processes())
    if (pid != master && pid != ::getpid() && runs_ssh_with(argv, start_args)) ::kill(pid, SIGTERM);
}

}  // namespace

std::optional<pid_t> master_pid_in(std::string_view check_output) {
  auto at = check_output.find("(pid=");
  if (at == std::string_view::npos) return std::nullopt;
  auto digits = check_output.substr(at + 5);
  pid_t pid = 0;
  auto [end, err] = std::from_chars(digits.data(), digits.data() + digits.size(), pid);
  if (err != std::errc{} || end == digits.data() + digits.size() || *end != ')' || pid <= 1) return std::nullopt;
  return pid;
}

bool runs_ssh_with(std::string_view argv, const std::vector<std::string>& args) {
  auto words = words_of(argv);
  if (!is_ssh(words) || words.size() < args.size() + 1) return false;
  return std::equal(args.begin(), args.end(), words.end() - std::ptrdiff_t(args.size()));
}

bool is_lasting_master(std::string_view argv) {
  auto words = words_of(argv);
  if (!is_ssh(words)) return false;
  bool lasting = false, no_command = false;
  for (auto w : words) {
    lasting = lasting || w == "ControlPersist=yes";
    no_command = no_command || w == "-N";
  }
  return lasting && no_command;
}

asio::awaitable<LastingMaster> ensure_lasting_master(HostRegistry& registry, HostBridge& b, Deadline deadline) {
  LastingMaster result;
  auto socket = co_await control_socket_of(b, deadline);
  auto lock = co_await registry.master_lock(socket).lock();

  // Named vectors: gcc 12 miscompiles braced lists of literals in coroutine calls.
  std::vector<std::string> check_args = {"-O", "check"};
  std::vector<std::string> stop_args = {"-O", "stop"};
  std::vector<std::string> master_args = {"-f", "-N"};
  auto started_args = ssh_args(b.name, b.control_dir, master_args, "yes");
  // A stream starting at the same moment may take the socket from the new
  // master; each round stops that one listening and tries again.
  for (int round = 0; round < 3; ++round) {
    auto check = co_await run_ssh(deadline, b.name, b.control_dir, check_args);
    if (check.error.empty()) {
      auto pid = master_pid_in(check.output);
      end_losers(started_args, pid);
      if (pid && is_lasting_master(argv_of(*pid))) co_return result;
      // Its streams keep running on it; it leaves once they end.
      co_await run_ssh(deadline, b.name, b.control_dir, stop_args);
    }
    result.started = true;
    auto master = co_await run_ssh(deadline, b.name, b.control_dir, master_args, "yes");
    if (!master.error.empty()) {
      result.error = "ssh bridge to " + b.name + " failed: " + ssh_failure_detail(master.output, master.error);
      co_return result;
    }
  }
  auto check = co_await run_ssh(deadline, b.name, b.control_dir, check_args);
  auto pid = check.error.empty() ? master_pid_in(check.output) : std::nullopt;
  end_losers(started_args, pid);
  if (!pid || !is_lasting_master(argv_of(*pid)))
    result.error = "ssh bridge to " + b.name + " failed: another connection kept taking its control socket";
  co_return result;
}

}  // namespace zorvi::bridge::hosts
