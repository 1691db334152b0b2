// The real shell, plus fake children for the exit tests: the commands in
// ZORVI_TESTHOST_DAEMON and ZORVI_TESTHOST_BRIDGE (run by /bin/sh) are
// started after setup and recorded as the daemon and bridge children, as the
// boot would record real ones. Update feed, key and limits, and the
// watchdog's limits, come from test_settings.hpp.
#include <cstdlib>

#include "main/run.hpp"
#include "test_settings.hpp"

namespace {

void own(const char* variable, zorvi::shell::Guarded<std::optional<zorvi::common::ChildProcess>>& field) {
  const char* command = std::getenv(variable);
  if (!command || !*command) return;
  zorvi::common::SpawnOptions options;
  options.argv = {"/bin/sh", "-c", command};
  field.set(zorvi::common::ChildProcess::spawn(options));
}

}  // namespace

int main() {
  zorvi::shell::RunHooks hooks;
  hooks.updater = zorvi::shell::testing::apply_test_update_settings;
  zorvi::shell::testing::apply_test_watchdog_limits(hooks.watchdog);
  hooks.after_setup = [](zorvi::shell::ShellState& state) {
    own("ZORVI_TESTHOST_DAEMON", state.daemon_child);
    own("ZORVI_TESTHOST_BRIDGE", state.bridge_child);
  };
  return zorvi::shell::run(hooks);
}
