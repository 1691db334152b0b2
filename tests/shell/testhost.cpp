// The real shell, plus fake children for the exit tests: the commands in
// ZORVI_TESTHOST_DAEMON and ZORVI_TESTHOST_BRIDGE (run by /bin/sh) are
// started after setup and recorded as the daemon and bridge children, as the
// boot would record real ones.
#include <cstdlib>

#include "run.hpp"

namespace {

void own(const char* variable, zorvi::shell::Locked<std::optional<zorvi::ChildProcess>>& field) {
  const char* command = std::getenv(variable);
  if (!command || !*command) return;
  zorvi::SpawnOptions options;
  options.argv = {"/bin/sh", "-c", command};
  if (auto held = field.lock()) **held = zorvi::ChildProcess::spawn(options);
}

}  // namespace

int main() {
  zorvi::shell::RunHooks hooks;
  hooks.after_setup = [](zorvi::shell::ShellState& state) {
    own("ZORVI_TESTHOST_DAEMON", state.daemon_child);
    own("ZORVI_TESTHOST_BRIDGE", state.bridge_child);
  };
  return zorvi::shell::run(hooks);
}
