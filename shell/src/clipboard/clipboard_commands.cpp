/*
 * Answers two page commands about copied files. Each refuses callers that fail the check, starts a
 * clipboard request and passes the later answer to the reply, as an error text or as the result.
 */
#include "clipboard/clipboard_files.hpp"

#include <memory>

#include "commands/command_bodies.hpp"

namespace zorvi::shell::commands {
namespace {

// The reply outlives the call: the clipboard answers later.
std::shared_ptr<platform::Responder> keep(CommandCall& call) {
  // std::function needs a callable it can copy, so the copies share one responder. The call's own
  // reply is moved from afterwards and must not be used again.
  return std::make_shared<platform::Responder>(std::move(call.reply));
}

}  // namespace

void clipboard_files(CommandCall& call) {
  if (!call.caller_trusted()) return call.reply.reject("Untrusted clipboard request");
  // The shell:: prefix is needed: unqualified, the name would find this command itself.
  shell::clipboard_files([reply = keep(call)](ListingAnswer answer) {
    if (auto* failure = std::get_if<CommandFailure>(&answer)) reply->reject(failure->text);
    else reply->resolve(std::get<nlohmann::json>(answer));
  });
}

void clipboard_file(CommandCall& call) {
  Arguments args(call);
  const std::int64_t change_count = args.integer("changeCount");
  const std::uint64_t index = args.unsigned_integer("index");
  if (!call.caller_trusted()) return call.reply.reject("Untrusted clipboard request");
  shell::clipboard_file(call.state->runtime, change_count, index, [reply = keep(call)](BytesAnswer answer) {
    if (auto* failure = std::get_if<CommandFailure>(&answer)) reply->reject(failure->text);
    else if (auto* source = std::get_if<std::shared_ptr<platform::ByteSource>>(&answer)) reply->resolve_source(*source);
    else reply->resolve_bytes(std::move(std::get<std::vector<std::uint8_t>>(answer)));
  });
}

}  // namespace zorvi::shell::commands
