/*
 * Reads the desktop clipboard asynchronously through GTK and counts its changes of owner. A
 * request moves the caller's callback to the heap with hold, passes it through GTK as user data
 * and gets it back with take when the answer arrives. Image requests go a step further: the
 * received bytes are decoded with GdkPixbuf and encoded again as PNG.
 */
#include "platform/pasteboard.hpp"

#include <gtk/gtk.h>

#include "platform/gobject_ptr.hpp"

namespace zorvi::shell::platform {
namespace {

GtkClipboard* clipboard() { return gtk_clipboard_get(GDK_SELECTION_CLIPBOARD); }

// Owns a callback while GTK holds it as plain user data.
template <class F>
gpointer hold(F f) {
  return new F(std::move(f));
}
// Call exactly once for each hold, with the same F, because the cast is unchecked and the heap
// copy is deleted. The callback is moved out first, so nothing is left to free once it runs.
template <class F>
F take(gpointer data) {
  auto* held = static_cast<F*>(data);
  F f = std::move(*held);
  delete held;
  return f;
}

std::optional<Bytes> encode_png(const std::string& mime_type, const Bytes& data) {
  GError* error = nullptr;
  GObjectPtr<GdkPixbufLoader> loader(gdk_pixbuf_loader_new_with_mime_type(mime_type.c_str(), &error));
  // The error is cleared after each step because GLib expects an empty one at the start of the
  // next call.
  g_clear_error(&error);
  if (!loader) return std::nullopt;
  const bool fed = gdk_pixbuf_loader_write(loader.get(), data.data(), data.size(), &error);
  g_clear_error(&error);
  // Closed even after a failed write, since a loader must be closed before its last reference
  // goes.
  const bool closed = gdk_pixbuf_loader_close(loader.get(), &error);
  g_clear_error(&error);
  GdkPixbuf* pixbuf = gdk_pixbuf_loader_get_pixbuf(loader.get());  // owned by the loader
  if (!fed || !closed || !pixbuf) return std::nullopt;
  gchar* buffer = nullptr;
  gsize size = 0;
  std::optional<Bytes> png;
  if (gdk_pixbuf_save_to_buffer(pixbuf, &buffer, &size, "png", &error, nullptr)) {
    const auto* p = reinterpret_cast<const std::uint8_t*>(buffer);
    png.emplace(p, p + size);
  }
  g_clear_error(&error);
  g_free(buffer);
  return png;
}

}  // namespace

Pasteboard& Pasteboard::general() {
  // Created on the first call, so owner changes before that are not counted. Being static, it
  // keeps the address given to the signal handler valid.
  static Pasteboard instance;
  return instance;
}

Pasteboard::Pasteboard() {
  g_signal_connect(clipboard(), "owner-change", G_CALLBACK(+[](GtkClipboard*, GdkEvent*, gpointer self) {
                     ++static_cast<Pasteboard*>(self)->change_count_;
                   }),
                   this);
}

void Pasteboard::request_targets(std::function<void(std::vector<std::string>)> done) {
  using Done = std::function<void(std::vector<std::string>)>;
  gtk_clipboard_request_targets(
      clipboard(),
      +[](GtkClipboard*, GdkAtom* atoms, gint count, gpointer data) {
        std::vector<std::string> names;
        // No atoms means no targets could be read; the caller then gets an empty list.
        for (gint i = 0; atoms && i < count; ++i) {
          GCharPtr name(gdk_atom_name(atoms[i]));
          if (name) names.emplace_back(name.get());
        }
        take<Done>(data)(std::move(names));
      },
      hold<Done>(std::move(done)));
}

void Pasteboard::request_data(const std::string& target, std::function<void(std::optional<Bytes>)> done) {
  using Done = std::function<void(std::optional<Bytes>)>;
  gtk_clipboard_request_contents(
      clipboard(), gdk_atom_intern(target.c_str(), FALSE),
      +[](GtkClipboard*, GtkSelectionData* selection, gpointer data) {
        std::optional<Bytes> bytes;
        const gint length = selection ? gtk_selection_data_get_length(selection) : -1;
        // A negative length means failure and gives nullopt, while 0 gives an empty but present
        // value.
        if (length >= 0) {
          const guchar* p = gtk_selection_data_get_data(selection);
          bytes.emplace(p, p + length);
        }
        take<Done>(data)(std::move(bytes));
      },
      hold<Done>(std::move(done)));
}

void Pasteboard::request_image_as_png(const std::string& target, std::function<void(std::optional<Bytes>)> done) {
  // The answer comes later, so target is captured by value; it doubles as the MIME type that
  // selects the decoder.
  request_data(target, [target, done = std::move(done)](std::optional<Bytes> data) {
    done(data ? encode_png(target, *data) : std::nullopt);
  });
}

std::optional<std::string> Pasteboard::decodable_image(const std::vector<std::string>& targets) {
  std::vector<std::string> decodable;
  GSList* formats = gdk_pixbuf_get_formats();
  for (GSList* f = formats; f; f = f->next) {
    gchar** types = gdk_pixbuf_format_get_mime_types(static_cast<GdkPixbufFormat*>(f->data));
    for (gchar** t = types; t && *t; ++t) decodable.emplace_back(*t);
    g_strfreev(types);
  }
  // Frees the list alone, as the formats in it belong to GdkPixbuf.
  g_slist_free(formats);
  // The order of targets decides, not that of the decoders: if both PNG and JPEG can be decoded,
  // {"text/html", "image/jpeg", "image/png"} gives "image/jpeg".
  for (const auto& target : targets)
    for (const auto& type : decodable)
      if (target == type) return target;
  return std::nullopt;
}

}  // namespace zorvi::shell::platform
