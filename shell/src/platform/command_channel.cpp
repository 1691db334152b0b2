#include "platform/command_channel.hpp"

#include <webkit2/webkit2.h>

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
  static const std::string script = R"JS((() => {
  const handlers = window.webkit && window.webkit.messageHandlers;
  const handler = handlers && handlers.zorviInvoke;
  if (!handler || window !== window.top) return;
  // Native answers are {v: JSON value} or {b: base64 bytes}: the reply
  // channel itself carries only JSON.
  const unwrap = (answer) => {
    if (answer && typeof answer.b === 'string') {
      const text = atob(answer.b);
      const bytes = new Uint8Array(text.length);
      for (let i = 0; i < text.length; i++) bytes[i] = text.charCodeAt(i);
      return bytes.buffer;
    }
    return answer ? answer.v : null;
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
    const message = JSON.stringify({ cmd: String(call.cmd), args: String(call.args), url: String(location.href) });
    handler.postMessage(message).then(
      (answer) => reply({ ok: true, value: unwrap(answer) }),
      (err) => reply({ ok: false, error: err && err.message !== undefined ? String(err.message) : String(err) }));
  }, true);
})();)JS";
  return script;
}

std::string not_allowed_message(const std::string& command) {
  return "Command " + command + " not allowed by ACL";
}

struct Responder::State {
  WebKitScriptMessageReply* reply = nullptr;
  JSCContext* context = nullptr;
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

Responder::Responder(WebKitScriptMessageReply* reply, JSCContext* context) : state_(std::make_shared<State>()) {
  state_->reply = webkit_script_message_reply_ref(reply);
  state_->context = JSC_CONTEXT(g_object_ref(context));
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

void Responder::resolve_bytes(std::vector<std::uint8_t> bytes) {
  if (!state_ || state_->answered.exchange(true)) return;
  if (state_->sink) return state_->sink(Answer{Answer::Kind::bytes, nullptr, std::move(bytes), {}});
  post_to_main([st = state_, bytes = std::move(bytes)] {
    GCharPtr encoded(g_base64_encode(bytes.data(), bytes.size()));
    std::string text = std::string("{\"b\":\"") + encoded.get() + "\"}";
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
