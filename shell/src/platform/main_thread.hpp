#pragma once
#include <functional>

namespace zorvi::shell::platform {

// Runs `fn` on the GTK main loop: at once when called there, else queued.
// Safe from any thread; holds no lock while queuing.
void post_to_main(std::function<void()> fn);

// True on the thread that owns the default GLib main context.
bool on_main_thread();

}  // namespace zorvi::shell::platform
