#include "platform/command_channel.hpp"

#include <webkit2/webkit2.h>

#include <algorithm>
#include <atomic>
#include <cstring>

#include "platform/gobject_ptr.hpp"
#include "platform/main_thread.hpp"

namespace zorvi::platform {

// Page-side API in the page's own world: calls travel by window.postMessage
// to the relay, replies come back the same way and are accepted only when
// posted by this same window.
const std::string& page_api_script() {
  static const std::string script = R"JS((() => {
  if (window.__ZORVI__) return;
  const pending = new Map();
  const listeners = new Map();
  let nextCall = 1;
  let nextListener = 1;
  window.addEventListener('message', (ev) => {
    if (ev.source !== window) return;
    const data = ev.data;
    if (!data || typeof data !== 'object' || !data.__zorviReply) return;
    ev.stopImmediatePropagation();
    const reply = data.__zorviReply;
    const call = pending.get(reply.id);
    if (!call) return;
    pending.delete(reply.id);
    if (reply.ok) call.resolve(reply.value === undefined ? null : reply.value);
    else call.reject(reply.error);
  }, true);
  const invoke = (cmd, args) => new Promise((resolve, reject) => {
    const id = nextCall++;
    let text;
    try { text = JSON.stringify(args === undefined || args === null ? {} : args); }
    catch (e) { reject(String(e)); return; }
    pending.set(id, { resolve, reject });
    window.postMessage({ __zorviCall: { id, cmd: String(cmd), args: text } }, '*');
  });
  const unlisten = (event, id) => {
    listeners.delete(id);
    return invoke('plugin:event|unlisten', { event: String(event), handler: id });
  };
  const listen = (event, handler) => {
    const id = nextListener++;
    listeners.set(id, { event: String(event), handler });
    return invoke('plugin:event|listen', { event: String(event), handler: id }).then(
      () => () => unlisten(event, id),
      (e) => { listeners.delete(id); throw e; });
  };
  const dispatch = (ids, event, payload) => {
    for (const id of ids) {
      const l = listeners.get(id);
      if (!l || l.event !== event) continue;
      try { l.handler({ event, id, payload }); } catch (e) { console.error(e); }
    }
  };
  Object.defineProperty(window, '__ZORVI__', {
    value: Object.freeze({ core: Object.freeze({ invoke }),
                           event: Object.freeze({ listen, unlisten, __dispatch: dispatch }) }),
    enumerable: false, configurable: false, writable: false });
})();)JS";
  return script;
}

// Relay in an isolated world of the top frame only: the page cannot reach the
// message handler or change what `location` says here.
const std::string& relay_script() {
  static const std::string script = [] {
    std::string text = R"JS((() => {
  const handlers = window.webkit && window.webkit.messageHandlers;
  const handler = handlers && handlers.zorviInvoke;
  if (!handler || window !== window.top) return;
  const MAX_ARGS = @MAX_ARGS@;
  const TOO_LARGE = '@TOO_LARGE@';
  // Native answers are {v: JSON value}, or {s: source, n: size} for bytes
  // that are pulled in base64 pieces: the reply channel carries only JSON.
  const decode = (text) => {
    const raw = atob(text);
    const bytes = new Uint8Array(raw.length);
    for (let i = 0; i < raw.length; i++) bytes[i] = raw.charCodeAt(i);
    return bytes;
  };
  const unwrap = async (answer) => {
    if (!answer || typeof answer.s !== 'string') return answer ? answer.v : null;
    const whole = new Uint8Array(answer.n);
    let offset = 0;
    do {
      const piece = decode((await handler.postMessage({ pull: answer.s, offset })).b);
      if (piece.length === 0 && offset < answer.n) throw new Error('the answer ended early');
      whole.set(piece, offset);
      offset += piece.length;
    } while (offset < answer.n);
    return whole.buffer;
  };
  window.addEventListener('message', (ev) => {
    if (ev.source !== window) return;
    const data = ev.data;
    if (!data || typeof data !== 'object' || !data.__zorviCall) return;
    ev.stopImmediatePropagation();
    const call = data.__zorviCall;
    const id = call.id;
    const reply = (r) => {
      r.id = id;
      window.postMessage({ __zorviReply: r }, '*', r.value instanceof ArrayBuffer ? [r.value] : []);
    };
    const cmd = String(call.cmd);
    const url = String(location.href);
    const args = String(call.args);
    // Refused here, before the bytes cross to the shell's process.
    if (args.length > MAX_ARGS || cmd.length > 256 || url.length > 65536) {
      reply({ ok: false, error: TOO_LARGE });
      return;
    }
    // The shell reads the command and the caller before it reads the arguments.
    handler.postMessage({ cmd, url, args }).then(unwrap).then(
      (value) => reply({ ok: true, value }),
      (err) => reply({ ok: false, error: err && err.message !== undefined ? String(err.message) : String(err) }));
  }, true);
})();)JS";
    auto fill = [&text](const std::string& mark, const std::string& value) { text.replace(text.find(mark), mark.size(), value); };
    fill("@MAX_ARGS@", std::to_string(kMaxCommandArgsBytes));
    fill("@TOO_LARGE@", kCommandTooLarge);
    return text;
  }();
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
  if (state_ && !state_->answered.load()) reject("command produced no answer");
}

void Responder::resolve(const nlohmann::json& value) {
  if (!state_ || state_->answered.exchange(true)) return;
  if (state_->sink) return state_->sink(Answer{Answer::Kind::value, value, {}, {}});
  nlohmann::json wrapped = {{"v", value}};
  post_to_main([st = state_, text = wrapped.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace)] {
    JSCValue* v = jsc_value_new_from_json(st->context, text.c_str());
    webkit_script_message_reply_return_value(st->reply, v);
    g_object_unref(v);
  });
}

namespace {

class MemorySource : public ByteSource {
 public:
  explicit MemorySource(std::vector<std::uint8_t> bytes) : bytes_(std::move(bytes)) {}
  std::uint64_t size() const override { return bytes_.size(); }
  std::vector<std::uint8_t> read(std::uint64_t offset, std::size_t length) override {
    if (offset >= bytes_.size()) return {};
    const auto end = offset + std::min<std::uint64_t>(length, bytes_.size() - offset);
    return {bytes_.begin() + static_cast<std::ptrdiff_t>(offset), bytes_.begin() + static_cast<std::ptrdiff_t>(end)};
  }

 private:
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
      auto bytes = source->read(0, static_cast<std::size_t>(source->size()));
      if (auto error = source->still_valid()) return state_->sink(Answer{Answer::Kind::error, nullptr, {}, *error});
      return state_->sink(Answer{Answer::Kind::bytes, nullptr, std::move(bytes), {}});
    } catch (const std::exception& e) {
      return state_->sink(Answer{Answer::Kind::error, nullptr, {}, e.what()});
    }
  }
  post_to_main([st = state_, source = std::move(source)] {
    if (!st->sources) {
      webkit_script_message_reply_return_error_message(st->reply, "bytes cannot be answered here");
      return;
    }
    const nlohmann::json handle = {{"s", st->sources(source)}, {"n", source->size()}};
    JSCValue* v = jsc_value_new_from_json(st->context, handle.dump().c_str());
    webkit_script_message_reply_return_value(st->reply, v);
    g_object_unref(v);
  });
}

void Responder::resolve_encoded_json(std::string json_text) {
  if (!state_ || state_->answered.exchange(true)) return;
  post_to_main([st = state_, text = std::move(json_text)] {
    JSCValue* v = jsc_value_new_from_json(st->context, text.c_str());
    webkit_script_message_reply_return_value(st->reply, v);
    g_object_unref(v);
  });
}

void Responder::reject(std::string message) {
  if (!state_ || state_->answered.exchange(true)) return;
  if (state_->sink) return state_->sink(Answer{Answer::Kind::error, nullptr, {}, std::move(message)});
  post_to_main([st = state_, message = std::move(message)] {
    webkit_script_message_reply_return_error_message(st->reply, message.c_str());
  });
}

}  // namespace zorvi::platform
