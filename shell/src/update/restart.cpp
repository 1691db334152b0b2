/*
 * Replaces this process with another program while keeping its arguments, and clears away child
 * processes. At launch, run_newest_installed looks for an installed update and executes it, with
 * an environment variable stopping the new program from doing the same again. For a later restart,
 * request_restart only records the program and asks the event loop to exit. Arguments and children
 * are both read from /proc.
 */
#include "update/restart.hpp"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>
#include <thread>

#include "update/installed_version.hpp"

namespace zorvi::shell {
namespace {

// Set for the program the launcher executes, so that program never
// launches another in turn.
constexpr const char* kLaunchedVariable = "ZORVI_DESKTOP_LAUNCHED";

// The kernel lists children under the thread that started them, so the lists of all threads are
// merged. When /proc cannot be read the set is empty.
std::set<pid_t> children() {
  std::set<pid_t> found;
  std::error_code ec;
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task", ec)) {
    std::ifstream in(task.path() / "children");
    pid_t pid;
    while (in >> pid) found.insert(pid);
  }
  return found;
}

}  // namespace

void request_restart(platform::Application& app, ShellState& state, std::filesystem::path program) {
  state.restart_program = std::move(program);
  app.request_exit(0);
}

std::vector<std::string> process_arguments() {
  std::ifstream in("/proc/self/cmdline", std::ios::binary);
  const std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<std::string> args;
  std::size_t start = 0;
  // Each argument ends with a NUL, so "a\0\0b\0" gives "a", "" and "b"; empty arguments keep their
  // place.
  while (start < all.size()) {
    auto end = all.find('\0', start);
    if (end == std::string::npos) end = all.size();
    args.push_back(all.substr(start, end - start));
    start = end + 1;
  }
  return args;
}

std::string exec_program(const std::filesystem::path& program) {
  auto args = process_arguments();
  if (args.empty()) args.emplace_back();
  args[0] = program.string();
  std::vector<char*> argv;
  // These pointers lead into the strings of `args`, which must not change or move before execv.
  for (auto& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  ::execv(args[0].c_str(), argv.data());
  // Reached only when execv failed, since on success it does not return.
  return std::strerror(errno);
}

void end_children(std::chrono::milliseconds grace) {
  // A snapshot: children started after this point are neither signalled nor waited for.
  auto left = children();
  for (pid_t pid : left) ::kill(pid, SIGTERM);
  const auto deadline = std::chrono::steady_clock::now() + grace;
  auto wait_step = std::chrono::milliseconds(1);
  while (!left.empty()) {
    for (auto it = left.begin(); it != left.end();) {
      const pid_t done = ::waitpid(*it, nullptr, WNOHANG);
      // ECHILD: reaped elsewhere (GLib's child watch) or not ours after all.
      it = (done == *it || (done < 0 && errno == ECHILD)) ? left.erase(it) : std::next(it);
    }
    if (left.empty()) break;
    // Checked after a pass of waitpid, so even a grace of zero collects children that have already
    // ended.
    if (std::chrono::steady_clock::now() >= deadline) {
      for (pid_t pid : left) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
      }
      break;
    }
    std::this_thread::sleep_for(wait_step);
    // The pauses grow 1, 2, 4, 8, 16, 32 and then stay at 50 ms, so quick exits are noticed early
    // without a busy loop.
    wait_step = std::min(wait_step * 2, std::chrono::milliseconds(50));
  }
}

void run_newest_installed(const std::filesystem::path& data_folder, const std::string& built_version) {
  // The mark counts for this launch only. Left set, it would pass to programs started from here,
  // and a later restart would skip its search for an update.
  if (std::getenv(kLaunchedVariable)) {
    ::unsetenv(kLaunchedVariable);
    return;
  }
  const auto program = update::newest_installed_program(data_folder, built_version);
  if (!program) return;
  ::setenv(kLaunchedVariable, "1", 1);
  const std::string reason = exec_program(*program);
  ::unsetenv(kLaunchedVariable);
  std::ostringstream line;
  line << "cannot run the installed update " << program->string() << ": " << reason << "; running "
       << built_version << "\n";
  const std::string text = line.str();
  [[maybe_unused]] auto written = ::write(STDERR_FILENO, text.data(), text.size());
}

}  // namespace zorvi::shell
