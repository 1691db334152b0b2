/*
 * Tests the two kinds of embedded content: the compressed table, searched by exact key, and the
 * web client's file tree, searched by path. The damaged-stream and path-matching tests build small
 * tables and trees in place, so the expected answers can be read from the test itself. The last
 * test runs on the generated tree and uses lookup_asset_in as the reference for lookup_asset.
 */
#include <brotli/encode.h>
#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <string>

#include "zorvi/app_context/assets.hpp"

namespace zorvi::shell::app_context {
namespace {

std::string text(const std::vector<std::uint8_t>& bytes) { return {bytes.begin(), bytes.end()}; }

// size goes in as the room in out and comes back as the number of bytes written, so the vector is
// cut to it afterwards.
std::vector<std::uint8_t> compress(const std::string& input) {
  std::size_t size = BrotliEncoderMaxCompressedSize(input.size());
  std::vector<std::uint8_t> out(size);
  EXPECT_TRUE(BrotliEncoderCompress(5, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, input.size(),
                                    reinterpret_cast<const std::uint8_t*>(input.data()), &size, out.data()));
  out.resize(size);
  return out;
}

TEST(FrameworkAssetTable, OnlyTheExactKeyFindsTheOnboardingPage) {
  const auto& table = framework_asset_table();
  auto first = lookup_framework_asset(table, "/index.html");
  auto second = lookup_framework_asset(table, "/index.html");
  ASSERT_TRUE(first);
  EXPECT_EQ(first, second);
  EXPECT_NE(text(*first).find("Zorvi couldn’t start"), std::string::npos);
  EXPECT_NE(text(*first).find("id=\"retry\""), std::string::npos);
  // The hash sends a wrong key to some slot as well, so these near misses are refused by the key
  // comparison.
  for (const char* miss : {"/", "index.html", "/index.htm", "/index.html/", "/INDEX.html", ""})
    EXPECT_FALSE(lookup_framework_asset(table, miss)) << miss;
}

// A table built here: a large entry (several 4 KiB pieces both ways), one
// truncated stream, one stream with trailing garbage, one with a bad byte.
TEST(FrameworkAssetTable, DecompressesWholeAndRefusesDamagedStreams) {
  std::string big;
  // The numbers run 0, 7919, 5831 and so on, and repeat only after 10007 steps, which keeps the
  // compressed form large too.
  for (int i = 0; i < 40000; ++i) big += std::to_string(i * 7919 % 10007) + ",";
  const auto good = compress(big);
  auto truncated = good;
  truncated.resize(good.size() / 2);
  auto trailing = good;
  // The stream itself is still complete here, so the leftover byte alone has to cause the refusal.
  trailing.push_back(0x42);
  auto flipped = compress("hello world, hello world");
  flipped[flipped.size() / 2] ^= 0xff;

  const std::vector<std::pair<std::string, std::vector<std::uint8_t>>> items = {
      {"/big", good}, {"/truncated", truncated}, {"/trailing", trailing}, {"/flipped", flipped}};
  // Find a seed that places the four keys in four slots, as the generator does.
  std::uint32_t seed = 0;
  // Four keys can fall into four slots in 256 ways, 24 of them without a clash, so trying seeds in
  // turn should end soon. The set drops equal slot numbers, hence a full count means no clash.
  for (;; ++seed) {
    std::set<std::uint32_t> slots;
    for (const auto& item : items) slots.insert(asset_key_hash(seed, item.first) % items.size());
    if (slots.size() == items.size()) break;
  }
  std::vector<CompressedAsset> slots(items.size());
  // Keys and streams are views into items, and the table in turn views slots, so both must stay
  // alive and unchanged until the last lookup.
  for (const auto& item : items) slots[asset_key_hash(seed, item.first) % items.size()] = {item.first, item.second};
  CompressedAssetTable table{seed, slots};

  auto found = lookup_framework_asset(table, "/big");
  ASSERT_TRUE(found);
  EXPECT_EQ(text(*found), big);
  EXPECT_FALSE(lookup_framework_asset(table, "/truncated"));
  EXPECT_FALSE(lookup_framework_asset(table, "/trailing"));
  EXPECT_FALSE(lookup_framework_asset(table, "/flipped"));
  EXPECT_FALSE(lookup_framework_asset(table, "/missing"));
  EXPECT_FALSE(lookup_framework_asset(CompressedAssetTable{}, "/big"));
}

TEST(LookupAsset, MatchesPathsByBytesOrComponentsDepthFirst) {
  static const std::uint8_t data[] = "abcdef";
  // Paths are written from the root of the tree, not from the parent directory. The byte spans are
  // pieces of data, here just its first byte.
  static const TreeEntry inner[] = {
      {TreeEntry::Kind::file, "assets/deep/x.js", {data, 1}, {}},
  };
  static const TreeEntry assets[] = {
      {TreeEntry::Kind::file, "assets/a.css", {data + 1, 2}, {}},
      {TreeEntry::Kind::directory, "assets/deep", {}, inner},
  };
  static const TreeEntry root[] = {
      {TreeEntry::Kind::directory, "assets", {}, assets},
      {TreeEntry::Kind::file, "index.html", {data + 3, 3}, {}},
  };
  struct Case {
    const char* path;
    const char* found;  // path of the entry, or null
  };
  const Case cases[] = {
      {"index.html", "index.html"},
      {"assets/a.css", "assets/a.css"},
      {"assets//a.css", "assets/a.css"},
      {"assets/./a.css", "assets/a.css"},
      {"assets/deep/x.js", "assets/deep/x.js"},
      {"assets/deep/", "assets/deep"},
      {"assets", "assets"},
      {"./index.html", nullptr},  // a leading "." is a component
      {"/index.html", nullptr},   // so is the root
      {"assets/../index.html", nullptr},
      {"Index.html", nullptr},
      {"", nullptr},
      {"assets/deep/x.j", nullptr},
  };
  for (const auto& c : cases) {
    const TreeEntry* e = lookup_asset_in(root, c.path);
    if (!c.found) {
      EXPECT_EQ(e, nullptr) << c.path;
    } else {
      // Stops the test on null, because the next line reads through the pointer.
      ASSERT_NE(e, nullptr) << c.path;
      EXPECT_EQ(e->path, c.found) << c.path;
    }
  }
}

TEST(WebClientTree, IsSortedHoldsAnIndexAndEveryFileIsReachable) {
  auto root = web_client_tree();
  ASSERT_FALSE(root.empty());
  const TreeEntry* index = lookup_asset("index.html");
  ASSERT_NE(index, nullptr);
  EXPECT_EQ(index->kind, TreeEntry::Kind::file);
  EXPECT_NE(std::string_view(reinterpret_cast<const char*>(index->bytes.data()), index->bytes.size()).find("<"),
            std::string_view::npos);
  std::function<void(std::span<const TreeEntry>)> walk = [&](std::span<const TreeEntry> list) {
    // Strict order also rules out two entries with the same path in one list.
    for (std::size_t i = 1; i < list.size(); ++i) EXPECT_LT(list[i - 1].path, list[i].path);
    for (const auto& e : list) {
      // Comparing addresses shows that the lookup gives this very entry, not another one with a
      // matching path.
      EXPECT_EQ(lookup_asset(e.path), &e) << e.path;
      if (e.kind == TreeEntry::Kind::directory) walk(e.entries);
    }
  };
  walk(root);
  // The packed tree's index answers as the walk through it does, for every
  // way of writing a path.
  std::function<void(std::span<const TreeEntry>)> variants = [&](std::span<const TreeEntry> list) {
    for (const auto& e : list) {
      std::string p(e.path);
      std::string doubled = p;
      // Doubles each slash. The search resumes two places on, past the pair just made, so a/b/c
      // becomes a//b//c and the loop ends.
      for (std::size_t at = doubled.find('/'); at != std::string::npos; at = doubled.find('/', at + 2))
        doubled.insert(at, "/");
      // The variants mix spellings that match with ones that do not. The NUL is added as a counted
      // string because a plain literal would end at it.
      for (std::string v : {p, p + "/", "./" + p, "/" + p, doubled, p + "/.", p + std::string(1, '\0'), p + "x",
                            p.substr(0, p.size() - 1)})
        EXPECT_EQ(lookup_asset(v), lookup_asset_in(root, v)) << v;
      if (e.kind == TreeEntry::Kind::directory) variants(e.entries);
    }
  };
  variants(root);
  for (std::string_view v : {"", ".", "/", "//", "./", "assets/..", "missing"})
    EXPECT_EQ(lookup_asset(v), lookup_asset_in(root, v)) << v;
  EXPECT_EQ(web_client_file("index.html")->size(), index->bytes.size());
  EXPECT_FALSE(web_client_file("no-such-file.js"));
  if (lookup_asset("assets")) {
    EXPECT_FALSE(web_client_file("assets"));  // a directory is no file
  }
}

}  // namespace
}  // namespace zorvi::shell::app_context
