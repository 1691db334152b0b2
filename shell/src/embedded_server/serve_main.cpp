// zorvi-embedded-serve: the embedded web server on its own, serving a folder,
// for integration tests and benchmarks. Prints {"url":"..."} once listening
// and runs until SIGINT or SIGTERM.
#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <map>
#include <system_error>
#include <string>

#include "embedded_server/server.hpp"

namespace {

// Each file mapped read-only for the life of the process, as the shell's
// packed tree is mapped from its program file: large bodies then leave by
// sendfile from the file itself.
std::map<std::string, std::string_view, std::less<>> load_tree(const std::filesystem::path& root) {
  std::map<std::string, std::string_view, std::less<>> files;
  // Without --root the server runs with no assets.
  if (root.empty()) return files;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
    if (!entry.is_regular_file()) continue;
    // Keys are relative to the root, with forward slashes and no leading one: "assets/app.js".
    std::string name = entry.path().lexically_relative(root).generic_string();
    const std::size_t size = entry.file_size();
    // mmap fails on a length of zero. The empty file still gets an entry, so that a lookup finds
    // it rather than reporting it missing.
    if (size == 0) {
      files.emplace(std::move(name), std::string_view{});
      continue;
    }
    int fd = ::open(entry.path().c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) throw std::system_error(errno, std::generic_category(), entry.path().string());
    // The mapping stays valid after its descriptor is closed, so the tree holds no descriptors
    // open however many files it has.
    void* bytes = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
    ::close(fd);
    if (bytes == MAP_FAILED) throw std::system_error(errno, std::generic_category(), entry.path().string());
    files.emplace(std::move(name), std::string_view(static_cast<const char*>(bytes), size));
  }
  return files;
}

int usage() {
  std::cerr << "usage: zorvi-embedded-serve [--root DIR] [--daemon-port N] [--bridge-address IP:PORT]\n"
               "                            [--feed-origin URL] [--override-url URL] [--head-timeout-ms N]\n"
               "                            [--relay-answer-timeout-ms N]\n"
               "the bridge token comes from ZORVI_BRIDGE_TOKEN\n";
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  zorvi::shell::EmbeddedServerConfig config;
  std::string root, bridge_address;
  for (int i = 1; i < argc; ++i) {
    std::string flag = argv[i];
    // Each flag takes a value, so one in last place without a value is a usage error.
    if (i + 1 >= argc) return usage();
    std::string value = argv[++i];
    if (flag == "--root") root = value;
    else if (flag == "--daemon-port") config.daemon.port(static_cast<unsigned short>(std::stoi(value)));
    else if (flag == "--bridge-address") bridge_address = value;
    else if (flag == "--feed-origin") config.feed_origin = value;
    else if (flag == "--override-url") config.override_url = value;
    else if (flag == "--head-timeout-ms") config.head_timeout = std::chrono::milliseconds(std::stol(value));
    else if (flag == "--relay-answer-timeout-ms") config.relay_answer_timeout = std::chrono::milliseconds(std::stol(value));
    else return usage();
  }

  // Static, so the lambda below can use it without a capture and the map outlives the server that
  // calls it.
  static const auto files = load_tree(root);
  config.assets = [](std::string_view path) -> std::optional<std::string_view> {
    // The map's std::less<> compares a view with the string keys directly, so a lookup builds no
    // temporary string.
    auto found = files.find(path);
    if (found == files.end()) return std::nullopt;
    return found->second;
  };
  if (!bridge_address.empty()) {
    // getenv returns null for an unset variable, which becomes an empty token below.
    const char* token = std::getenv("ZORVI_BRIDGE_TOKEN");
    zorvi::shell::BridgeEndpoint endpoint{bridge_address, token ? token : ""};
    // Captured by value, since `endpoint` ends with this block while the server calls the function
    // later.
    config.bridge_endpoint = [endpoint] { return std::optional(endpoint); };
  }

  // Both signals must be blocked before start creates threads. A thread that left them unblocked
  // could take SIGINT with its default action, ending the process before sigwait below sees it.
  sigset_t stop_signals;
  sigemptyset(&stop_signals);
  sigaddset(&stop_signals, SIGINT);
  sigaddset(&stop_signals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);  // inherited by the server's threads

  auto started = zorvi::shell::EmbeddedServer::start(std::move(config));
  // A failed start returns no server and the reason in `error`; the exit status is 1, against 2
  // for wrong usage.
  if (!started.server) {
    std::cerr << started.error << "\n";
    return 1;
  }
  // std::endl flushes, which matters when the output is a pipe: a program waiting for the address
  // would otherwise not see the line while the server runs.
  std::cout << "{\"url\":\"" << started.server->url() << "\",\"previews\":\"" << started.server->previews_url()
            << "\"}" << std::endl;
  int signal_number = 0;
  sigwait(&stop_signals, &signal_number);
  // Joins the server's threads before main returns, so none of them can still be reading `files`
  // when static objects are destroyed.
  started.server->stop();
  return 0;
}
