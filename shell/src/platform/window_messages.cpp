// The page's messages to the shell (commands, event listeners, byte answers
// pulled in pieces) and the shell's scripts and events to the page.
#include <algorithm>
#include <random>

#include "platform/gobject_ptr.hpp"
#include "platform/strict_json.hpp"
#include "platform/webview_window.hpp"

namespace zorvi::shell::platform {

// The null world name selects the page's own world, and the null callback discards the result.
void Window::eval(const std::string& script) {
  webkit_web_view_evaluate_javascript(webview_, script.c_str(), static_cast<gssize>(script.size()), nullptr, nullptr,
                                      nullptr, nullptr, nullptr);
}

bool Window::has_listener(const std::string& event) const {
  for (const auto& [name, id] : listeners_)
    if (name == event) return true;
  return false;
}

void Window::emit_when_listening(std::string event, nlohmann::json payload, std::chrono::milliseconds delay,
                                 std::chrono::milliseconds give_up) {
  pending_events_.add(std::move(event), std::move(payload), delay, give_up);
}

// With listeners ("a", 1), ("b", 2) and ("a", 5), emitting "a" dispatches once with the ids [1,5].
// Without a match no script runs at all.
void Window::emit(const std::string& event, const nlohmann::json& payload) {
  nlohmann::json ids = nlohmann::json::array();
  for (const auto& [name, id] : listeners_)
    if (name == event) ids.push_back(id);
  if (ids.empty()) return;
  // The guard makes this a no-op in a page that lacks the __ZORVI__ object. Name and payload go in
  // as JSON text, which quotes them for the script, and invalid UTF-8 in the payload is replaced
  // instead of throwing.
  eval("window.__ZORVI__&&window.__ZORVI__.event.__dispatch(" + ids.dump() + "," + nlohmann::json(event).dump() +
       "," + payload.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + ")");
}

namespace {

// A message that is no object, a missing member and a member of another type all give nothing; an
// empty string is still a value. The property comes back as a new reference, released at the end.
std::optional<std::string> string_member(JSCValue* message, const char* name) {
  if (!jsc_value_is_object(message)) return std::nullopt;
  JSCValue* member = jsc_value_object_get_property(message, name);
  std::optional<std::string> text;
  if (member && jsc_value_is_string(member)) {
    GCharPtr chars(jsc_value_to_string(member));
    if (chars) text = chars.get();
  }
  if (member) g_object_unref(member);
  return text;
}

}  // namespace

// A text member "pull" marks a request for the next piece of an earlier byte answer; anything else
// is a command. The responder gets keep_source() so that a byte answer can be parked under a
// token. TRUE tells WebKit the message is taken, even when the reply follows later.
gboolean Window::on_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                            gpointer data) {
  auto* self = static_cast<Window*>(data);
  Responder responder(reply, jsc_value_get_context(value),
                      [self](std::shared_ptr<ByteSource> source) { return self->keep_source(std::move(source)); });
  if (auto token = string_member(value, "pull")) self->answer_pull(*token, value, responder);
  else self->handle_call(value, responder);
  return TRUE;
}

// The token is four random numbers, each followed by a dash: 7, 12, 3 and 9 would give
// "7-12-3-9-". The source stays in the map until its last piece, an error or a new page.
std::string Window::keep_source(std::shared_ptr<ByteSource> source) {
  std::random_device random;
  std::string token;
  for (int i = 0; i < 4; ++i) token += std::to_string(random()) + "-";
  sources_[token] = std::move(source);
  return token;
}

namespace {

// One piece being read for the relay; the window's token and reply travel along.
struct PieceJob {
  // Shares ownership with sources_, so a page change that clears the map cannot free the source in
  // the middle of a read.
  std::shared_ptr<ByteSource> source;
  std::uint64_t at = 0;
  std::string token;
  std::shared_ptr<Responder> reply;
  std::string text, error;
  bool last = true;
};

// Runs on a worker thread and touches nothing but the job, never the window or the reply.
void read_piece(GTask* task, gpointer, gpointer data, GCancellable*) {
  auto* job = static_cast<PieceJob*>(data);
  try {
    const auto bytes = job->source->read(job->at, kBytePieceSize);
    // A source of 100 bytes read at 64 returns 36, and 64 + 36 reaches the size, so this is the
    // last piece.
    job->last = job->at + bytes.size() >= job->source->size();
    GCharPtr encoded(g_base64_encode(bytes.data(), bytes.size()));
    job->text = std::string("{\"b\":\"") + encoded.get() + "\"}";
  } catch (const std::exception& e) {
    // The exception must not leave a callback that GLib calls, so it travels as text and the main
    // thread rejects with it.
    job->error = e.what();
  }
  // TRUE even after a failed read: the completion takes FALSE to mean that the window is gone.
  g_task_return_boolean(task, TRUE);
}

}  // namespace

// One piece of a byte answer, read and encoded on a GLib worker thread; the
// main thread only hands the finished text over. A window that goes cancels
// its pieces, and then none of them reaches it.
void Window::answer_pull(const std::string& token, JSCValue* message, Responder& responder) {
  const auto found = sources_.find(token);
  GObjectPtr<JSCValue> offset_value(jsc_value_is_object(message) ? jsc_value_object_get_property(message, "offset")
                                                                 : nullptr);
  // A missing or non-numeric offset becomes -1 and is refused below; the negated comparison there
  // refuses NaN as well.
  const double offset =
      offset_value && jsc_value_is_number(offset_value.get()) ? jsc_value_to_double(offset_value.get()) : -1;
  if (found == sources_.end() || !(offset >= 0)) return responder.reject("no such answer");
  // Takes over the reply, which has to outlive this call; the caller's responder is moved from and
  // must not be used afterwards.
  auto* job = new PieceJob{found->second, static_cast<std::uint64_t>(offset), token,
                           std::make_shared<Responder>(std::move(responder)), {}, {}, true};
  // The completion runs on the main thread again. With a cancelled `pulls_` the propagated result
  // is FALSE, and `data` must not be touched then, since the window may already be destroyed.
  GTask* task = g_task_new(nullptr, pulls_.get(), [](GObject*, GAsyncResult* result, gpointer data) {
    GTask* done = G_TASK(result);
    GError* cancelled = nullptr;
    const bool read = g_task_propagate_boolean(done, &cancelled);
    if (cancelled) g_error_free(cancelled);
    if (!read) return;
    auto* self = static_cast<Window*>(data);
    auto* piece = static_cast<PieceJob*>(g_task_get_task_data(done));
    // Once the last piece is read or an error occurs, the token is spent: another pull with it
    // gets "no such answer".
    if (piece->last || !piece->error.empty()) self->sources_.erase(piece->token);
    if (!piece->error.empty()) return piece->reply->reject(piece->error);
    // Asked only after the whole source has been read; a reason given here rejects the final
    // piece, so the answer does not complete.
    if (piece->last)
      if (auto invalid = piece->source->still_valid()) return piece->reply->reject(*invalid);
    piece->reply->resolve_encoded_json(std::move(piece->text));
  }, this);
  // The task owns the job and deletes it together with itself.
  g_task_set_task_data(task, job, [](gpointer data) { delete static_cast<PieceJob*>(data); });
  g_task_run_in_thread(task, read_piece);
  // The running thread holds its own reference, so the task lives on until its completion has run.
  g_object_unref(task);
}


// The command and the caller decide first; the arguments, bounded, are
// read and parsed only for a call the gate lets through.
void Window::handle_call(JSCValue* message, Responder& responder) {
  Invocation call;
  call.window = this;
  auto command = string_member(message, "cmd");
  auto caller = string_member(message, "url");
  if (!command || !caller) return responder.reject("invalid command message");
  call.command = std::move(*command);
  call.caller_url = std::move(*caller);
  // Without a gate every command is refused.
  if (!gate_ || !gate_(call.command, options_.label, call.caller_url))
    return responder.reject(not_allowed_message(call.command));

  auto args_text = string_member(message, "args");
  if (!args_text) return responder.reject("invalid command message");
  // The hook can only lower the limit: a larger answer from it still leaves kMaxCommandArgsBytes
  // in force.
  std::size_t limit = kMaxCommandArgsBytes;
  if (hooks_.command_args_limit) limit = std::min(limit, hooks_.command_args_limit(call.command));
  if (args_text->size() > limit) return responder.reject(kCommandTooLarge);
  try {
    call.args = parse_json_strict(*args_text);
  } catch (const DuplicateMember& e) {
    return responder.reject("invalid args " + (e.top_key.empty() ? std::string() : "`" + e.top_key + "` ") +
                            "for command `" + call.command + "`: " + e.what());
  } catch (const std::exception&) {
    return responder.reject("invalid command message");
  }
  // Frees the raw text before a handler runs, so large arguments are not held twice.
  args_text.reset();
  if (!call.args.is_object())
    return responder.reject("invalid args for command " + call.command + ": expected an object");
  // The built-in commands come first, so the owner's handler never sees them. The first to return
  // true has taken charge of the reply.
  if (handle_event_command(call, responder)) return;
  if (handle_window_command(call, responder)) return;
  if (handler_ && handler_(call, responder)) return;
  responder.reject("Command " + call.command + " not found");
}

// False means the command is not one of these two; true means it was answered, by a rejection too.
bool Window::handle_event_command(Invocation& call, Responder& responder) {
  const bool listen = call.command == "plugin:event|listen";
  if (!listen && call.command != "plugin:event|unlisten") return false;
  const auto& event = call.args.find("event");
  const auto& id = call.args.find("handler");
  if (event == call.args.end() || !event->is_string() || id == call.args.end() || !id->is_number_integer()) {
    responder.reject("invalid args for command " + call.command);
    return true;
  }
  std::pair<std::string, long long> entry{event->get<std::string>(), id->get<long long>()};
  // Removing the pair first keeps it unique: listening twice with the same id leaves one entry and
  // one delivery. Unlistening an unknown pair changes nothing and still succeeds.
  std::erase(listeners_, entry);
  if (listen) listeners_.push_back(entry);
  responder.resolve(nullptr);
  // Comes after the entry is stored, because emit() finds its targets in listeners_, and after the
  // reply to the page.
  if (listen) pending_events_.listening(entry.first);
  return true;
}

// Dragging resolves whether or not a move began, since start_dragging() reports nothing back.
bool Window::handle_window_command(Invocation& call, Responder& responder) {
  if (call.command == "plugin:window|start_dragging") {
    start_dragging();
    responder.resolve(nullptr);
    return true;
  }
  if (call.command != "plugin:window|set_theme") return false;
  auto value = call.args.find("value");
  // A missing or null `value` passes and means following the system; a number such as 5 is
  // rejected.
  if (value != call.args.end() && !value->is_null() && !value->is_string()) {
    responder.reject("invalid args `value` for command `set_theme`: expected a string or null");
    return true;
  }
  std::optional<std::string> theme;
  if (value != call.args.end() && value->is_string()) theme = value->get<std::string>();
  set_theme(theme);
  responder.resolve(nullptr);
  return true;
}

}  // namespace zorvi::shell::platform
