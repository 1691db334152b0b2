/*
 * Keeps one bridge per ssh target and, inside it, a pool of idle ssh pipes to that host. Bridges
 * are made on first use and not erased, so the raw pointers handed out last as long as the
 * registry. Pipes leave the pool through get and come back through put, which starts an idle
 * timer. All bridges share the control folder chosen at construction; an empty name means none was
 * usable. Locks guard the bridge map and each last error, but not the idle pool.
 */
#include "host_registry.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "ssh_command.hpp"
#include "ssh_target.hpp"

namespace hostproxy {

sshTransport::sshTransport(asio::any_io_executor ex, std::function<std::shared_ptr<sshPipeConn>()> dial,
                           Options options)
    : ex_(std::move(ex)), dial_(std::move(dial)), options_(options) {}

sshTransport::~sshTransport() { closeIdle(); }

std::shared_ptr<sshPipeConn> sshTransport::get(bool& reused) {
  // Takes the newest pipe first and closes dead ones on the way, dialling only when the pool runs
  // dry.
  while (!idle_.empty()) {
    Idle entry = std::move(idle_.back());
    idle_.pop_back();
    // An idle timer left running would close the pipe under its new user.
    entry.timer->cancel();
    if (!entry.conn->closed() && entry.conn->childRunning()) {
      reused = true;
      return entry.conn;
    }
    entry.conn->Close();
  }
  reused = false;
  return dial_();
}

void sshTransport::put(std::shared_ptr<sshPipeConn> conn) {
  if (conn->closed() || !conn->childRunning() || idle_.size() >= options_.maxIdle) {
    conn->Close();
    return;
  }
  auto timer = std::make_shared<asio::steady_timer>(ex_, options_.idleTimeout);
  // The handler holds a weak reference, so a waiting timer does not itself keep a dropped pipe
  // alive.
  std::weak_ptr<sshPipeConn> weak = conn;
  timer->async_wait([this, weak](boost::system::error_code ec) {
    // Cancelling the timer also runs this handler, with an error; it must then leave the pool
    // alone.
    if (ec) return;
    auto c = weak.lock();
    if (!c) return;
    std::erase_if(idle_, [&](const Idle& i) { return i.conn == c; });
    c->Close();
  });
  idle_.push_back(Idle{std::move(conn), std::move(timer)});
}

void sshTransport::closeIdle() {
  for (auto& i : idle_) {
    i.timer->cancel();
    i.conn->Close();
  }
  idle_.clear();
}

hostBridge::hostBridge(asio::any_io_executor ex, std::string name_, std::string controlDir_, std::string gateway_,
                       sshTransport::Options transportOptions)
    : name(std::move(name_)),
      controlDir(std::move(controlDir_)),
      gateway(std::move(gateway_)),
      transport(ex, [this, ex] { return dialSSH(ex); }, transportOptions) {}

std::string hostBridge::getLastError() {
  std::lock_guard lock(mu);
  return lastError;
}

void hostBridge::setLastError(std::string line) {
  std::lock_guard lock(mu);
  lastError = std::move(line);
}

std::shared_ptr<sshPipeConn> hostBridge::dialSSH(asio::any_io_executor ex) {
  return startSSHPipe(ex, sshArgs(name, controlDir, {"-W", gateway}), [this](std::string last) {
    // An ssh that ends without a message leaves the earlier error in place.
    if (!last.empty()) setLastError(std::move(last));
  });
}

bool ownedPrivateDir(const std::string& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return false;
  // The mask takes in the setuid, setgid and sticky bits, so 01700 is refused as well as 0755.
  return S_ISDIR(st.st_mode) && (st.st_mode & 07777) == 0700 && st.st_uid == ::getuid();
}

namespace {

// mkdir -p with mode 0700 for every folder it makes; existing ones stay as they are.
void makeDirs0700(const std::string& dir) {
  // For "/tmp/a/b" this tries "/tmp", "/tmp/a" and "/tmp/a/b". Results of mkdir are ignored, since
  // ownedPrivateDir checks the last folder afterwards.
  for (size_t pos = 1; pos <= dir.size(); ++pos) {
    if (pos == dir.size() || dir[pos] == '/') ::mkdir(dir.substr(0, pos).c_str(), 0700);
  }
}

}  // namespace

std::string chooseControlDir(const std::string& given) {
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
  for (const auto& dir : candidates) {
    // ssh appends "%C" (40 hex characters and a "/") and, while it sets up a
    // master, a random 17-byte suffix: all must fit in a 108-byte socket path.
    if (dir.size() + 41 + 17 >= 108) continue;
    // Only names of up to 49 bytes get here: 49 + 41 + 17 is 107.
    makeDirs0700(dir);
    if (ownedPrivateDir(dir)) return dir;
  }
  return {};
}

hostRegistry::hostRegistry(asio::any_io_executor ex, const std::string& controlDir,
                           sshTransport::Options transportOptions)
    : ex_(std::move(ex)), controlDir_(chooseControlDir(controlDir)), transportOptions_(transportOptions) {}

hostBridge* hostRegistry::bridge(const std::string& target) {
  // Parsing comes before the map, so a bad target leaves no empty entry behind.
  auto parsed = parseSSHTarget(target);
  if (!parsed) return nullptr;
  std::lock_guard lock(mu_);
  auto& slot = bridges_[target];
  if (!slot) slot = std::make_unique<hostBridge>(ex_, target, controlDir_, parsed->gateway, transportOptions_);
  return slot.get();
}

std::vector<hostBridge*> hostRegistry::list() {
  std::lock_guard lock(mu_);
  std::vector<hostBridge*> out;
  for (auto& [_, b] : bridges_) out.push_back(b.get());
  return out;
}

std::string hostRegistry::forwardsFilePath() const {
  return controlDir_.empty() ? std::string() : (std::filesystem::path(controlDir_) / "forwards.json").string();
}

asio::awaitable<void> hostRegistry::close(std::chrono::steady_clock::time_point deadline) {
  // list() returns a copy, so the mutex is not held while the coroutine waits.
  for (auto* b : list()) {
    if (b->controlDir.empty()) continue;
    // All runs share one deadline; once it has passed, the remaining hosts are left out.
    if (std::chrono::steady_clock::now() >= deadline) break;
    std::vector<std::string> exitArgs = {"-O", "exit"};
    co_await runSSH(deadline, b->name, b->controlDir, exitArgs);
  }
  if (!controlDir_.empty()) {
    std::error_code ec;
    std::filesystem::remove(forwardsFilePath(), ec);
  }
}

void hostRegistry::closeIdle() {
  for (auto* b : list()) b->transport.closeIdle();
}

}  // namespace hostproxy
