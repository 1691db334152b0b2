#include "zorvi/common/child_process.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <linux/close_range.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include "raw_syscall.hpp"

#if __has_include(<valgrind/valgrind.h>)
#include <valgrind/valgrind.h>
#endif

#include <boost/asio/posix/stream_descriptor.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cctype>
#include <cstring>
#include <condition_variable>
#include <deque>
#include <functional>
#include <future>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

extern char** environ;

namespace zorvi::common {
namespace {

[[noreturn]] void throw_errno(int err, const std::string& what) {
  throw std::system_error(err, std::generic_category(), what);
}

std::string env_value(const std::vector<std::string>& env, std::string_view key) {
  for (const auto& kv : env) {
    if (kv.size() > key.size() && kv.compare(0, key.size(), key) == 0 && kv[key.size()] == '=')
      return kv.substr(key.size() + 1);
  }
  return {};
}

struct CStrings {
  std::vector<std::string> owned;
  std::vector<char*> ptrs;
  explicit CStrings(std::vector<std::string> v) : owned(std::move(v)) {
    for (auto& s : owned) ptrs.push_back(s.data());
    ptrs.push_back(nullptr);
  }
};

struct ChildPlan {
  const char* path;
  char* const* argv;
  char* const* envp;
  const char* cwd;
  int fd0, fd1, fd2;
  const char* pty_slave;
  bool new_session;
  int death_signal;
  pid_t parent;
  // The child shares the parent's memory until it executes: a failure is
  // left here for the parent, which runs again only after exec or exit.
  int error;
  // A child with memory of its own writes its failure here instead; the
  // pipe closes at exec, so an empty read means the program runs.
  int report_fd;
};

// The kernel's own layout of rt_sigaction's argument (x86-64 and arm64).
struct KernelSigaction {
  void (*handler)(int) = SIG_DFL;
  unsigned long flags = 0;
  void (*restorer)() = nullptr;
  std::uint64_t mask = 0;
};

// Runs on its own stack in the parent's memory, all signals blocked: only
// raw system calls (see raw_syscall.hpp), and nothing of the parent's
// changed but `error`.
int child_after_clone(void* arg) {
  auto& plan = *static_cast<ChildPlan*>(arg);
  const char* path = plan.path;
  int fd0 = plan.fd0, fd1 = plan.fd1, fd2 = plan.fd2;
  const char* pty_slave = plan.pty_slave;
  const int death_signal = plan.death_signal;
  auto fail = [&plan](long result) {
    int err = static_cast<int>(-result);
    if (plan.report_fd >= 0) {
      raw::call(SYS_write, plan.report_fd, &err, sizeof err);
    } else {
      plan.error = err;
    }
    raw::call(SYS_exit_group, 127);
    __builtin_unreachable();
  };
  // Handlers are reset by execve, ignored signals are not: a parent that
  // ignores SIGPIPE (or one of the real-time signals glibc keeps for itself
  // and will not touch through sigaction) would hand that down. The kernel
  // call reaches every signal.
  const KernelSigaction dfl{};
  for (int sig = 1; sig < NSIG; ++sig)
    if (sig != SIGKILL && sig != SIGSTOP) raw::call(SYS_rt_sigaction, sig, &dfl, nullptr, sizeof dfl.mask);
  const std::uint64_t none = 0;
  raw::call(SYS_rt_sigprocmask, SIG_SETMASK, &none, nullptr, sizeof none);

  long r = 0;
  if (death_signal != 0) {
    if ((r = raw::call(SYS_prctl, PR_SET_PDEATHSIG, death_signal)) < 0) fail(r);
    // The parent may have ended before the request took hold.
    if (raw::call(SYS_getppid) != plan.parent) raw::call(SYS_exit_group, 127);
  }
  if (pty_slave || plan.new_session) {
    if ((r = raw::call(SYS_setsid)) < 0) fail(r);
  }
  if (pty_slave) {
    long slave = raw::call(SYS_openat, AT_FDCWD, pty_slave, O_RDWR);
    if (slave < 0) fail(slave);
    if ((r = raw::call(SYS_ioctl, slave, TIOCSCTTY, 0)) < 0) fail(r);
    fd0 = fd1 = fd2 = static_cast<int>(slave);
  }
  // Move sources above 2 first so dup3 onto 0-2 cannot clobber a later source.
  int fds[3] = {fd0, fd1, fd2};
  for (int& fd : fds) {
    if (fd >= 0 && fd <= 2) {
      long moved = raw::call(SYS_fcntl, fd, F_DUPFD, 3);
      if (moved < 0) fail(moved);
      fd = static_cast<int>(moved);
    }
  }
  for (int target = 0; target < 3; ++target) {
    if (fds[target] >= 0 && (r = raw::call(SYS_dup3, fds[target], target, 0)) < 0) fail(r);
  }
  if (plan.cwd && *plan.cwd && (r = raw::call(SYS_chdir, plan.cwd)) < 0) fail(r);
  // Every fd above 2 goes at exec.
  raw::call(SYS_close_range, 3u, ~0u, CLOSE_RANGE_CLOEXEC);
  r = raw::call(SYS_execve, path, plan.argv, plan.envp);
  fail(r);
  return 127;
}

bool running_on_valgrind() noexcept {
#if __has_include(<valgrind/valgrind.h>)
  return RUNNING_ON_VALGRIND != 0;
#else
  return false;
#endif
}

// Both ways share the parent's memory, so no page table is copied and the
// parent does not fault on every page it writes until the child executes.
// `wait_for_exec`: vfork-style, the calling thread waits until the child
// has executed. Otherwise the caller goes on at once and learns the outcome
// from the report pipe, so it never waits for the child to be scheduled;
// `stack` and everything `plan` points to must then outlive the exec.
pid_t clone_and_exec(ChildPlan& plan, void* stack, std::size_t stack_size, bool wait_for_exec) {
  // No handler of the parent may run in the child while it shares memory.
  sigset_t all, old;
  sigfillset(&all);
  ::pthread_sigmask(SIG_SETMASK, &all, &old);
  // valgrind runs only the clones of fork, vfork and threads: under it the
  // caller waits for the exec too, and learns the outcome as before.
  const bool vfork_style = wait_for_exec || running_on_valgrind();
  const int flags = vfork_style ? CLONE_VM | CLONE_VFORK | SIGCHLD : CLONE_VM | SIGCHLD;
  pid_t pid = ::clone(child_after_clone, static_cast<char*>(stack) + stack_size, flags, &plan);
  const int clone_errno = errno;
  ::pthread_sigmask(SIG_SETMASK, &old, nullptr);
  return pid < 0 ? -clone_errno : pid;
}

// Stacks for children are kept for the next child: unmapping one that a
// child ran on, on another processor, costs a TLB flush on every processor
// the process has run on, and a burst of starts would pay it each time.
class ChildStacks {
 public:
  static constexpr std::size_t kSize = 64 * 1024;

  static void* take() {
    {
      std::lock_guard guard(lock());
      auto& kept = spare();
      if (!kept.empty()) {
        void* stack = kept.back();
        kept.pop_back();
        return stack;
      }
    }
    void* stack = ::mmap(nullptr, kSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
    if (stack == MAP_FAILED) throw_errno(errno, "mmap");
    return stack;
  }

  static void give_back(void* stack) noexcept {
    {
      std::lock_guard guard(lock());
      auto& kept = spare();
      if (kept.size() < kKept) {
        kept.push_back(stack);
        return;
      }
    }
    ::munmap(stack, kSize);
  }

 private:
  static constexpr std::size_t kKept = 64;
  // Never destroyed: children may be started while the process exits.
  static std::mutex& lock() {
    static auto* m = new std::mutex;
    return *m;
  }
  static std::vector<void*>& spare() {
    static auto* v = new std::vector<void*>;
    return *v;
  }
};

// What a child reads until it executes: its program, arguments,
// environment and stack. Kept on the heap, so a launched child can keep
// reading while its parent goes on.
struct ExecMemory {
  static constexpr std::size_t kStackSize = ChildStacks::kSize;
  std::string path;
  CStrings argv;
  CStrings envp;
  std::string cwd;
  std::string pty_slave;
  ChildPlan plan{};
  void* stack = nullptr;

  ExecMemory(std::string p, std::vector<std::string> a, std::vector<std::string> e, std::string c)
      : path(std::move(p)), argv(std::move(a)), envp(std::move(e)), cwd(std::move(c)) {
    stack = ChildStacks::take();
  }
  ExecMemory(const ExecMemory&) = delete;
  ExecMemory& operator=(const ExecMemory&) = delete;
  ~ExecMemory() { ChildStacks::give_back(stack); }
};

// A thread that never ends: the kernel sends a parent-death signal when the
// forking thread ends, so children that must die with the process are forked
// here (or on the main thread, which ends with the process anyway).
class LastingThread {
 public:
  // Never destroyed: threads may spawn while the process exits. A forked
  // copy of the process has none of the parent's threads and makes its own.
  static LastingThread& instance() {
    static std::mutex made_lock;
    static LastingThread* lasting = nullptr;
    static pid_t made_in = 0;
    std::lock_guard guard(made_lock);
    if (!lasting || made_in != ::getpid()) {
      lasting = new LastingThread;
      made_in = ::getpid();
    }
    return *lasting;
  }

  pid_t run(const std::function<pid_t()>& job) {
    std::packaged_task<pid_t()> task(job);
    auto result = task.get_future();
    {
      std::lock_guard guard(lock_);
      jobs_.push_back(std::move(task));
    }
    wake_.notify_one();
    return result.get();
  }

 private:
  LastingThread() {
    std::thread([this] {
      for (;;) {
        std::unique_lock guard(lock_);
        wake_.wait(guard, [this] { return !jobs_.empty(); });
        auto job = std::move(jobs_.front());
        jobs_.pop_front();
        guard.unlock();
        job();
      }
    }).detach();
  }

  std::mutex lock_;
  std::condition_variable wake_;
  std::deque<std::packaged_task<pid_t()>> jobs_;
};

pid_t fork_on_lasting_thread(const std::function<pid_t()>& do_fork) {
  if (::gettid() == ::getpid()) return do_fork();
  return LastingThread::instance().run(do_fork);
}

}  // namespace

std::string find_in_path(const std::string& name, const std::string& path_value) {
  if (name.empty()) return {};
  if (name.find('/') != std::string::npos) return name;
  size_t start = 0;
  while (start <= path_value.size()) {
    size_t end = path_value.find(':', start);
    if (end == std::string::npos) end = path_value.size();
    std::string dir = path_value.substr(start, end - start);
    if (dir.empty()) dir = ".";
    std::string candidate = dir + "/" + name;
    struct stat st {};
    if (::stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(candidate.c_str(), X_OK) == 0)
      return candidate;
    start = end + 1;
  }
  return {};
}

ChildProcess ChildProcess::spawn(const SpawnOptions& options) { return start(options, true); }

ChildProcess ChildProcess::launch(const SpawnOptions& options) { return start(options, false); }

ChildProcess ChildProcess::start(const SpawnOptions& options, bool wait_for_exec) {
  if (options.argv.empty()) throw std::invalid_argument("spawn: empty argv");

  std::vector<std::string> env_list;
  if (options.env) {
    env_list = *options.env;
  } else {
    for (char** e = environ; e && *e; ++e) env_list.emplace_back(*e);
  }
  std::string path = find_in_path(options.argv[0], env_value(env_list, "PATH"));
  if (path.empty()) throw std::system_error(ENOENT, std::generic_category(), "exec: \"" + options.argv[0] + "\"");

  auto memory = std::make_shared<ExecMemory>(std::move(path), options.argv, std::move(env_list), options.cwd);

  ChildProcess child;
  UniqueFd null_fd;
  auto open_null = [&]() -> int {
    if (!null_fd) {
      null_fd.reset(::open("/dev/null", O_RDWR | O_CLOEXEC));
      if (!null_fd) throw_errno(errno, "open /dev/null");
    }
    return null_fd.get();
  };

  int fds[3] = {-1, -1, -1};
  Pipe pipes[3];
  if (options.pty) {
    UniqueFd master(::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC));
    if (!master) throw_errno(errno, "posix_openpt");
    if (::grantpt(master.get()) != 0 || ::unlockpt(master.get()) != 0) throw_errno(errno, "pty setup");
    char name[128];
    if (::ptsname_r(master.get(), name, sizeof name) != 0) throw_errno(errno, "ptsname");
    memory->pty_slave = name;
    struct winsize ws {};
    ws.ws_row = options.pty->rows;
    ws.ws_col = options.pty->cols;
    ::ioctl(master.get(), TIOCSWINSZ, &ws);
    child.pty_master_ = std::move(master);
  } else {
    const Stdio modes[3] = {options.in, options.out, options.err_to_out ? Stdio::inherit : options.err};
    for (int i = 0; i < 3; ++i) {
      switch (modes[i]) {
        case Stdio::inherit: fds[i] = i; break;
        case Stdio::null: fds[i] = open_null(); break;
        case Stdio::pipe:
          pipes[i] = make_pipe();
          fds[i] = i == 0 ? pipes[i].read.get() : pipes[i].write.get();
          break;
      }
      if (i == 2 && options.err_to_out) fds[2] = fds[1];
    }
  }

  Pipe report;
  if (!wait_for_exec) report = make_pipe();
  ChildPlan& plan = memory->plan;
  plan = ChildPlan{memory->path.c_str(), memory->argv.ptrs.data(), memory->envp.ptrs.data(), memory->cwd.c_str(),
                   fds[0], fds[1], fds[2], options.pty ? memory->pty_slave.c_str() : nullptr, options.new_session,
                   options.parent_death_signal, ::getpid(), 0, wait_for_exec ? -1 : report.write.get()};
  auto do_fork = [&memory, wait_for_exec] {
    return clone_and_exec(memory->plan, memory->stack, ExecMemory::kStackSize, wait_for_exec);
  };
  pid_t pid = options.parent_death_signal != 0 ? fork_on_lasting_thread(do_fork) : do_fork();
  if (pid < 0) throw_errno(-pid, "fork");
  child.pid_ = pid;
  child.pidfd_.reset(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)));
  if (!wait_for_exec) {
    child.exec_report_ = std::move(report.read);
    child.program_ = options.argv[0];
    child.exec_memory_ = std::move(memory);
  }
  if (plan.error != 0) {
    child.wait();
    throw_errno(plan.error, "exec: \"" + options.argv[0] + "\"");
  }
  if (!options.pty) {
    child.stdin_ = std::move(pipes[0].write);
    child.stdout_ = std::move(pipes[1].read);
    child.stderr_ = std::move(pipes[2].read);
  }
  return child;
}

ChildProcess::ChildProcess(ChildProcess&& other) noexcept { *this = std::move(other); }

ChildProcess& ChildProcess::operator=(ChildProcess&& other) noexcept {
  if (this != &other) {
    if (running()) kill_and_wait();
    pid_ = std::exchange(other.pid_, -1);
    pidfd_ = std::move(other.pidfd_);
    stdin_ = std::move(other.stdin_);
    stdout_ = std::move(other.stdout_);
    stderr_ = std::move(other.stderr_);
    pty_master_ = std::move(other.pty_master_);
    exec_report_ = std::move(other.exec_report_);
    program_ = std::move(other.program_);
    status_ = std::exchange(other.status_, std::nullopt);
    exec_memory_ = std::move(other.exec_memory_);
  }
  return *this;
}

ChildProcess::~ChildProcess() {
  if (running()) kill_and_wait();
}

bool ChildProcess::signal(int sig) noexcept {
  if (!running()) return false;
  if (pidfd_) return ::syscall(SYS_pidfd_send_signal, pidfd_.get(), sig, nullptr, 0) == 0;
  return ::kill(pid_, sig) == 0;
}

std::optional<int> ChildProcess::try_wait() noexcept {
  if (status_ || pid_ <= 0) return status_;
  int st = 0;
  pid_t r = ::waitpid(pid_, &st, WNOHANG);
  if (r == pid_) status_ = st;
  return status_;
}

int ChildProcess::wait() noexcept {
  if (status_ || pid_ <= 0) return status_.value_or(-1);
  int st = 0;
  pid_t r;
  do {
    r = ::waitpid(pid_, &st, 0);
  } while (r < 0 && errno == EINTR);
  status_ = r == pid_ ? st : -1;
  return *status_;
}

int ChildProcess::kill_and_wait() noexcept {
  signal(SIGKILL);
  return wait();
}

boost::asio::awaitable<int> async_wait_exit(ChildProcess& child) {
  if (auto st = child.try_wait()) co_return *st;
  if (child.pidfd() >= 0) {
    auto ex = co_await boost::asio::this_coro::executor;
    boost::asio::posix::stream_descriptor watch(ex, ::fcntl(child.pidfd(), F_DUPFD_CLOEXEC, 0));
    boost::system::error_code ec;
    co_await watch.async_wait(boost::asio::posix::stream_descriptor::wait_read,
                              boost::asio::redirect_error(boost::asio::use_awaitable, ec));
  }
  co_return child.wait();
}

boost::asio::awaitable<void> ChildProcess::async_started() {
  if (!exec_report_) co_return;
  auto ex = co_await boost::asio::this_coro::executor;
  boost::asio::posix::stream_descriptor report(ex, exec_report_.release());
  int err = 0;
  std::size_t got = 0;
  for (;;) {
    boost::system::error_code ec;
    std::size_t n = co_await report.async_read_some(
        boost::asio::buffer(reinterpret_cast<char*>(&err) + got, sizeof err - got),
        boost::asio::redirect_error(boost::asio::use_awaitable, ec));
    got += n;
    if (ec || got == sizeof err) break;
  }
  if (got < sizeof err) {  // closed by exec
    exec_memory_.reset();
    co_return;
  }
  co_await async_wait_exit(*this);
  exec_memory_.reset();
  throw_errno(err, "exec: \"" + program_ + "\"");
}

boost::asio::awaitable<ChildProcess> async_spawn(SpawnOptions options) {
  auto child = ChildProcess::launch(options);
  co_await child.async_started();
  co_return child;
}

std::string describe_wait_status(int wait_status) {
  if (WIFEXITED(wait_status)) return "exit status " + std::to_string(WEXITSTATUS(wait_status));
  if (WIFSIGNALED(wait_status)) {
    const char* name = sigdescr_np(WTERMSIG(wait_status));
    std::string text = name ? name : "signal " + std::to_string(WTERMSIG(wait_status));
    for (auto& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return "signal: " + text;
  }
  return "unknown wait status " + std::to_string(wait_status);
}

int exit_code_of(int wait_status) noexcept {
  if (WIFEXITED(wait_status)) return WEXITSTATUS(wait_status);
  if (WIFSIGNALED(wait_status)) return 128 + WTERMSIG(wait_status);
  return -1;
}

}  // namespace zorvi::common
