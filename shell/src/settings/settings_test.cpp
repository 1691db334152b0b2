/*
 * Checks the settings code against real files: which keys count as settings, what the seed keeps,
 * and how writes treat limits and damaged stores. Each fixture test gets its own temporary folder,
 * puts a store there directly or through write_setting, then reads back the file or the seed.
 * Refusals are checked on the file's raw bytes as well as on the returned value.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "settings/setting_writer.hpp"
#include "settings/settings_keys.hpp"
#include "settings/settings_seed.hpp"

namespace zorvi::shell {
namespace {

namespace fs = std::filesystem;
using nlohmann::ordered_json;

class SettingsFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id and test name keep tests apart when several processes run them at once.
    folder_ = fs::temp_directory_path() / ("zorvi-settings-" + std::to_string(::getpid()) + "-" +
                                           ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // A crashed run may have left a folder under the same process id.
    fs::remove_all(folder_);
    fs::create_directories(folder_);
  }
  void TearDown() override { fs::remove_all(folder_); }

  fs::path file() const { return settings_store_path(folder_); }
  // The temporary stream closes at the end of the statement, so the text is in the file before the
  // code under test opens it.
  void write_raw(const std::string& text) { std::ofstream(file(), std::ios::binary) << text; }
  void write_store(const ordered_json& store) { write_raw(store.dump()); }
  std::string read_raw() const {
    std::ifstream in(file(), std::ios::binary);
    std::stringstream all;
    all << in.rdbuf();
    return all.str();
  }
  ordered_json read_store() const { return ordered_json::parse(read_raw()); }

  fs::path folder_;
};

// Covers both sides of each rule: the bare prefix passes, 6 + 250 = 256 bytes is the last accepted
// length, and only the exact launch key is excluded, not longer keys that begin with it.
TEST(SettingsKey, FollowsPrefixLengthAndLaunchRules) {
  const struct {
    std::string key;
    bool expected;
  } cases[] = {
      {"zorvi.", true},
      {"zorvi.theme", true},
      {"zorvi." + std::string(250, 'k'), true},   // 256 bytes
      {"zorvi." + std::string(251, 'k'), false},  // 257 bytes
      {"zorvi.desktop.launch", false},
      {"zorvi.desktop.launchX", true},
      {"zorvi", false},
      {"Zorvi.theme", false},
      {"", false},
      {"other.zorvi.theme", false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_settings_key(c.key), c.expected) << c.key;
}

TEST_F(SettingsFolder, SeedKeepsOnlyStringSettingsWithinLimitsInByteOrder) {
  ordered_json store = ordered_json::object();
  store["zorvi.b"] = "second";
  store["zorvi.a"] = "first";
  // Byte order puts 'B' (0x42) before 'a' (0x61), so a sort that ignores case would fail here.
  store["zorvi.B"] = "capital sorts first";
  store["zorvi.number"] = 3;
  store["zorvi.bool"] = true;
  store["zorvi.object"] = {{"x", 1}};
  store["zorvi.null"] = nullptr;
  // This and the next entry sit on either side of the value limit: 262,144 bytes stays, 262,145
  // goes.
  store["zorvi.max"] = std::string(kMaxSettingsValueBytes, 'v');
  store["zorvi.over"] = std::string(kMaxSettingsValueBytes + 1, 'v');
  store["zorvi." + std::string(251, 'k')] = "long key";
  store["zorvi.desktop.launch"] = "1-2";
  store["other"] = "no prefix";
  store["zorvi.text"] = std::string("q\"b\\n\nl\xE2\x80\xA8s") + '\x01';
  write_store(store);

  auto seed = read_settings_seed(folder_);
  ASSERT_TRUE(seed);
  // Compact output has no line break or space after a colon; the break inside "zorvi.text" is
  // escaped, so a raw one could only come from indentation.
  EXPECT_EQ(seed->find('\n'), std::string::npos);
  EXPECT_EQ(seed->find(": "), std::string::npos);
  auto parsed = ordered_json::parse(*seed);
  std::vector<std::string> keys;
  // Parsing into ordered_json keeps the order of the text; plain nlohmann::json would sort the
  // keys and hide a wrong order.
  for (const auto& [key, value] : parsed.items()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"zorvi.B", "zorvi.a", "zorvi.b", "zorvi.max", "zorvi.text"}));
  EXPECT_EQ(parsed["zorvi.text"], store["zorvi.text"]);  // quotes, backslashes, line breaks survive
  EXPECT_EQ(parsed["zorvi.max"].get<std::string>().size(), kMaxSettingsValueBytes);
}

TEST_F(SettingsFolder, SeedStopsAfterTheLimitInStoreOrder) {
  ordered_json store = ordered_json::object();
  store["zorvi.skipped"] = 1;  // not kept, so not counted
  // Numbers count down so that store order and byte order differ: i = 0 gives k1100, i = 1023
  // gives k77 and i = 1024 gives k76, the first one past the limit.
  for (int i = 0; i < 1030; ++i) store["zorvi.k" + std::to_string(1100 - i)] = std::to_string(i);
  write_store(store);
  auto parsed = ordered_json::parse(*read_settings_seed(folder_));
  EXPECT_EQ(parsed.size(), kMaxSettingsEntries);
  EXPECT_TRUE(parsed.contains("zorvi.k1100"));   // first in store order
  EXPECT_TRUE(parsed.contains("zorvi.k77"));     // the 1,024th
  EXPECT_FALSE(parsed.contains("zorvi.k76"));    // the 1,025th
}

TEST_F(SettingsFolder, SeedOfMissingEmptyAndUnreadableStores) {
  EXPECT_EQ(read_settings_seed(folder_), "{}");
  write_raw("{}");
  EXPECT_EQ(read_settings_seed(folder_), "{}");
  // One text that is cut off and two that are valid JSON but not objects; all must give nothing,
  // not "{}".
  for (const char* broken : {"{\"zorvi.a\": ", "[1,2]", "\"text\""}) {
    write_raw(broken);
    EXPECT_EQ(read_settings_seed(folder_), std::nullopt) << broken;
  }
  // Unreadable even for root: a folder where the file should be.
  fs::remove(file());
  fs::create_directory(file());
  EXPECT_EQ(read_settings_seed(folder_), std::nullopt);
}

TEST_F(SettingsFolder, WriteHonoursKeyValueAndCountLimits) {
  EXPECT_EQ(write_setting(folder_, "zorvi.a", "1"), SettingWrite::stored);
  // The mode must be exactly 0600, so neither group nor others can read the settings.
  EXPECT_EQ(fs::status(file()).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);

  const struct {
    std::string key;
    std::optional<std::string> value;
    SettingWrite expected;
  } refused[] = {
      {"zorvi.desktop.launch", "x", SettingWrite::refused},
      {"other.key", "x", SettingWrite::refused},
      {"zorvi." + std::string(251, 'k'), "x", SettingWrite::refused},
      {"zorvi.big", std::string(kMaxSettingsValueBytes + 1, 'v'), SettingWrite::refused},
  };
  // Compares raw text, so even a rewrite that only changed the formatting would be noticed.
  const auto before = read_raw();
  for (const auto& c : refused) EXPECT_EQ(write_setting(folder_, c.key, c.value), c.expected) << c.key;
  EXPECT_EQ(read_raw(), before);

  EXPECT_EQ(write_setting(folder_, "zorvi.big", std::string(kMaxSettingsValueBytes, 'v')), SettingWrite::stored);
  EXPECT_EQ(read_store()["zorvi.big"].get<std::string>().size(), kMaxSettingsValueBytes);
  EXPECT_EQ(write_setting(folder_, "zorvi.big", std::nullopt), SettingWrite::removed);
  // Deleting a key that was never stored still counts as removed.
  EXPECT_EQ(write_setting(folder_, "zorvi.absent", std::nullopt), SettingWrite::removed);
  EXPECT_EQ(read_store(), ordered_json({{"zorvi.a", "1"}}));
}

TEST_F(SettingsFolder, FullStoreRefusesNewKeysButUpdatesAndDeletes) {
  ordered_json store = ordered_json::object();
  // Fills 1,023 places, leaving exactly one for the next write.
  for (std::size_t i = 0; i < kMaxSettingsEntries - 1; ++i) store["zorvi.k" + std::to_string(i)] = "v";
  write_store(store);
  EXPECT_EQ(write_setting(folder_, "zorvi.last", "v"), SettingWrite::stored);  // the 1,024th
  EXPECT_EQ(read_store().size(), kMaxSettingsEntries);
  const auto full = read_raw();
  EXPECT_EQ(write_setting(folder_, "zorvi.one-too-many", "v"), SettingWrite::refused);
  EXPECT_EQ(read_raw(), full);
  // The count limit applies to new keys only: with all 1,024 places taken, an existing key can
  // still be changed or deleted.
  EXPECT_EQ(write_setting(folder_, "zorvi.k0", "changed"), SettingWrite::stored);
  EXPECT_EQ(read_store()["zorvi.k0"], "changed");
  EXPECT_EQ(write_setting(folder_, "zorvi.k1", std::nullopt), SettingWrite::removed);
  EXPECT_EQ(read_store().size(), kMaxSettingsEntries - 1);
}

TEST_F(SettingsFolder, UnusableStoreIsKeptAsideOnceAndSavingGoesOn) {
  // Each case in a fresh process state is not possible here: the first
  // problem is reported, later ones are dropped.
  std::vector<std::string> reported;
  const auto report = [&reported](const std::string& problem) { reported.push_back(problem); };
  auto aside = file();
  aside += ".unusable";
  // Each round expects its own text in the file kept aside, so a later unusable store has to
  // replace the copy from the round before.
  for (const char* broken : {"{\"zorvi.a\": \"1\",", "[]", "not json"}) {
    write_raw(broken);
    EXPECT_EQ(write_setting(folder_, "zorvi.a", "2", report), SettingWrite::stored) << broken;
    EXPECT_EQ(read_store(), ordered_json({{"zorvi.a", "2"}})) << broken;
    std::ifstream kept(aside);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), broken);
  }
  // Three problems give one report. The flag lasts for the whole process, so a test that runs
  // earlier in it must not meet a store problem with a `report` of its own.
  ASSERT_EQ(reported.size(), 1u);
  EXPECT_NE(reported[0].find("is not a JSON object; kept as settings.json.unusable"), std::string::npos) << reported[0];
}

TEST_F(SettingsFolder, FifoStoreIsRefusedWithoutBlocking) {
  // Opening a FIFO for reading normally waits for a writer, so a plain open would hang this test
  // instead of failing it.
  ASSERT_EQ(::mkfifo(file().c_str(), 0600), 0);
  EXPECT_EQ(read_settings_seed(folder_), std::nullopt);
  EXPECT_EQ(write_setting(folder_, "zorvi.a", "1"), SettingWrite::refused);
  // The FIFO must still be there: a refused store is neither replaced nor moved aside.
  EXPECT_TRUE(fs::is_fifo(file()));
}

TEST_F(SettingsFolder, SettingsStayWithinWhatThePageCanHold) {
  const std::string value(kMaxSettingsValueBytes, 'v');
  std::size_t stored = 0;
  while (write_setting(folder_, "zorvi.k" + std::to_string(stored), value) == SettingWrite::stored) ++stored;
  // Each entry takes 262,144 bytes plus an 8-byte key, and 4,194,304 / 262,152 rounds down to 15.
  // Keys from k10 on are one byte longer, which does not change the result: 15 entries take
  // 3,932,285 bytes, and a sixteenth would make 4,194,438.
  EXPECT_EQ(stored, kMaxSettingsStoreBytes / (value.size() + 8));
  EXPECT_EQ(write_setting(folder_, "zorvi.k" + std::to_string(stored), value), SettingWrite::full);
  EXPECT_EQ(write_setting(folder_, "zorvi.k0", "small now"), SettingWrite::stored);  // an update that shrinks
  // Being full is judged for each write, so a small value is still stored after a large one was
  // turned away.
  EXPECT_EQ(write_setting(folder_, "zorvi.small", "x"), SettingWrite::stored);

  // A store made before the bound: the seed takes what fits, in store order.
  ordered_json store = ordered_json::object();
  // Forty values make about 10 MiB, past the 4 MiB settings bound but under the 16 MiB file bound,
  // so the store still opens and the seed has to do the trimming.
  for (int i = 0; i < 40; ++i) store["zorvi.s" + std::to_string(i)] = value;
  write_store(store);
  const auto seed = nlohmann::json::parse(*read_settings_seed(folder_));
  EXPECT_EQ(seed.size(), kMaxSettingsStoreBytes / (value.size() + 8));
  EXPECT_TRUE(seed.contains("zorvi.s0"));
}

TEST(LaunchNonce, IsPidDashMilliseconds) {
  const auto nonce = make_launch_nonce();
  // A process id holds no dash, so the first one separates the two parts.
  const auto dash = nonce.find('-');
  ASSERT_NE(dash, std::string::npos);
  EXPECT_EQ(nonce.substr(0, dash), std::to_string(::getpid()));
  const auto ms = std::stoll(nonce.substr(dash + 1));
  const auto now = std::chrono::duration_cast<std::chrono::milliseconds>(
                       std::chrono::system_clock::now().time_since_epoch()).count();
  EXPECT_LE(ms, now);
  // One minute of slack leaves room for a slow machine while still catching a wrong unit or epoch.
  EXPECT_GT(ms, now - 60'000);
}

}  // namespace
}  // namespace zorvi::shell
