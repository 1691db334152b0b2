/*
 * Runs real programs such as sh and sleep to check how ChildProcess starts them, connects their
 * streams, waits for them and ends them. A typical test fills SpawnOptions, starts a child, drains
 * its pipe or terminal and then collects the wait status. Draining comes before waiting because a
 * child blocked on a full pipe would never exit. The failure test also asks for the state of all
 * children of the process, so a child left unreaped by an earlier test would make it fail.
 */
#include "zorvi/common/child_process.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_future.hpp>
#include <functional>
#include <chrono>
#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <system_error>
#include <vector>
#include <thread>
#include <cstdio>
#include <cstdint>

using zorvi::common::ChildProcess;
using zorvi::common::SpawnOptions;
using zorvi::common::Stdio;

namespace {

// Stops at end of file or at a read error alike, since a pty master ends with an error rather than
// a zero read. On a pipe it blocks until each copy of the write end is closed, including those
// held by the child's own children.
std::string read_all(int fd) {
  std::string out;
  char buf[4096];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n <= 0) break;
    out.append(buf, static_cast<size_t>(n));
  }
  return out;
}

// Signal 0 delivers nothing and only checks that the pid exists. A zombie still exists, so false
// for a child of ours means it was reaped as well as ended.
bool alive(pid_t pid) { return ::kill(pid, 0) == 0; }

// Overrides argv and out in the caller's options and keeps the rest, such as env and cwd. The exit
// status is dropped.
std::string sh_output(const std::string& script, SpawnOptions opts = {}) {
  opts.argv = {"/bin/sh", "-c", script};
  opts.out = Stdio::pipe;
  auto child = ChildProcess::spawn(opts);
  auto out = read_all(child.stdout_fd().get());
  child.wait();
  return out;
}

}  // namespace

// Reading stdout to its end before touching stderr works because the few bytes on stderr fit in
// the pipe; a child that filled it would stall both sides.
TEST(ChildProcess, PipesCarryOutputAndExitCode) {
  SpawnOptions opts;
  opts.argv = {"sh", "-c", "read x; echo got-$x; echo err >&2; exit 3"};
  opts.in = opts.out = opts.err = Stdio::pipe;
  auto child = ChildProcess::spawn(opts);
  ASSERT_EQ(::write(child.stdin_fd().get(), "abc\n", 4), 4);
  child.stdin_fd().reset();
  EXPECT_EQ(read_all(child.stdout_fd().get()), "got-abc\n");
  EXPECT_EQ(read_all(child.stderr_fd().get()), "err\n");
  EXPECT_EQ(zorvi::common::exit_code_of(child.wait()), 3);
}

// The bare name fails in the PATH search, before any child is made. The name with a slash skips
// that search and fails only in the child's execve.
TEST(ChildProcess, MissingProgramIsAnErrorNotAChild) {
  SpawnOptions opts;
  opts.argv = {"zorvi-no-such-program-xyz"};
  EXPECT_THROW(ChildProcess::spawn(opts), std::system_error);
  opts.argv = {"/nonexistent/prog"};
  EXPECT_THROW(ChildProcess::spawn(opts), std::system_error);
}

TEST(ChildProcess, FailureInTheChildIsTheErrorItHadAndLeavesNoChild) {
  struct Case {
    std::vector<std::string> argv;
    std::string cwd;
    int error;
  };
  // Each case gets past the path lookup because its name holds a slash, so the error arises in the
  // child: the first two at execve, the last at chdir, before execve is reached.
  const Case cases[] = {
      {{"/nonexistent/prog"}, "", ENOENT},
      {{"/dev/null"}, "", EACCES},  // not a program
      {{"/bin/true"}, "/nonexistent-folder", ENOENT},
  };
  // The same failures whether the caller waits for the exec or learns of it later.
  const std::pair<const char*, std::function<void(const SpawnOptions&)>> ways[] = {
      {"spawn", [](const SpawnOptions& o) { ChildProcess::spawn(o); }},
      {"async_spawn",
       [](const SpawnOptions& o) {
         // An exception thrown in the coroutine is stored in the future, and get() rethrows it
         // here, so both ways fail with the same exception type.
         boost::asio::io_context io;
         auto fut = boost::asio::co_spawn(io, zorvi::common::async_spawn(o), boost::asio::use_future);
         io.run();
         fut.get();
       }},
  };
  // clone_and_exec blocks all signals around the clone; comparing the masks shows that it restores
  // them on the failure paths too.
  sigset_t before, after;
  pthread_sigmask(SIG_SETMASK, nullptr, &before);
  for (const auto& [way, start] : ways) {
    for (const auto& c : cases) {
      SpawnOptions opts;
      opts.argv = c.argv;
      opts.cwd = c.cwd;
      try {
        start(opts);
        ADD_FAILURE() << way << ": " << c.argv[0] << " started";
      } catch (const std::system_error& e) {
        EXPECT_EQ(e.code().value(), c.error) << way << ": " << c.argv[0] << " " << c.cwd << ": " << e.what();
      }
      // Reaped: no child of ours is left, not even a zombie.
      EXPECT_EQ(::waitpid(-1, nullptr, WNOHANG), -1) << way;
      EXPECT_EQ(errno, ECHILD) << way;
    }
  }
  pthread_sigmask(SIG_SETMASK, nullptr, &after);
  for (int sig = 1; sig < NSIG; ++sig)
    EXPECT_EQ(sigismember(&before, sig), sigismember(&after, sig)) << "spawning changed the mask of signal " << sig;
}

TEST(ChildProcess, ChildInheritsNoStrayFdsAndACleanSignalState) {
  // An fd opened without close-on-exec must still not reach the child.
  int leaked = ::open("/dev/null", O_RDONLY);
  ASSERT_GE(leaked, 0);
  sigset_t block, old;
  sigemptyset(&block);
  sigaddset(&block, SIGTERM);
  // A blocked signal stays blocked across execve, so without the reset in the child SIGTERM would
  // show up in SigBlk below.
  pthread_sigmask(SIG_BLOCK, &block, &old);
  auto old_pipe = ::signal(SIGPIPE, SIG_IGN);
  // A parent may ignore even the real-time signals glibc keeps for itself
  // (sigaction refuses them, the kernel call does not).
  struct {
    // Laid out as the kernel expects, with flags and restorer ahead of the mask, because the raw
    // system call bypasses the libc structure.
    void (*handler)(int);
    unsigned long flags;
    void (*restorer)();
    std::uint64_t mask;
  } ignore{SIG_IGN, 0, nullptr, 0}, old_rt{};
  const int glibc_own = SIGRTMIN - 1;
  ASSERT_EQ(::syscall(SYS_rt_sigaction, glibc_own, &ignore, &old_rt, sizeof ignore.mask), 0);

  auto fds = sh_output("ls /proc/self/fd | tr '\\n' ' '");
  // The tab after each label becomes a space so that the searches below match.
  auto status = sh_output("grep -E '^(SigBlk|SigIgn)' /proc/self/status | tr -s '\\t' ' '");

  ::syscall(SYS_rt_sigaction, glibc_own, &old_rt, nullptr, sizeof old_rt.mask);
  ::signal(SIGPIPE, old_pipe);
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
  ::close(leaked);
  // sh itself, ls's own directory fd: only 0, 1, 2 and the directory fd remain.
  EXPECT_EQ(fds, "0 1 2 3 ");
  // The masks are hexadecimal with bit n-1 for signal n: a blocked SIGTERM (15) would show as
  // 4000, an ignored SIGPIPE (13) as 1000.
  EXPECT_NE(status.find("SigBlk: 0000000000000000"), std::string::npos) << status;
  EXPECT_NE(status.find("SigIgn: 0000000000000000"), std::string::npos) << status;
}

TEST(ChildProcess, EnvironmentAndFolderAreTheGivenOnes) {
  SpawnOptions opts;
  opts.env = std::vector<std::string>{"PATH=/usr/bin:/bin", "ONLY=this"};
  opts.cwd = "/tmp";
  // PWD, SHLVL and _ are filtered out because the shell may set them itself; what remains must be
  // exactly the given list.
  EXPECT_EQ(sh_output("env | grep -v '^PWD=' | grep -v '^SHLVL=' | grep -v '^_=' | sort; pwd", opts),
            "ONLY=this\nPATH=/usr/bin:/bin\n/tmp\n");
}

TEST(ChildProcess, PtyIsControllingTerminalWithSize) {
  SpawnOptions opts;
  // stty prints rows before columns, and ps prints "?" for a process without a controlling
  // terminal.
  opts.argv = {"sh", "-c", "stty size; [ \"$(ps -o tty= -p $$)\" != '?' ] && echo has-tty"};
  opts.pty = zorvi::common::PtySize{.rows = 32, .cols = 120};
  auto child = ChildProcess::spawn(opts);
  auto out = read_all(child.pty_master().get());  // EIO once the child is gone
  child.wait();
  // Searched for rather than compared whole, since the terminal may turn line ends into CR LF.
  EXPECT_NE(out.find("32 120"), std::string::npos) << out;
  EXPECT_NE(out.find("has-tty"), std::string::npos) << out;
}

// A launched child works like a spawned one once it has started: pipes,
// pseudo-terminal and exit status; and one abandoned before its start is
// still killed and reaped.
TEST(ChildProcess, AsyncSpawnedChildrenCarryTheirPipesAndTerminal) {
  boost::asio::io_context io;
  SpawnOptions piped;
  piped.argv = {"sh", "-c", "read x; echo got-$x; exit 5"};
  piped.in = piped.out = Stdio::pipe;
  SpawnOptions on_pty;
  on_pty.argv = {"sh", "-c", "stty size"};
  on_pty.pty = zorvi::common::PtySize{.rows = 7, .cols = 33};
  auto run = [&]() -> boost::asio::awaitable<std::pair<std::string, std::string>> {
    auto a = co_await zorvi::common::async_spawn(piped);
    auto b = co_await zorvi::common::async_spawn(on_pty);
    EXPECT_EQ(::write(a.stdin_fd().get(), "abc\n", 4), 4);
    a.stdin_fd().reset();
    auto out_a = read_all(a.stdout_fd().get());
    EXPECT_EQ(zorvi::common::exit_code_of(co_await zorvi::common::async_wait_exit(a)), 5);
    auto out_b = read_all(b.pty_master().get());
    co_await zorvi::common::async_wait_exit(b);
    co_return std::pair{out_a, out_b};
  };
  auto fut = boost::asio::co_spawn(io, run(), boost::asio::use_future);
  io.run();
  auto [out_a, out_b] = fut.get();
  EXPECT_EQ(out_a, "got-abc\n");
  EXPECT_NE(out_b.find("7 33"), std::string::npos) << out_b;

  pid_t pid;
  {
    SpawnOptions opts;
    opts.argv = {"sleep", "30"};
    // Never awaits async_started, so the child may not have executed yet when it is destroyed. The
    // destructor must reap it before the memory it may still be reading is released.
    auto child = ChildProcess::launch(opts);
    pid = child.pid();
  }
  EXPECT_FALSE(alive(pid));
  // -1 means there is no such child any more; a running one would give 0 and a zombie its pid.
  EXPECT_EQ(::waitpid(pid, nullptr, WNOHANG), -1);
}

TEST(ChildProcess, DestructorKillsAndReaps) {
  pid_t pid;
  {
    SpawnOptions opts;
    opts.argv = {"sleep", "30"};
    auto child = ChildProcess::spawn(opts);
    pid = child.pid();
    ASSERT_TRUE(alive(pid));
  }
  // Reaped: the pid no longer exists (not even as a zombie of ours).
  EXPECT_FALSE(alive(pid));
  EXPECT_EQ(::waitpid(pid, nullptr, WNOHANG), -1);
}

TEST(ChildProcess, AsyncWaitReportsExitWithoutBlockingTheLoop) {
  boost::asio::io_context io;
  SpawnOptions opts;
  opts.argv = {"sh", "-c", "sleep 0.2; exit 7"};
  auto child = ChildProcess::spawn(opts);
  int ticks = 0;
  boost::asio::steady_timer tick(io);
  // Re-arms itself by reference, so it must outlive io.run(). The chain ends once the wait has
  // stored the status, which lets run() return.
  std::function<void()> arm = [&] {
    tick.expires_after(std::chrono::milliseconds(20));
    tick.async_wait([&](auto ec) {
      if (!ec && child.running()) {
        ++ticks;
        arm();
      }
    });
  };
  arm();
  auto fut = boost::asio::co_spawn(io, zorvi::common::async_wait_exit(child), boost::asio::use_future);
  io.run();
  EXPECT_EQ(zorvi::common::exit_code_of(fut.get()), 7);
  // About 200 ms at 20 ms a tick leaves room for some nine ticks; three tolerates a slow machine,
  // while a blocking wait would give none.
  EXPECT_GE(ticks, 3);
  EXPECT_FALSE(child.running());
}

namespace {

// Dead or a zombie waiting for whoever adopted it.
bool ended(pid_t pid) {
  FILE* f = std::fopen(("/proc/" + std::to_string(pid) + "/stat").c_str(), "r");
  if (!f) return true;
  char state = '?';
  // Skips the pid and the name in parentheses: "123 (sleep) S" gives 'S'. Suppressed fields are
  // not counted, hence one match.
  int matched = std::fscanf(f, "%*d (%*[^)]) %c", &state);
  std::fclose(f);
  return matched == 1 && (state == 'Z' || state == 'X');
}

// Polls, because once its owner is dead the process is no child of ours and waitpid cannot wait
// for it.
bool ends_within(pid_t pid, std::chrono::milliseconds limit) {
  auto deadline = std::chrono::steady_clock::now() + limit;
  while (!ended(pid)) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

}  // namespace

// The child is forked from a thread that ends at once; it must outlive that
// thread and still die with the process that owns it.
TEST(ChildProcess, ParentDeathSignalFollowsTheProcessNotTheThread) {
  int report[2];
  ASSERT_EQ(::pipe(report), 0);
  // A separate owner process can be killed without ending the test run.
  pid_t owner = ::fork();
  ASSERT_GE(owner, 0);
  if (owner == 0) {
    // Declared outside the thread, since destroying the ChildProcess would itself kill the child.
    std::optional<ChildProcess> kept;
    std::thread([&] {
      SpawnOptions opts;
      opts.argv = {"sleep", "30"};
      opts.parent_death_signal = SIGKILL;
      kept = ChildProcess::spawn(opts);
    }).join();
    pid_t pid = kept->pid();
    (void)!::write(report[1], &pid, sizeof pid);
    // Keeps the forked copy from returning into the test runner. SIGKILL later ends it without
    // destructors, so only the kernel's death signal can end the child.
    for (;;) ::pause();
  }
  ::close(report[1]);
  pid_t child = -1;
  ASSERT_EQ(::read(report[0], &child, sizeof child), static_cast<ssize_t>(sizeof child));
  ::close(report[0]);
  // Gives a death signal wrongly tied to the finished thread time to arrive.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_FALSE(ended(child)) << "the child died with the thread that forked it";
  ::kill(owner, SIGKILL);
  ::waitpid(owner, nullptr, 0);
  EXPECT_TRUE(ends_within(child, std::chrono::seconds(2)));
  if (!ended(child)) ::kill(child, SIGKILL);
}
