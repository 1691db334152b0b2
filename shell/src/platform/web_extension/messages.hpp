#pragma once
// Names of the messages between the shell and its web-process extension.
namespace zorvi::shell::platform {

// Shell to every web process, before a navigation to the string URL goes
// on: the top frame must not load it (refuse) or may (allow).
inline constexpr const char* kRefuseTopLoadMessage = "zorvi-refuse-top-load";
inline constexpr const char* kAllowTopLoadMessage = "zorvi-allow-top-load";
// Page to shell: the top frame's load of the string URL was stopped before
// its request left.
inline constexpr const char* kTopLoadRefusedMessage = "zorvi-top-load-refused";
// Where a refused top load is sent instead: port 0 is one WebKit never
// connects to, so the load fails at once.
inline constexpr const char* kRefusedLoadAddress = "http://127.0.0.1:0/zorvi-refused-navigation";

}  // namespace zorvi::shell::platform
