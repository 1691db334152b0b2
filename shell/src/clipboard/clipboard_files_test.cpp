// The two clipboard commands against a real X clipboard, with xclip as the
// other application that owns it.
#include "clipboard/clipboard_files.hpp"

#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fcntl.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>

#include "platform/pasteboard.hpp"

// POSIX asks the program to declare environ itself; copy hands it to posix_spawnp so that xclip
// inherits DISPLAY and finds the same X server as this test.
extern char** environ;

namespace zorvi::shell {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;
using std::chrono::steady_clock;

// Runs the main loop until `done` holds or 20 s have passed.
void spin_until(const std::function<bool()>& done) {
  // A condition that never holds ends the wait here without an error, so each caller must look for
  // itself whether its answer came.
  const auto deadline = steady_clock::now() + std::chrono::seconds(20);
  // The blocking iteration below returns only when some event is dispatched. This timer wakes it
  // every 20 ms, so that the condition and the deadline are looked at again even on an idle
  // display.
  const guint tick = g_timeout_add(20, [](gpointer) { return gboolean(G_SOURCE_CONTINUE); }, nullptr);
  while (!done() && steady_clock::now() < deadline) g_main_context_iteration(nullptr, TRUE);
  // The callback asks to continue each time, so the source would keep ticking after the wait
  // unless it is removed by its id.
  g_source_remove(tick);
}

// Turns the callback command into a plain call by running the main loop until the answer is in. A
// wait that runs out becomes a CommandFailure of its own, so the tests print a text instead of
// reading an empty optional.
ListingAnswer list() {
  std::optional<ListingAnswer> answer;
  clipboard_files([&](ListingAnswer a) { answer = std::move(a); });
  spin_until([&] { return answer.has_value(); });
  if (!answer) return CommandFailure{"(no answer)"};
  return *answer;
}

// Works like list(), for one entry's bytes. The runtime is static so that it outlives each call: a
// file is opened on it off the main thread while this function waits in the main loop.
BytesAnswer read(std::int64_t count, std::uint64_t index) {
  std::optional<BytesAnswer> answer;
  static Runtime runtime;
  clipboard_file(runtime, count, index, [&](BytesAnswer a) { answer = std::move(a); });
  spin_until([&] { return answer.has_value(); });
  if (!answer) return CommandFailure{"(no answer)"};
  return *answer;
}

// Works on both answer variants. The text for a success differs from every error the tests expect,
// so comparing with an expected error fails on an unexpected success.
template <class T>
std::string failure(const T& answer) {
  const auto* f = std::get_if<CommandFailure>(&answer);
  return f ? f->text : "(no failure)";
}

// Brings both successful forms to plain bytes. For a source, still_valid() is asked first and an
// engaged result is the reason to refuse, so a stale source gives empty bytes, as a failure does.
// A test that compares with non-empty content therefore notices both.
Bytes bytes_of(const BytesAnswer& answer) {
  if (const auto* source = std::get_if<std::shared_ptr<platform::ByteSource>>(&answer))
    return (*source)->still_valid() ? Bytes{} : (*source)->read(0, static_cast<std::size_t>((*source)->size()));
  const auto* b = std::get_if<Bytes>(&answer);
  return b ? *b : Bytes{};
}

// Goes through the stream buffer, since formatted extraction would skip whitespace bytes.
Bytes file_bytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

class ClipboardCommands : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(gtk_init_check(nullptr, nullptr));
    // mkdtemp writes the chosen name over the X's, so this has to be a writable array and not a
    // pointer to a literal.
    char pattern[] = "/tmp/zorvi-clip-XXXXXX";
    ASSERT_TRUE(mkdtemp(pattern));
    dir_ = pattern;
  }
  void TearDown() override {
    // xclip goes first, because it was started on an input file inside the folder that is removed
    // next.
    stop_copier();
    fs::remove_all(dir_);
  }

  // xclip takes the clipboard with `content` as `target` and serves it in
  // the foreground until stopped; returns once it offers `target` here.
  void copy(const std::string& target, const Bytes& content) {
    // The counter gives each copy its own input file, clip-1, then clip-2, so the file of an xclip
    // that is still running is not overwritten.
    const auto source = dir_ / ("clip-" + std::to_string(++copies_));
    // The unnamed stream is closed at the end of this statement, so the content is on disk before
    // xclip opens it.
    std::ofstream(source, std::ios::binary).write(reinterpret_cast<const char*>(content.data()), content.size());
    stop_copier();
    std::vector<std::string> args = {"xclip", "-quiet", "-selection", "clipboard", "-t", target, "-i", source.string()};
    // argv points into the strings of args, so args must stay unchanged until the spawn; the null
    // pointer ends the list.
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    const int spawned = posix_spawnp(&copier_, "xclip", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ASSERT_EQ(spawned, 0);
    bool offered = false;
    // The request for targets is asynchronous too, so the condition runs an inner wait for each
    // reply. One reply is not enough: right after the spawn xclip may not own the clipboard yet,
    // and the question is asked again until the target shows up.
    spin_until([&] {
      std::optional<std::vector<std::string>> targets;
      platform::Pasteboard::general().request_targets([&](std::vector<std::string> t) { targets = std::move(t); });
      spin_until([&] { return targets.has_value(); });
      offered = targets && std::ranges::count(*targets, target) > 0;
      return offered;
    });
    ASSERT_TRUE(offered) << target;
  }
  void copy_files(const std::vector<fs::path>& paths) {
    std::string list;
    // A text/uri-list ends each entry with CR LF. The paths go in without percent-escaping, so
    // names used by the tests must stay free of characters that a URI has to escape.
    for (const auto& p : paths) list += "file://" + p.string() + "\r\n";
    copy("text/uri-list", Bytes(list.begin(), list.end()));
  }
  void stop_copier() {
    // Zero means that no xclip runs. The test matters because kill with 0 would signal the test's
    // whole process group, and with -1 every process it may signal.
    if (copier_ <= 0) return;
    kill(copier_, SIGTERM);
    // Waiting reaps the child and makes sure it is gone before the next copy starts or the folder
    // is removed.
    waitpid(copier_, nullptr, 0);
    copier_ = 0;
  }
  fs::path write(const std::string& name, const std::string& content) {
    std::ofstream(dir_ / name, std::ios::binary) << content;
    return dir_ / name;
  }

  fs::path dir_;
  pid_t copier_ = 0;
  int copies_ = 0;
};

TEST_F(ClipboardCommands, CopiedFilesListWithTypesAndReadBackByIndex) {
  const auto notes = write("NOTES.MD", "# notes\n");
  std::string jpeg = "\xff\xd8\xff\xe0 not really a jpeg";
  jpeg += std::string(200000, '\x01');
  const auto photo = write("a.JPEG", jpeg);
  // The third path is never created. It must be left out of the listing, which is why only indexes
  // 0 and 1 exist below.
  copy_files({notes, photo, dir_ / "deleted.txt"});

  auto listing = list();
  ASSERT_TRUE(std::holds_alternative<nlohmann::json>(listing)) << failure(listing);
  const auto& json = std::get<nlohmann::json>(listing);
  EXPECT_EQ(json["files"], nlohmann::json::parse(R"([{"name":"NOTES.MD","mimeType":"text/plain"},
                                                     {"name":"a.JPEG","mimeType":"image/jpeg"}])"));
  const auto count = json["changeCount"].get<std::int64_t>();
  EXPECT_EQ(count, platform::Pasteboard::general().change_count());
  EXPECT_EQ(bytes_of(read(count, 0)), file_bytes(notes));
  EXPECT_EQ(bytes_of(read(count, 1)), file_bytes(photo));
  EXPECT_EQ(failure(read(count, 2)), "No such clipboard file");

  // Gone between listing and reading: the read error, not a shifted entry.
  fs::remove(notes);
  EXPECT_EQ(failure(read(count, 1)), "No such clipboard file");

  // Copied again: whatever was listed before no longer counts.
  copy_files({photo});
  // Index 0 does exist on the new clipboard, so it is the old change count alone that has to
  // refuse this read.
  EXPECT_EQ(failure(read(count, 0)), "The clipboard changed");
}

TEST_F(ClipboardCommands, ObjectsThatAreNotRegularFilesAnswerAtOnce) {
  // Nothing ever opens the other end of this FIFO, so a plain blocking open for reading would
  // hang.
  const auto fifo = dir_ / "pipe.txt";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  fs::create_directory(dir_ / "folder");
  copy_files({fifo, dir_ / "folder"});
  auto listing = list();
  ASSERT_TRUE(std::holds_alternative<nlohmann::json>(listing)) << failure(listing);
  const auto count = std::get<nlohmann::json>(listing)["changeCount"].get<std::int64_t>();
  // Both objects are still listed; the refusal comes only when an entry is read.
  ASSERT_EQ(std::get<nlohmann::json>(listing)["files"].size(), 2u);
  // The two seconds tell a prompt refusal from a stuck one, which would hold read() for the 20 s
  // of spin_until.
  const auto start = steady_clock::now();
  EXPECT_EQ(failure(read(count, 0)), fifo.string() + ": Not a regular file");
  EXPECT_EQ(failure(read(count, 1)), (dir_ / "folder").string() + ": Is a directory");
  EXPECT_LT(steady_clock::now() - start, std::chrono::seconds(2));
}

TEST_F(ClipboardCommands, DeletedFilesAndTextListNothing) {
  copy_files({dir_ / "gone.png"});
  auto listing = list();
  ASSERT_TRUE(std::holds_alternative<nlohmann::json>(listing)) << failure(listing);
  EXPECT_EQ(std::get<nlohmann::json>(listing)["files"], nlohmann::json::array());

  const std::string text = "just words";
  copy("UTF8_STRING", Bytes(text.begin(), text.end()));
  listing = list();
  ASSERT_TRUE(std::holds_alternative<nlohmann::json>(listing)) << failure(listing);
  EXPECT_EQ(std::get<nlohmann::json>(listing)["files"], nlohmann::json::array());
  // The count is the current one, so the error comes from index 0 lying outside an empty listing.
  EXPECT_EQ(failure(read(std::get<nlohmann::json>(listing)["changeCount"].get<std::int64_t>(), 0)),
            "No such clipboard file");
}

// A 3x2 picture with distinct pixels, as `format` (png, bmp, tiff).
Bytes picture(const char* format) {
  GdkPixbuf* pixbuf = gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, 3, 2);
  // A row holds 3 * 3 = 9 bytes of pixels but may be padded, so rows are found by the stride.
  const int stride = gdk_pixbuf_get_rowstride(pixbuf);
  guchar* pixels = gdk_pixbuf_get_pixels(pixbuf);
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 3; ++x) {
      guchar* p = pixels + y * stride + x * 3;
      // The formulas give each pixel its own colour: (0,0) is 7, 3, 0 and (2,1) is 87, 103, 100.
      // Swapped rows, columns or channels would show.
      p[0] = static_cast<guchar>(40 * x + 7);
      p[1] = static_cast<guchar>(100 * y + 3);
      p[2] = static_cast<guchar>(x * y * 50);
    }
  gchar* buffer = nullptr;
  gsize size = 0;
  EXPECT_TRUE(gdk_pixbuf_save_to_buffer(pixbuf, &buffer, &size, format, nullptr, nullptr));
  Bytes out(buffer, buffer + size);
  g_free(buffer);
  g_object_unref(pixbuf);
  return out;
}

// Pixels of encoded image bytes as RGB rows, to compare two encodings.
std::vector<std::uint8_t> rgb(const Bytes& encoded) {
  GdkPixbufLoader* loader = gdk_pixbuf_loader_new();
  gdk_pixbuf_loader_write(loader, encoded.data(), encoded.size(), nullptr);
  gdk_pixbuf_loader_close(loader, nullptr);
  // The loader owns this pixbuf, so its pixels are copied before the loader is released. It is
  // null when the bytes did not decode, and the result is then empty.
  GdkPixbuf* pixbuf = gdk_pixbuf_loader_get_pixbuf(loader);
  std::vector<std::uint8_t> out;
  if (pixbuf) {
    // The encodings may decode to three or four channels; stepping by the real number and taking
    // the first three leaves alpha out of the comparison.
    const int channels = gdk_pixbuf_get_n_channels(pixbuf), stride = gdk_pixbuf_get_rowstride(pixbuf);
    const guchar* px = gdk_pixbuf_get_pixels(pixbuf);
    for (int y = 0; y < gdk_pixbuf_get_height(pixbuf); ++y)
      for (int x = 0; x < gdk_pixbuf_get_width(pixbuf); ++x)
        for (int c = 0; c < 3; ++c) out.push_back(px[y * stride + x * channels + c]);
  }
  g_object_unref(loader);
  return out;
}

// The size is tested first so that std::equal never reads past short input; a bare signature with
// nothing after it does not count.
bool is_png(const Bytes& b) {
  const Bytes signature = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  return b.size() > signature.size() && std::equal(signature.begin(), signature.end(), b.begin());
}

TEST_F(ClipboardCommands, AnImageIsOneEntryAnsweredAsPng) {
  const Bytes png = picture("png");
  copy("image/png", png);
  auto listing = list();
  ASSERT_TRUE(std::holds_alternative<nlohmann::json>(listing)) << failure(listing);
  EXPECT_EQ(std::get<nlohmann::json>(listing)["files"],
            nlohmann::json::parse(R"([{"name":"image.png","mimeType":"image/png"}])"));
  EXPECT_EQ(bytes_of(read(std::get<nlohmann::json>(listing)["changeCount"].get<std::int64_t>(), 0)), png);

  // Other formats are answered re-encoded, so the bytes cannot be compared with the source. All
  // three formats keep the pixels exactly, which makes the decoded colours comparable.
  for (const auto& [format, target] : {std::pair{"bmp", "image/bmp"}, std::pair{"tiff", "image/tiff"}}) {
    copy(target, picture(format));
    listing = list();
    ASSERT_TRUE(std::holds_alternative<nlohmann::json>(listing)) << failure(listing);
    EXPECT_EQ(std::get<nlohmann::json>(listing)["files"].size(), 1u) << format;
    auto answer = read(std::get<nlohmann::json>(listing)["changeCount"].get<std::int64_t>(), 0);
    // Needed besides the pixel check, because rgb() would decode an unconverted BMP or TIFF just
    // as well.
    ASSERT_TRUE(is_png(bytes_of(answer))) << format << ": " << failure(answer);
    EXPECT_EQ(rgb(bytes_of(answer)), rgb(png)) << format;
  }

  // The clipboard offers an image type with bytes that do not decode. The listing still succeeds,
  // and the error appears when the entry is read.
  const std::string junk = "not an image at all";
  copy("image/bmp", Bytes(junk.begin(), junk.end()));
  listing = list();
  ASSERT_TRUE(std::holds_alternative<nlohmann::json>(listing)) << failure(listing);
  EXPECT_EQ(failure(read(std::get<nlohmann::json>(listing)["changeCount"].get<std::int64_t>(), 0)),
            "Unreadable clipboard image");
}

}  // namespace
}  // namespace zorvi::shell
