#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

typedef struct _WebKitScriptMessageReply WebKitScriptMessageReply;
typedef struct _JSCContext JSCContext;

namespace zorvi::platform {

class Window;

// One page command. `caller_url` is the location of the frame that made the
// call, read by the relay in its own isolated world, so the page cannot
// forge it; only the top frame has a relay.
struct Invocation {
  std::string command;
  nlohmann::json args;  // always an object
  std::string caller_url;
  Window* window = nullptr;
};

// Answers one call exactly once (later answers are ignored). Usable from any
// thread: the answer is delivered on the main thread. A responder dropped
// without an answer rejects the call, so a page never waits forever.
class Responder {
 public:
  // What a call was answered with, for answers that go elsewhere than a page.
  struct Answer {
    enum class Kind { value, bytes, error } kind = Kind::value;
    nlohmann::json value;
    std::vector<std::uint8_t> bytes;
    std::string error;
  };

  Responder(WebKitScriptMessageReply* reply, JSCContext* context);  // takes refs
  // Hands the answer to `sink` on the answering thread (tests, in-process callers).
  explicit Responder(std::function<void(Answer)> sink);
  Responder(Responder&&) noexcept = default;
  Responder& operator=(Responder&&) noexcept = default;
  ~Responder();

  void resolve(const nlohmann::json& value);
  void resolve_bytes(std::vector<std::uint8_t> bytes);
  void reject(std::string message);

 private:
  struct State;
  std::shared_ptr<State> state_;
};

// Returns true when it took the command (and will answer it).
using CommandHandler = std::function<bool(Invocation&, Responder&)>;
// Decides whether a window (by label) may call a command from a page URL.
using CommandGate = std::function<bool(const std::string& command, const std::string& window_label,
                                       const std::string& caller_url)>;

// Scripts that make the channel: the page-side API (main world, top frame)
// and the relay (isolated world, top frame).
const std::string& page_api_script();
const std::string& relay_script();
inline constexpr const char* kRelayWorld = "zorvi-relay";
inline constexpr const char* kMessageHandler = "zorviInvoke";

// Text of a refusal by the gate.
std::string not_allowed_message(const std::string& command);

}  // namespace zorvi::platform
