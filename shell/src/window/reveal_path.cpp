/*
 * Resolves the path a page sends to an absolute one free of symbolic links, has the revealer show
 * it, and answers from the revealer's callback.
 */
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "commands/command_bodies.hpp"
#include "platform/opener.hpp"

namespace zorvi::shell::commands {

// Shows the item in its folder; the item itself is never opened or run.
void reveal_path(CommandCall& call) {
  const auto path = Arguments(call).text("path");
  if (!call.caller_trusted()) return call.reply.reject("Untrusted reveal request");
  // realpath stops at the first NUL and would resolve a shorter path than the one given.
  if (path.find('\0') != std::string::npos) return call.reply.reject("path contains a NUL byte");
  std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(path.c_str(), nullptr), &std::free);
  if (!resolved) return call.reply.reject(std::string(std::strerror(errno)) + " (" + path + ")");
  // Shared ownership keeps the reply alive for as long as the callback holds it, even after this
  // function returns.
  auto reply = std::make_shared<platform::Responder>(std::move(call.reply));
  call.state->revealer->reveal(resolved.get(), [reply](std::optional<std::string> error) {
    if (error) reply->reject(*error);
    else reply->resolve(nullptr);
  });
}

}  // namespace zorvi::shell::commands
