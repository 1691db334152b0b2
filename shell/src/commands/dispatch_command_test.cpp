// The page commands through dispatch_command, with the store files checked
// on disk after each call. Needs an X display (CTest runs it in Xvfb).
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <condition_variable>
#include <mutex>
#include <chrono>
#include <fstream>
#include <sstream>

#include "commands/dispatch_command.hpp"
#include "glass/window_glass.hpp"
#include "window/titlebar_action.hpp"

namespace zorvi::shell {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using nlohmann::ordered_json;
using Answer = platform::Responder::Answer;

// Has the origin that SetUp gives the embedded server; the path after it plays no part in an
// origin.
constexpr const char* kTrusted = "http://127.0.0.1:4321/session/x";
// Differs from the trusted origin in the port alone.
constexpr const char* kUntrusted = "http://127.0.0.1:4322/";
// 28 * 1,048,576 bytes, the longest font text the tests expect to be accepted.
constexpr std::size_t kFontLimit = 29'360'128;

// Each test gets a fresh home folder and state, while the application object is shared by the
// suite. The bodies run for real, so the tests judge them by the answer and by the files in the
// data folder.
class Commands : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    ::unsetenv("ZORVI_DESKTOP_URL");
    // Without a display the application cannot be used by any test, so the whole run stops here.
    if (!gtk_init_check(nullptr, nullptr)) std::abort();
    app_ = new platform::Application([](const std::string&) { return std::nullopt; });
  }

  void SetUp() override {
    // Process id and test name keep tests that run at the same time out of each other's folders.
    home_ = fs::temp_directory_path() /
            ("zorvi-commands-" + std::to_string(::getpid()) + "-" +
             ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(home_);
    fs::create_directories(home_ / "data");
    // The log path also decides where the stores live: CommandCall::data_folder is its parent,
    // here home_/data.
    state_ = std::make_shared<ShellState>(home_, home_ / "data" / "shell.log");
    state_->embedded_url.set("http://127.0.0.1:4321");
  }
  void TearDown() override { fs::remove_all(home_); }

  struct Outcome {
    bool handled = false;
    std::optional<Answer> answer;
    bool ok() const { return answer && answer->kind == Answer::Kind::value; }
    std::string error() const { return answer && answer->kind == Answer::Kind::error ? answer->error : "<no error>"; }
  };

  // Some commands answer from another thread: waits for the answer.
  Outcome call(const std::string& command, json args, const std::string& caller = kTrusted) {
    // The call carries no window, so a test may only send requests that are answered before a body
    // needs one.
    platform::Invocation invocation{command, std::move(args), caller, nullptr};
    struct Slot {
      std::mutex mutex;
      std::condition_variable ready;
      std::optional<Answer> answer;
    };
    // The reply callback shares ownership of the slot. An answer that comes after the wait has run
    // out still finds a live mutex and a place to be stored.
    auto slot = std::make_shared<Slot>();
    Outcome outcome;
    {
      // The block ends the life of this responder before the wait begins; a body that answers
      // later must have moved it into its task.
      platform::Responder reply([slot](Answer a) {
        std::lock_guard<std::mutex> hold(slot->mutex);
        slot->answer = std::move(a);
        slot->ready.notify_all();
      });
      outcome.handled = dispatch_command(invocation, reply, state_, *app_);
    }
    // Some answers come from the main loop (an opener reaped there), others from threads.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    std::unique_lock<std::mutex> hold(slot->mutex);
    while (!slot->answer && std::chrono::steady_clock::now() < deadline) {
      // The lock is released while the main loop runs, because a reply sent from there takes the
      // same mutex on this very thread and would deadlock.
      hold.unlock();
      while (g_main_context_iteration(nullptr, FALSE)) {
      }
      hold.lock();
      // A reply from another thread ends this pause at once. The 10 ms limit is for replies that
      // need the main loop to turn again.
      slot->ready.wait_for(hold, std::chrono::milliseconds(10), [&] { return slot->answer.has_value(); });
    }
    // Whatever reached the slot for an unhandled name is dropped, so tests see an answer only for
    // commands of the table.
    if (outcome.handled) outcome.answer = slot->answer;
    return outcome;
  }

  fs::path data(const char* name) const { return home_ / "data" / name; }
  std::string raw(const char* name) const {
    std::ifstream in(data(name), std::ios::binary);
    std::stringstream all;
    all << in.rdbuf();
    return all.str();
  }
  // The ordered type keeps the keys as they stand in the file. Parsing throws if the store is
  // missing or damaged, which fails the test.
  ordered_json store(const char* name) const { return ordered_json::parse(raw(name)); }

  static platform::Application* app_;
  fs::path home_;
  std::shared_ptr<ShellState> state_;
};
platform::Application* Commands::app_ = nullptr;

// The names differ from real commands by case, a trailing space, a hyphen or an extra character,
// and the last is empty; none may be matched loosely.
TEST_F(Commands, OnlyExactNamesAreHandled) {
  for (const char* name : {"Persist_setting", "PERSIST_SETTING", "persist_setting ", "imported-fonts", "retry_boot2", ""})
    EXPECT_FALSE(call(name, {{"key", "zorvi.a"}, {"value", "1"}}).handled) << name;
  EXPECT_FALSE(fs::exists(data("settings.json")));
}

TEST_F(Commands, ArgumentsAreDecodedBeforeAnythingRuns) {
  const struct {
    const char* command;
    json args;
  } malformed[] = {
      {"persist_setting", {{"value", "1"}}},
      {"persist_setting", {{"key", 5}}},
      {"persist_setting", {{"key", "zorvi.a"}, {"value", 1}}},
      {"imported_fonts", {{"id", 7}}},
      {"reveal_path", json::object()},
      {"show_app_menu", {{"x", 1}, {"y", 2}}},
      {"show_app_menu", {{"index", -1}, {"x", 1}, {"y", 2}}},
      {"show_app_menu", {{"index", 1.5}, {"x", 1}, {"y", 2}}},
      {"show_app_menu", {{"index", 1}, {"x", "1"}, {"y", 2}}},
      {"clipboard_file", {{"changeCount", 9223372036854775808ull}, {"index", 0}}},
      {"clipboard_file", {{"changeCount", 1.0e3}, {"index", 0}}},
      {"clipboard_file", {{"changeCount", 1}, {"index", -1}}},
      {"titlebar_window_action", {{"action", nullptr}}},
      {"set_app_menu", json::object()},
      {"set_app_menu", {{"spec", {{"labels", json::object()}}}}},
  };
  for (const auto& c : malformed) {
    // The caller is untrusted on purpose. If a body checked trust before its arguments, the answer
    // would be its refusal and not the text naming the command.
    auto out = call(c.command, c.args, kUntrusted);
    ASSERT_TRUE(out.handled) << c.command;
    EXPECT_NE(out.error().find(std::string("for command `") + c.command + "`"), std::string::npos)
        << c.command << " " << c.args.dump() << ": " << out.error();
  }
  EXPECT_FALSE(fs::exists(data("settings.json")));
  // Null stands for an absent optional key; the extremes of the ranges pass.
  EXPECT_EQ(call("imported_fonts", {{"id", nullptr}, {"value", nullptr}}).answer->value, json::array());
  // Both extremes decode, and the call then fails only because no listing was made at that count.
  EXPECT_EQ(call("clipboard_file", {{"changeCount", INT64_MIN}, {"index", UINT64_MAX}}).error(), "The clipboard changed");
  // A negative, fractional x is a valid number, so this error comes from the body and not from the
  // decoding.
  EXPECT_EQ(call("show_app_menu", {{"index", 0}, {"x", -1.5}, {"y", 2}}).error(), "Invalid menu request");
  EXPECT_EQ(call("titlebar_window_action", {{"action", "close"}}).error(), "Untrusted window request");
}

TEST_F(Commands, UntrustedCallersChangeNothing) {
  EXPECT_EQ(call("imported_fonts", json::object(), kUntrusted).error(), "Untrusted font request");
  EXPECT_EQ(call("imported_fonts", {{"id", "imported-a"}, {"value", "{}"}}, kUntrusted).error(),
            "Untrusted font request");
  EXPECT_EQ(call("reveal_path", {{"path", "/tmp"}}, kUntrusted).error(), "Untrusted reveal request");
  EXPECT_EQ(call("clipboard_files", json::object(), kUntrusted).error(), "Untrusted clipboard request");
  EXPECT_EQ(call("clipboard_file", {{"changeCount", 0}, {"index", 0}}, kUntrusted).error(),
            "Untrusted clipboard request");
  for (const char* caller : {kUntrusted, "http://localhost:4321/", "https://127.0.0.1:4321/", "zorvi://localhost/", ""}) {
    auto out = call("persist_setting", {{"key", "zorvi.a"}, {"value", "1"}}, caller);
    EXPECT_TRUE(out.ok() && out.answer->value.is_null()) << caller;
  }
  EXPECT_FALSE(fs::exists(data("fonts.json")));
  EXPECT_FALSE(fs::exists(data("settings.json")));
}

TEST_F(Commands, FontIdsSizesAndCount) {
  const struct {
    std::string id;
    bool valid;
  } ids[] = {
      {"imported-", true},
      {"imported-" + std::string(91, 'x'), true},   // 100 bytes
      {"imported-" + std::string(92, 'x'), false},  // 101 bytes
      {"imported", false},
      {"importedX", false},
      {"Imported-a", false},
  };
  for (const auto& c : ids) {
    // Storing a font answers an empty list; the texts come back only from a call without an id.
    auto out = call("imported_fonts", {{"id", c.id}, {"value", "{\"f\":1}"}});
    if (c.valid) EXPECT_EQ(out.answer->value, json::array()) << c.id;
    else EXPECT_EQ(out.error(), "Invalid font ID") << c.id;
  }
  // Six ids were tried and the two valid ones are stored; the rejected ones left nothing behind.
  EXPECT_EQ(store("fonts.json").size(), 2u);
  EXPECT_EQ(store("fonts.json")["imported-"], "{\"f\":1}");

  EXPECT_TRUE(call("imported_fonts", {{"id", "imported-big"}, {"value", std::string(kFontLimit, 'f')}}).ok());
  EXPECT_EQ(store("fonts.json")["imported-big"].get<std::string>().size(), kFontLimit);
  EXPECT_EQ(call("imported_fonts", {{"id", "imported-big"}, {"value", std::string(kFontLimit + 1, 'f')}}).error(),
            "Font storage limit reached");
  // The refused replacement was one byte too long and must leave the earlier text in place.
  EXPECT_EQ(store("fonts.json")["imported-big"].get<std::string>().size(), kFontLimit);
  // A null value removes the entry, and so does an absent one. Removing an id that was never
  // stored succeeds too.
  EXPECT_TRUE(call("imported_fonts", {{"id", "imported-big"}, {"value", nullptr}}).ok());
  EXPECT_TRUE(call("imported_fonts", {{"id", "imported-never-stored"}}).ok());

  // Two fonts are left at this point, so i runs from 2 to 49 and adds 48, which makes 50. One of
  // them is imported-10, used below.
  for (int i = store("fonts.json").size(); i < 50; ++i)
    ASSERT_TRUE(call("imported_fonts", {{"id", "imported-" + std::to_string(i)}, {"value", std::to_string(i)}}).ok());
  const auto fifty = raw("fonts.json");
  EXPECT_EQ(store("fonts.json").size(), 50u);
  EXPECT_EQ(call("imported_fonts", {{"id", "imported-51st"}, {"value", "x"}}).error(), "Font storage limit reached");
  // A refused call must leave the file the same byte for byte.
  EXPECT_EQ(raw("fonts.json"), fifty);
  // Replacing does not add an entry, so it works in a full store; removing one then makes room for
  // the id refused before.
  EXPECT_TRUE(call("imported_fonts", {{"id", "imported-10"}, {"value", "replaced"}}).ok());
  EXPECT_EQ(store("fonts.json")["imported-10"], "replaced");
  EXPECT_TRUE(call("imported_fonts", {{"id", "imported-10"}}).ok());
  EXPECT_TRUE(call("imported_fonts", {{"id", "imported-51st"}, {"value", "x"}}).ok());
  EXPECT_EQ(store("fonts.json").size(), 50u);

  // Without an id the answer lists every stored text; a value is ignored.
  auto listed = call("imported_fonts", {{"value", "ignored"}}).answer->value;
  ASSERT_EQ(listed.size(), 50u);
  // The answer holds the texts without their ids, so the first one stored is recognised by its
  // content.
  EXPECT_EQ(listed[0], "{\"f\":1}");
  EXPECT_EQ(store("fonts.json").size(), 50u);
}

TEST_F(Commands, CorruptFontStoreAnswersItsErrorAndStays) {
  // The JSON breaks off in the middle. The font store has to report this and keep the damaged file
  // as it is, while the settings store further down moves its file aside and goes on.
  std::ofstream(data("fonts.json")) << "{\"imported-a\": ";
  auto out = call("imported_fonts", {{"id", "imported-b"}, {"value", "x"}});
  EXPECT_NE(out.error().find("fonts.json"), std::string::npos) << out.error();
  EXPECT_EQ(raw("fonts.json"), "{\"imported-a\": ");
}

TEST_F(Commands, PersistSettingLimitsAndAlwaysNull) {
  // The answer is null for saved and ignored settings alike, so each case below is decided by what
  // the file holds.
  auto persist = [&](const std::string& key, json value) {
    auto out = call("persist_setting", {{"key", key}, {"value", value}});
    EXPECT_TRUE(out.ok() && out.answer->value.is_null()) << key;
  };
  persist("zorvi.", "root");
  persist("zorvi.desktop.launch", "1-2");
  persist("no.prefix", "x");
  // The prefix has 6 bytes, so this key is 257 bytes long and is ignored.
  persist("zorvi." + std::string(251, 'k'), "x");
  persist("zorvi.big", std::string(262'145, 'v'));
  // Of the five calls only the first was saved: the launch key, the missing prefix, the long key
  // and the value one byte over 256 KiB were all ignored.
  EXPECT_EQ(store("settings.json"), ordered_json({{"zorvi.", "root"}}));
  persist("zorvi.big", std::string(262'144, 'v'));
  EXPECT_EQ(store("settings.json")["zorvi.big"].get<std::string>().size(), 262'144u);

  auto filled = store("settings.json");
  // Two settings are stored, so i runs from 2 to 1022 and adds 1,021, which makes 1,023. The file
  // is written directly, leaving room for exactly one more.
  for (int i = filled.size(); i < 1023; ++i) filled["zorvi.k" + std::to_string(i)] = "v";
  std::ofstream(data("settings.json")) << filled.dump();
  persist("zorvi.k1023", "v");  // the 1,024th
  EXPECT_EQ(store("settings.json").size(), 1024u);
  const auto full = raw("settings.json");
  // A new key is ignored in a full store, whereas updating an existing one still works. Deleting
  // with null then frees the place that zorvi.new takes.
  persist("zorvi.new", "v");
  EXPECT_EQ(raw("settings.json"), full);
  persist("zorvi.k500", "updated");
  EXPECT_EQ(store("settings.json")["zorvi.k500"], "updated");
  persist("zorvi.k500", nullptr);
  EXPECT_FALSE(store("settings.json").contains("zorvi.k500"));
  persist("zorvi.new", "v");
  EXPECT_EQ(store("settings.json")["zorvi.new"], "v");
}

TEST_F(Commands, UnusableSettingsStoreIsKeptAsideAndSavingGoesOn) {
  std::ofstream(data("settings.json")) << "{\"zorvi.theme\": \"dark\"";
  auto out = call("persist_setting", {{"key", "zorvi.windowGlass"}, {"value", "on"}});
  EXPECT_TRUE(out.ok());
  // The damaged text survives under the new name, and the store starts again with just the setting
  // being saved.
  EXPECT_EQ(raw("settings.json.unusable"), "{\"zorvi.theme\": \"dark\"");
  EXPECT_EQ(store("settings.json"), ordered_json({{"zorvi.windowGlass", "on"}}));
  EXPECT_NE(raw("shell.log").find("settings.json is not a JSON object; kept as settings.json.unusable"),
            std::string::npos);
}

TEST_F(Commands, SettingsPastWhatThePageHoldsAreRefusedClearly) {
  const std::string value(262'144, 'v');
  // The fifteen values come to 3,932,160 bytes; the sixteenth would bring the values alone to
  // 4,194,304. That one is answered with an error, not with the usual null, and the file stays
  // unchanged.
  for (int i = 0; i < 15; ++i) EXPECT_TRUE(call("persist_setting", {{"key", "zorvi.k" + std::to_string(i)}, {"value", value}}).ok());
  const auto before = raw("settings.json");
  auto out = call("persist_setting", {{"key", "zorvi.k15"}, {"value", value}});
  EXPECT_EQ(out.error(), "Settings storage limit reached");
  EXPECT_EQ(raw("settings.json"), before);
}

TEST_F(Commands, RevealPathShowsTheFolderAndNeverOpensTheItem) {
  // The desktop's opener, recording its arguments.
  const auto bin = home_ / "bin";
  fs::create_directories(bin);
  const auto record = home_ / "opened";
  // The replacement opener appends each argument as a line of its own, so a second call or an
  // extra argument would show up as another line.
  std::ofstream(bin / "xdg-open") << "#!/bin/sh\nprintf '%s\\n' \"$@\" >> '" << record.string() << "'\n";
  fs::permissions(bin / "xdg-open", fs::perms::owner_all);
  const std::string old_path = std::getenv("PATH");
  ::setenv("PATH", (bin.string() + ":" + old_path).c_str(), 1);
  ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
  fs::create_directories(home_ / "docs");
  // Running this script would create the file "ran", whose absence at the end proves that the item
  // itself was not opened.
  std::ofstream(home_ / "docs" / "run-me.sh") << "#!/bin/sh\ntouch " << (home_ / "ran").string() << "\n";
  fs::permissions(home_ / "docs" / "run-me.sh", fs::perms::owner_all);
  fs::create_symlink(home_ / "docs" / "run-me.sh", home_ / "link");

  // The path goes through ".." and a symbolic link. The folder to show is docs, where the link's
  // target lies, and not the home folder that holds the link.
  EXPECT_TRUE(call("reveal_path", {{"path", (home_ / "docs" / ".." / "link").string()}}).ok());
  EXPECT_NE(call("reveal_path", {{"path", (home_ / "missing").string()}}).error().find("No such file"),
            std::string::npos);
  // The part before the NUL is an existing path. Code that passed it on as a C string would
  // quietly reveal that one.
  EXPECT_EQ(call("reveal_path", {{"path", (home_ / "link").string() + std::string(1, '\0') + "x"}}).error(),
            "path contains a NUL byte");
  auto opened = [&] {
    std::ifstream in(record);
    std::stringstream all;
    all << in.rdbuf();
    return all.str();
  };
  // Until the opener has written its line, then a little longer for any other.
  for (int i = 0, settled = 0; i < 500 && settled < 20; ++i) {
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
    g_usleep(10'000);
    // Counts the rounds since the first full line appeared: 20 rounds of 10 ms give a further call
    // about 200 ms to show up. Without any line the loop gives up after 500 rounds, about 5 s.
    if (opened().ends_with("\n")) ++settled;
  }
  ::setenv("PATH", old_path.c_str(), 1);
  EXPECT_EQ(opened(), (home_ / "docs").string() + "\n");  // the real folder, once
  EXPECT_FALSE(fs::exists(home_ / "ran"));
}

TEST(GlassSettings, ReadsExactValues) {
  const auto folder = fs::temp_directory_path() / ("zorvi-glass-" + std::to_string(::getpid()));
  fs::create_directories(folder);
  // Only the exact text "on" switches the glass on. A style text is returned as written, even an
  // unknown one, and a value that is no string counts as absent. Just "clear" and "regular" have
  // style numbers of their own; the others here map to 16.
  const struct {
    json glass, style;
    WindowGlassSettings expected;
    int style_number;
  } cases[] = {
      {"on", "clear", {true, "clear"}, 1},
      {"on", "regular", {true, "regular"}, 0},
      {"ON", "Clear", {false, "Clear"}, 16},
      {"on ", "sidebar", {false, "sidebar"}, 16},
      {true, 3, {false, std::nullopt}, 16},
  };
  for (const auto& c : cases) {
    std::ofstream(folder / "settings.json") << json({{"zorvi.windowGlass", c.glass}, {"zorvi.glassStyle", c.style}});
    auto read = read_glass_settings(folder);
    EXPECT_EQ(read, c.expected) << c.glass << c.style;
    EXPECT_EQ(liquid_glass_style(read.style), c.style_number) << c.style;
  }
  fs::remove_all(folder);
  // With the folder gone there is no file to read, and the defaults come back instead of an error.
  EXPECT_EQ(read_glass_settings(folder), WindowGlassSettings{});
}

TEST(TitlebarPreference, MapsToAnAction) {
  using commands::TitlebarAction;
  // Only the exact words "none" and "minimize" have actions of their own. "Minimize" with a
  // capital, "lower" and an absent preference all fall back to zoom, as does "toggle-maximize".
  const struct {
    std::optional<std::string> preference;
    TitlebarAction action;
  } cases[] = {
      {"none", TitlebarAction::none},
      {"minimize", TitlebarAction::minimize},
      {"Minimize", TitlebarAction::zoom},
      {"toggle-maximize", TitlebarAction::zoom},
      {"lower", TitlebarAction::zoom},
      {std::nullopt, TitlebarAction::zoom},
  };
  for (const auto& c : cases) EXPECT_EQ(commands::titlebar_double_click_action(c.preference), c.action);
}

}  // namespace
}  // namespace zorvi::shell
