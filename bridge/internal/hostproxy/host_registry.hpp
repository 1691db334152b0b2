#pragma once
#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/steady_timer.hpp>
#include <chrono>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "ssh_pipe.hpp"

namespace hostproxy {

// The HTTP transport of one target: connections are `ssh -W` pipes to the
// remote daemon, kept idle for reuse (at most 4, closed after 60 s idle).
class sshTransport {
 public:
  struct Options {
    std::size_t maxIdle = 4;
    std::chrono::milliseconds idleTimeout = std::chrono::seconds(60);
    std::chrono::milliseconds responseHeaderTimeout = std::chrono::seconds(25);
  };

  sshTransport(asio::any_io_executor ex, std::function<std::shared_ptr<sshPipeConn>()> dial, Options options);
  ~sshTransport();

  // An idle connection, or a new one (throws what dial throws).
  std::shared_ptr<sshPipeConn> get(bool& reused);
  // Back to the idle pool, or closed when the pool is full.
  void put(std::shared_ptr<sshPipeConn> conn);
  void closeIdle();
  const Options& options() const { return options_; }

 private:
  struct Idle {
    std::shared_ptr<sshPipeConn> conn;
    std::shared_ptr<asio::steady_timer> timer;
  };
  asio::any_io_executor ex_;
  std::function<std::shared_ptr<sshPipeConn>()> dial_;
  Options options_;
  std::deque<Idle> idle_;
};

// One remote host as the bridge reaches it through ssh.
struct hostBridge {
  hostBridge(asio::any_io_executor ex, std::string name, std::string controlDir, std::string gateway,
             sshTransport::Options transportOptions);

  const std::string name;
  const std::string controlDir;
  const std::string gateway;
  sshTransport transport;

  std::string getLastError();
  void setLastError(std::string line);

  // `ssh -W gateway`, its last error line recorded when it exits.
  std::shared_ptr<sshPipeConn> dialSSH(asio::any_io_executor ex);

 private:
  std::mutex mu;
  std::string lastError;
};

// True when `path` itself (no symlink followed) is a folder with mode 0700
// owned by this process's real user.
bool ownedPrivateDir(const std::string& path);

// Picks the control folder: the given one, or $TMPDIR and /tmp with
// "zorvi-ssh-<uid>"; empty when none is usable.
std::string chooseControlDir(const std::string& given);

// Every remote target used since start, each with its ssh state.
class hostRegistry {
 public:
  hostRegistry(asio::any_io_executor ex, const std::string& controlDir,
               sshTransport::Options transportOptions = {});

  // The target's bridge, made on first use; nullptr for an invalid target.
  hostBridge* bridge(const std::string& target);
  std::vector<hostBridge*> list();
  const std::string& controlDir() const { return controlDir_; }
  asio::any_io_executor executor() const { return ex_; }
  std::string forwardsFilePath() const;

  // "-O exit" for each host bridge with a control folder, then the forwards
  // file removed; the whole run ends by `deadline`.
  asio::awaitable<void> close(std::chrono::steady_clock::time_point deadline);
  // Drops idle connections (their children are killed); for process end.
  void closeIdle();

 private:
  asio::any_io_executor ex_;
  std::string controlDir_;
  sshTransport::Options transportOptions_;
  std::mutex mu_;
  std::map<std::string, std::unique_ptr<hostBridge>> bridges_;
};

}  // namespace hostproxy
