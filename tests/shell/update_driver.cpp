// Runs the update flow outside the window, step by step, against the test
// settings (test_settings.hpp). Usage: zorvi-update-driver DATA STEP...
// with steps "background", "restart", "untrusted-restart" and
// "restart-during-background" (a restart asked for while the background run
// downloads). Each step prints one JSON line; a restart executes the new
// program as the shell does.
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <thread>

#include "test_settings.hpp"
#include "update/restart.hpp"
#include "update/update_flow.hpp"

namespace {

bool log_has(const std::filesystem::path& log, const std::string& text) {
  std::ifstream in(log);
  std::stringstream all;
  all << in.rdbuf();
  return all.str().find(text) != std::string::npos;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace zorvi::shell;
  if (argc < 3) {
    std::cerr << "usage: zorvi-update-driver DATA STEP...\n";
    return 2;
  }
  const std::filesystem::path data = argv[1];
  auto settings = update::build_updater_settings(data);
  zorvi::shell::testing::apply_test_update_settings(settings);
  ShellState state(data.parent_path(), data / "shell.log");

  for (int i = 2; i < argc; ++i) {
    const std::string step = argv[i];
    nlohmann::json line = {{"step", step}};
    if (step == "background") {
      background_update(state, settings);
      auto staged = state.staged_update.lock();
      line["staged"] = *staged ? nlohmann::json(**staged) : nullptr;
    } else if (step == "restart" || step == "untrusted-restart" || step == "restart-during-background") {
      std::thread background;
      if (step == "restart-during-background") {
        background = std::thread([&] { background_update(state, settings); });
        for (int tries = 0; tries < 3000 && !log_has(state.log_path, "downloading"); ++tries)
          std::this_thread::sleep_for(std::chrono::milliseconds(10));
      }
      std::optional<std::filesystem::path> program;
      const auto answer = restart_to_update(step != "untrusted-restart", state, settings,
                                            [&](const std::filesystem::path& p) { program = p; });
      if (background.joinable()) background.join();
      line["answer"] = answer ? nlohmann::json(*answer) : nullptr;
      std::cout << line.dump() << std::endl;
      if (program) {
        std::cerr << "cannot execute " << program->string() << ": " << exec_program(*program) << "\n";
        return 1;
      }
      continue;
    } else {
      std::cerr << "unknown step " << step << "\n";
      return 2;
    }
    std::cout << line.dump() << std::endl;
  }
  return 0;
}
