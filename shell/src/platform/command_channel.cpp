/*
 * Carries a command's outcome back to the page that asked, from whatever thread produced it. The
 * first answer to flip the shared flag wins; it goes straight to a sink if there is one, and
 * otherwise is posted to the main thread, where the WebKit reply is completed. Posted work shares
 * ownership of the state, so the reply and context outlive the Responder. Bytes are answered with
 * a small handle that names a registered source.
 */
#include "platform/command_channel.hpp"

#include <webkit2/webkit2.h>

#include <algorithm>
#include <atomic>
#include <cstring>

#include "platform/gobject_ptr.hpp"
#include "platform/main_thread.hpp"

namespace zorvi::shell::platform {

// Page-side API in the page's own world: calls travel by window.postMessage
// to the relay, replies come back the same way and are accepted only when
// posted by this same window.
const std::string& page_api_script() {
  static const std::string script(platform_script("page_api.js"));
  return script;
}

// Relay in an isolated world of the top frame only: the page cannot reach the
// message handler or change what `location` says here.
const std::string& relay_script() {
  // The script file is a function expression, called here with the size limit and the refusal
  // text. Dumping the text as JSON gives a quoted and escaped JavaScript literal.
  static const std::string script = std::string(platform_script("command_relay.js")) + "(" +
                                    std::to_string(kMaxCommandArgsBytes) + ", " +
                                    nlohmann::json(kCommandTooLarge).dump() + ");";
  return script;
}

std::string not_allowed_message(const std::string& command) {
  return "Command " + command + " not allowed by ACL";
}

struct Responder::State {
  WebKitScriptMessageReply* reply = nullptr;
  JSCContext* context = nullptr;
  ByteSourceRegistry sources;
  std::function<void(Answer)> sink;
  std::atomic<bool> answered{false};

  // The last reference may be dropped on a worker thread, but the WebKit objects have to be
  // released on the main one. The pointers are copied first because the state is gone when posted
  // work runs. A state made for a sink has neither pointer.
  ~State() {
    auto* r = reply;
    auto* c = context;
    if (!r && !c) return;
    auto release = [r, c] {
      if (r) webkit_script_message_reply_unref(r);
      if (c) g_object_unref(c);
    };
    if (on_main_thread()) release();
    else post_to_main(release);
  }
};

Responder::Responder(WebKitScriptMessageReply* reply, JSCContext* context, ByteSourceRegistry sources)
    : state_(std::make_shared<State>()) {
  state_->reply = webkit_script_message_reply_ref(reply);
  state_->context = JSC_CONTEXT(g_object_ref(context));
  state_->sources = std::move(sources);
}

Responder::Responder(std::function<void(Answer)> sink) : state_(std::make_shared<State>()) {
  state_->sink = std::move(sink);
}

Responder::~Responder() {
  // The state is null once moved from, so only the final owner rejects.
  if (state_ && !state_->answered.load()) reject("command produced no answer");
}

void Responder::resolve(const nlohmann::json& value) {
  // The atomic exchange lets exactly one of several racing threads through.
  if (!state_ || state_->answered.exchange(true)) return;
  if (state_->sink) return state_->sink(Answer{Answer::Kind::value, value, {}, {}});
  // The wrapper keeps plain values apart from byte handles: a value that itself has members "s"
  // and "n" still arrives under "v". Invalid UTF-8 is replaced while encoding, where the default
  // would throw.
  nlohmann::json wrapped = {{"v", value}};
  post_to_main([st = state_, text = wrapped.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace)] {
    GObjectPtr<JSCValue> v(jsc_value_new_from_json(st->context, text.c_str()));
    webkit_script_message_reply_return_value(st->reply, v.get());
  });
}

namespace {

class MemorySource : public ByteSource {
 public:
  explicit MemorySource(std::vector<std::uint8_t> bytes) : bytes_(std::move(bytes)) {}
  std::uint64_t size() const override { return bytes_.size(); }
  std::vector<std::uint8_t> read(std::uint64_t offset, std::size_t length) override {
    if (offset >= bytes_.size()) return {};
    // Clamps the piece to what is left. With 10 bytes, offset 8 and length 4, the end is 8 +
    // min(4, 2) = 10. The check above keeps the subtraction from wrapping.
    const auto end = offset + std::min<std::uint64_t>(length, bytes_.size() - offset);
    return {bytes_.begin() + static_cast<std::ptrdiff_t>(offset), bytes_.begin() + static_cast<std::ptrdiff_t>(end)};
  }

 private:
  // Never changes after construction, so reads from worker threads need no lock.
  const std::vector<std::uint8_t> bytes_;
};

}  // namespace

void Responder::resolve_bytes(std::vector<std::uint8_t> bytes) {
  resolve_source(std::make_shared<MemorySource>(std::move(bytes)));
}

void Responder::resolve_source(std::shared_ptr<ByteSource> source) {
  if (!state_ || state_->answered.exchange(true)) return;
  if (state_->sink) {
    try {
      // A sink gets the bytes whole, and still_valid() is asked after the read, so a source can
      // void its answer here too.
      auto bytes = source->read(0, static_cast<std::size_t>(source->size()));
      if (auto error = source->still_valid()) return state_->sink(Answer{Answer::Kind::error, nullptr, {}, *error});
      return state_->sink(Answer{Answer::Kind::bytes, nullptr, std::move(bytes), {}});
    } catch (const std::exception& e) {
      return state_->sink(Answer{Answer::Kind::error, nullptr, {}, e.what()});
    }
  }
  post_to_main([st = state_, source = std::move(source)] {
    // The answered flag is already set, so reject() would do nothing at this point; the error has
    // to go to the reply directly.
    if (!st->sources) {
      webkit_script_message_reply_return_error_message(st->reply, "bytes cannot be answered here");
      return;
    }
    // "s" is the registry's name for the source and "n" its full size in bytes, which tells the
    // receiver how much there is to pull.
    const nlohmann::json handle = {{"s", st->sources(source)}, {"n", source->size()}};
    GObjectPtr<JSCValue> v(jsc_value_new_from_json(st->context, handle.dump().c_str()));
    webkit_script_message_reply_return_value(st->reply, v.get());
  });
}

void Responder::resolve_encoded_json(std::string json_text) {
  if (!state_ || state_->answered.exchange(true)) return;
  // The text goes out unchanged, without the "v" wrapper, so it must already be complete JSON in
  // the form the receiver expects.
  post_to_main([st = state_, text = std::move(json_text)] {
    GObjectPtr<JSCValue> v(jsc_value_new_from_json(st->context, text.c_str()));
    webkit_script_message_reply_return_value(st->reply, v.get());
  });
}

void Responder::reject(std::string message) {
  if (!state_ || state_->answered.exchange(true)) return;
  if (state_->sink) return state_->sink(Answer{Answer::Kind::error, nullptr, {}, std::move(message)});
  post_to_main([st = state_, message = std::move(message)] {
    webkit_script_message_reply_return_error_message(st->reply, message.c_str());
  });
}

}  // namespace zorvi::shell::platform
