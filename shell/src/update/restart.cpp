#include "update/restart.hpp"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>

#include "platform/main_thread.hpp"

namespace zorvi::shell {
namespace {

std::mutex restart_mutex;
std::optional<std::filesystem::path> restart_target;

}  // namespace

void request_restart(platform::Application& app, std::filesystem::path program) {
  {
    std::lock_guard<std::mutex> hold(restart_mutex);
    restart_target = std::move(program);
  }
  platform::post_to_main([&app] { app.request_exit(0); });
}

std::optional<std::filesystem::path> take_restart_program() {
  std::lock_guard<std::mutex> hold(restart_mutex);
  return std::exchange(restart_target, std::nullopt);
}

std::string exec_program(const std::filesystem::path& program) {
  const std::string path = program.string();
  char* const argv[] = {const_cast<char*>(path.c_str()), nullptr};
  ::execv(path.c_str(), argv);
  return std::strerror(errno);
}

}  // namespace zorvi::shell
