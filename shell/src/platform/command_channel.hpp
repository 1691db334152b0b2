#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

typedef struct _WebKitScriptMessageReply WebKitScriptMessageReply;
typedef struct _JSCContext JSCContext;

namespace zorvi::shell::platform {

class Window;

// The text of a page file of this folder (.js, .html), packed at build time; empty for
// another name.
std::string_view platform_script(std::string_view file);

// One page command. `caller_url` is the location of the frame that made the
// call, read by the relay in its own isolated world, so the page cannot
// forge it; only the top frame has a relay.
struct Invocation {
  std::string command;
  nlohmann::json args;  // always an object
  std::string caller_url;
  Window* window = nullptr;
};

// Bytes answered in pieces: the relay pulls them one at a time, so neither
// process ever holds an encoded copy of the whole, and no piece is encoded
// on the main thread.
class ByteSource {
 public:
  virtual ~ByteSource() = default;
  virtual std::uint64_t size() const = 0;
  // Up to `length` bytes at `offset`, from a worker thread; throws
  // std::runtime_error with the text to answer.
  virtual std::vector<std::uint8_t> read(std::uint64_t offset, std::size_t length) = 0;
  // On the main thread before the last piece goes out: an error text voids
  // the whole answer.
  virtual std::optional<std::string> still_valid() { return std::nullopt; }
};

// Size of one pulled piece.
inline constexpr std::size_t kBytePieceSize = std::size_t{4} << 20;

// Keeps the byte sources of a page's answers until the relay has pulled
// them (main thread only).
using ByteSourceRegistry = std::function<std::string(std::shared_ptr<ByteSource>)>;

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

  Responder(WebKitScriptMessageReply* reply, JSCContext* context,
            ByteSourceRegistry sources = {});  // takes refs
  // Hands the answer to `sink` on the answering thread (tests, in-process callers).
  explicit Responder(std::function<void(Answer)> sink);
  Responder(Responder&&) noexcept = default;
  Responder& operator=(Responder&&) noexcept = default;
  ~Responder();

  void resolve(const nlohmann::json& value);
  void resolve_bytes(std::vector<std::uint8_t> bytes);
  // Bytes the page receives whole, pulled in pieces.
  void resolve_source(std::shared_ptr<ByteSource> source);
  void reject(std::string message);
  // Answers with a JSON text made elsewhere (a pulled piece, encoded off the
  // main thread).
  void resolve_encoded_json(std::string json_text);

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

// Arguments of one call, as JSON text, are at most this long (bytes; the
// relay counts UTF-16 units, fewer): an imported font's 28 MiB with room for
// its escaping. Smaller limits per command come from the window's owner.
inline constexpr std::size_t kMaxCommandArgsBytes = std::size_t{64} << 20;
inline constexpr const char* kCommandTooLarge = "command message too large";

// Text of a refusal by the gate.
std::string not_allowed_message(const std::string& command);

}  // namespace zorvi::shell::platform
