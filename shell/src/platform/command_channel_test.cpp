// The page command channel and events, through a real WebKitGTK webview.
// Needs an X display (CTest runs it under tests/shell/xvfb_run.py).
#include <gtest/gtest.h>
#include <libsoup/soup.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "platform/app.hpp"
#include "platform/gobject_ptr.hpp"

namespace zorvi::shell::platform {
namespace {

using nlohmann::json;

// A copy of one call, kept because the handler's Invocation is only a reference that the tests
// cannot hold on to.
struct Recorded {
  std::string command;
  json args;
  std::string caller_url;
};

// Runs a real page against a real Application. A test fills pages_ and, where needed, the scripts
// and on_next_, then calls open(), which blocks until the page says "done". What the page saw
// comes back as "report" calls, so the checks run afterwards on calls_.
class ChannelTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // GTK must be up before any Application is built. Without a display no test here can work, so
    // the whole program stops instead of failing each test in turn.
    if (!gtk_init_check(nullptr, nullptr)) {
      std::fprintf(stderr, "needs an X display\n");
      std::abort();
    }
  }

  void SetUp() override {
    // A fresh folder for each test keeps local storage and cache of one from showing up in
    // another.
    GCharPtr dir(g_dir_make_tmp("zorvi-channel-XXXXXX", nullptr));
    data_dir_ = dir.get();
    app_ = std::make_unique<Application>(
        [this](const std::string& path) -> std::optional<std::vector<std::uint8_t>> {
          // Looked up at request time, so pages added after SetUp are found. A missing path
          // becomes the protocol's "not found".
          auto found = pages_.find(path);
          if (found == pages_.end()) return std::nullopt;
          return std::vector<std::uint8_t>(found->second.begin(), found->second.end());
        },
        data_dir_ + "/data", data_dir_ + "/cache");
  }
  void TearDown() override {
    // The application goes first, so its web context lets go of the data folder before that is
    // deleted.
    app_.reset();
    std::filesystem::remove_all(data_dir_);
  }

  // Opens a window on `page` and runs the loop until the page calls "done".
  Window& open(const std::string& page) {
    WindowOptions options;
    options.label = "main";
    options.url = std::string(kAppOrigin) + page;
    options.title = "channel test";
    WindowHooks hooks;
    hooks.navigation = [](const std::string&) { return true; };
    // Copied into the window's hooks here, so a test has to set it before open().
    hooks.page_scripts = page_scripts_;
    auto gate = [](const std::string& command, const std::string& label, const std::string&) {
      // "denied" has no branch in the handler below. If the gate let it through, the page would
      // read "not found" instead of the refusal text, and the test would notice.
      return label == "main" && command != "denied";
    };
    auto handler = [this](Invocation& call, Responder& reply) {
      // Recorded before it is answered, and for unknown commands too, so calls_ lists whatever
      // passed the gate in order of arrival.
      calls_.push_back({call.command, call.args, call.caller_url});
      if (call.command == "echo") {
        reply.resolve(call.args);
      } else if (call.command == "bytes") {
        std::vector<std::uint8_t> all(256);
        // Holds each byte value once, zero included, in falling order, so a text conversion, a cut
        // at zero or a reordering would show.
        for (int i = 0; i < 256; ++i) all[i] = static_cast<std::uint8_t>(255 - i);
        reply.resolve_bytes(all);
      } else if (call.command == "fail") {
        // Quotes and a backslash show whether the error text survives the trip without being
        // escaped twice or cut.
        reply.reject("boom \"quoted\" \\ text");
      } else if (call.command == "next") {
        // Answered before the hook runs, because the hook may navigate away from the page that is
        // waiting.
        reply.resolve(nullptr);
        if (on_next_) on_next_(*call.window);
      } else if (call.command == "report" || call.command == "mark" || call.command == "done") {
        reply.resolve(nullptr);
        // The loop may end before the page receives this last reply, so a page should do nothing
        // that matters after "done".
        if (call.command == "done") gtk_main_quit();
      } else {
        // Leaves the command untaken; the page is then told that it was not found.
        return false;
      }
      return true;
    };
    Window& w = app_->create_window(options, scripts_, hooks, gate, handler);
    // A page whose script breaks would never call "done", and the loop would run forever. After 20
    // seconds this records a failure and ends it.
    unsigned timer = g_timeout_add_seconds(20, +[](gpointer) -> gboolean {
      ADD_FAILURE() << "page did not finish";
      gtk_main_quit();
      return G_SOURCE_REMOVE;
    }, nullptr);
    // The loop runs directly and not through Application::run(), so signal handling, setup and
    // exit events play no part in these tests.
    gtk_main();
    g_source_remove(timer);
    return w;
  }

  std::vector<Recorded> of(const std::string& command) const {
    std::vector<Recorded> out;
    for (const auto& c : calls_)
      if (c.command == command) out.push_back(c);
    return out;
  }
  // Returns the first report of that name. A missing one fails the test by itself, and the null
  // returned lets the remaining checks go on.
  json report(const std::string& name) const {
    for (const auto& c : calls_)
      if (c.command == "report" && c.args.value("name", "") == name) return c.args.at("value");
    ADD_FAILURE() << "no report " << name;
    return nullptr;
  }

  std::string data_dir_;
  std::map<std::string, std::string> pages_;
  std::unique_ptr<Application> app_;
  std::vector<Recorded> calls_;
  // Run on each "next" call, after its reply; lets a test act on the window at a moment the page
  // chooses.
  std::function<void(Window&)> on_next_;
  // Given to the window when it is created, so they apply to the first page.
  std::vector<PageScript> scripts_;
  // Asked again when the window navigates, for the scripts of the page that follows.
  std::function<std::vector<PageScript>()> page_scripts_;
};

// Goes right after an opening script tag. The first line already needs the page API, so that must
// be injected before the page's own scripts run. settle() turns both outcomes into plain data,
// {ok} or {err}, and an ArrayBuffer into a list of numbers that JSON can carry.
const char* kReportHelpers = R"(
const api = window.__ZORVI__.core;
const report = (name, value) => api.invoke('report', { name, value });
const settle = (p) => p.then((v) => ({ ok: v instanceof ArrayBuffer ? Array.from(new Uint8Array(v)) : v }),
                             (e) => ({ err: e }));
)";

TEST_F(ChannelTest, AnswersJsonRawBytesAndErrorTexts) {
  // The backslash in "<\/script>" keeps the HTML parser from ending the script there. JavaScript
  // drops it, so the echoed text is expected with a plain "</script>".
  pages_["/index.html"] = std::string("<!doctype html><script>") + kReportHelpers + R"(
(async () => {
  const args = { text: 'é "q" \\ <\/script>', n: -12.5, list: [1, null, { deep: true }] };
  await report('echo', await settle(api.invoke('echo', args)));
  await report('bytes', await settle(api.invoke('bytes')));
  await report('fail', await settle(api.invoke('fail', {})));
  await report('denied', await settle(api.invoke('denied', {})));
  await report('missing', await settle(api.invoke('nope', {})));
  await report('notObject', await settle(api.invoke('echo', [1, 2])));
  await api.invoke('done');
})();
</script>)";
  open("/index.html");

  EXPECT_EQ(report("echo"),
            json({{"ok", {{"text", "é \"q\" \\ </script>"}, {"n", -12.5}, {"list", {1, nullptr, {{"deep", true}}}}}}}));
  json bytes = json::array();
  // The same falling sequence as the handler's: 255 first, 0 last.
  for (int i = 0; i < 256; ++i) bytes.push_back(255 - i);
  EXPECT_EQ(report("bytes"), json({{"ok", bytes}}));
  EXPECT_EQ(report("fail"), json({{"err", "boom \"quoted\" \\ text"}}));
  EXPECT_EQ(report("denied"), json({{"err", "Command denied not allowed by ACL"}}));
  EXPECT_EQ(report("missing"), json({{"err", "Command nope not found"}}));
  // Only the refusal of array arguments is checked here, not its wording.
  EXPECT_TRUE(report("notObject").contains("err"));
  ASSERT_FALSE(of("echo").empty());
  EXPECT_EQ(of("echo").front().caller_url, "zorvi://localhost/index.html");
}

// A loopback HTTP server on the main loop serving one cross-origin frame.
struct FrameServer {
  GObjectPtr<SoupServer> server;
  std::string origin;
  // Port 0 lets the system pick a free one, which is read back into `origin`. The body lives on
  // the heap until the server drops the handler, and each response copies it. Keep the object
  // alive until open() returns, since the page loads the frame from it.
  explicit FrameServer(std::string body) : server(soup_server_new(nullptr, nullptr)) {
    auto* text = new std::string(std::move(body));
    soup_server_add_handler(
        server.get(), "/frame.html",
        [](SoupServer*, SoupServerMessage* msg, const char*, GHashTable*, gpointer data) {
          const auto* body = static_cast<std::string*>(data);
          soup_server_message_set_status(msg, 200, nullptr);
          soup_server_message_set_response(msg, "text/html", SOUP_MEMORY_COPY, body->data(), body->size());
        },
        text, [](gpointer p) { delete static_cast<std::string*>(p); });
    GError* error = nullptr;
    EXPECT_TRUE(soup_server_listen_local(server.get(), 0, SOUP_SERVER_LISTEN_IPV4_ONLY, &error));
    GSList* uris = soup_server_get_uris(server.get());
    GUri* uri = static_cast<GUri*>(uris->data);
    origin = "http://127.0.0.1:" + std::to_string(g_uri_get_port(uri));
    g_slist_free_full(uris, reinterpret_cast<GDestroyNotify>(g_uri_unref));
  }
};

// The frame tries the API, the message handler, forged relay messages to its parent and top
// window, and reaching into the parent. ":sent" only means that a call did not throw. The real
// proof is that the single "mark" recorded is the top page's own.
TEST_F(ChannelTest, CrossOriginFrameInTrustedPageCannotInvoke) {
  FrameServer frame(R"(<!doctype html><script>
const attempts = [];
const forged = (id) => ({ __zorviCall: { id, cmd: 'mark', args: JSON.stringify({ from: 'frame' }) } });
const attempt = (name, fn) => { try { fn(); attempts.push(name + ':sent'); } catch (e) { attempts.push(name + ':threw'); } };
attempt('api', () => window.__ZORVI__.core.invoke('mark', { from: 'frame' }));
attempt('handler', () => window.webkit.messageHandlers.zorviInvoke.postMessage('{}'));
attempt('parentPost', () => parent.postMessage(forged(1), '*'));
attempt('topPost', () => top.postMessage(forged(2), '*'));
attempt('parentApi', () => parent.__ZORVI__.core.invoke('mark', { from: 'frame' }));
attempt('parentDom', () => parent.document.title);
parent.postMessage({ frameDone: attempts }, '*');
</script>)");
  // The frame reports after its last attempt, and the page then waits 400 ms, so that a forged
  // call that got through would be recorded before "done" ends the loop.
  pages_["/index.html"] = std::string("<!doctype html><script>") + kReportHelpers + R"(
window.addEventListener('message', async (ev) => {
  if (!ev.data || !ev.data.frameDone) return;
  await new Promise((r) => setTimeout(r, 400));
  await api.invoke('mark', { from: 'top' });
  await report('attempts', ev.data.frameDone);
  await api.invoke('done');
});
</script><iframe src=")" + frame.origin + R"(/frame.html"></iframe>)";
  open("/index.html");

  auto marks = of("mark");
  // Asserted because the next lines index the first element.
  ASSERT_EQ(marks.size(), 1u);
  EXPECT_EQ(marks[0].args, json({{"from", "top"}}));
  EXPECT_EQ(marks[0].caller_url, "zorvi://localhost/index.html");
  // The frame really ran and tried every way it has.
  EXPECT_EQ(report("attempts").size(), 6u);
}

// The first page registers listeners and is then left; the event is sent once the second page asks
// for it. No "a-got" report may appear. On the second page one "ping" makes the count 1, a second
// delivery would make it 2, and one wrongly given to the "other" listener would add 100.
TEST_F(ChannelTest, EventsReachListenersOfTheCurrentPageOnly) {
  pages_["/a.html"] = std::string("<!doctype html><script>") + kReportHelpers + R"(
(async () => {
  await window.__ZORVI__.event.listen('ping', () => report('a-got', 1));
  await window.__ZORVI__.event.listen('ping', () => report('a-got', 2));
  await api.invoke('next');
})();
</script>)";
  pages_["/b.html"] = std::string("<!doctype html><script>") + kReportHelpers + R"(
let count = 0;
(async () => {
  await window.__ZORVI__.event.listen('ping', (e) => { count++; report('b-payload', e.payload); });
  await window.__ZORVI__.event.listen('other', () => { count += 100; });
  await api.invoke('next');
  await new Promise((r) => setTimeout(r, 600));
  await report('count', count);
  await api.invoke('done');
})();
</script>)";
  // A closing script tag and U+2028, once a line break inside JavaScript strings, would damage a
  // payload pasted unescaped into script text.
  const json payload = {{"text", "</script><b>\"x\"</b>\u2028"}, {"n", 7}};
  on_next_ = [&](Window& w) {
    // Both pages send the same "next"; the window's current address tells which step it is:
    // navigate from the first page, emit on the second.
    if (w.url() == std::string(kAppOrigin) + "/a.html") w.navigate(std::string(kAppOrigin) + "/b.html");
    else w.emit("ping", payload);
  };
  open("/a.html");

  EXPECT_EQ(report("count"), 1);
  EXPECT_EQ(report("b-payload"), payload);
  for (const auto& c : of("report")) EXPECT_NE(c.args.value("name", ""), "a-got");
}

// The seed's trust check compares location.origin with the app origin, and
// the shell swaps page scripts when it navigates.
TEST_F(ChannelTest, AppPagesKeepTheirOriginStorageAndFollowSwappedScripts) {
  // One text serves as both pages and tells them apart by its path. A storage error is caught and
  // reported as the stored value, so a failed comparison shows its reason.
  const std::string page = std::string("<!doctype html><script>") + kReportHelpers + R"(
(async () => {
  let stored = null;
  try { localStorage.setItem('k', location.pathname); stored = localStorage.getItem('k'); } catch (e) { stored = String(e); }
  await report(location.pathname, { origin: location.origin, stored, generation: window.generation });
  await api.invoke(location.pathname === '/a.html' ? 'next' : 'done');
})();
</script>)";
  pages_["/a.html"] = page;
  pages_["/b.html"] = page;
  // The fixed script marks the first page with 0. The hook counts its own calls, so the second
  // page sees 1 only if it was asked exactly once by then: not for the first load, and once for
  // the navigation.
  scripts_ = {{"window.generation = 0;", false}};
  int generation = 0;
  page_scripts_ = [&generation] {
    return std::vector<PageScript>{{"window.generation = " + std::to_string(++generation) + ";", false}};
  };
  on_next_ = [](Window& w) { w.navigate(std::string(kAppOrigin) + "/b.html"); };
  open("/a.html");

  // Each page must read back its own path, which shows that storage works on both and that the
  // second page could overwrite the key.
  EXPECT_EQ(report("/a.html"), json({{"origin", kAppOrigin}, {"stored", "/a.html"}, {"generation", 0}}));
  EXPECT_EQ(report("/b.html"), json({{"origin", kAppOrigin}, {"stored", "/b.html"}, {"generation", 1}}));
}

}  // namespace
}  // namespace zorvi::shell::platform
