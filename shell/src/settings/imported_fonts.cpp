/*
 * Lists, stores or removes imported fonts in one command, chosen by its arguments: no id lists
 * every font, an id alone erases that font, and an id with a value stores it. Both kinds of change
 * end in the same save and answer with an empty array.
 */
#include <string_view>

#include "commands/command_bodies.hpp"
#include "platform/json_store.hpp"

namespace zorvi::shell::commands {
namespace {

constexpr const char* kFontStoreName = "fonts.json";
constexpr std::string_view kFontIdPrefix = "imported-";
constexpr std::size_t kMaxFontIdBytes = 100;
constexpr std::size_t kMaxFonts = 50;
// This is 28 * 1024 * 1024, checked against each value alone and not against the sum of all fonts.
constexpr std::size_t kMaxFontBytes = 29'360'128;

bool valid_font_id(std::string_view id) { return id.starts_with(kFontIdPrefix) && id.size() <= kMaxFontIdBytes; }

}  // namespace

// Font texts are the page's own JSON, kept and answered without parsing.
void imported_fonts(CommandCall& call) {
  Arguments args(call);
  const auto id = args.optional_text("id");
  const auto value = args.optional_text("value");
  if (!call.caller_trusted()) return call.reply.reject("Untrusted font request");

  std::optional<platform::JsonStore> store;
  try {
    store = platform::JsonStore::open(call.data_folder() / kFontStoreName);
  } catch (const std::exception& e) {
    return call.reply.reject(e.what());
  }
  if (!id) {
    nlohmann::json all = nlohmann::json::array();
    for (const auto& [key, font] : store->entries().items()) all.push_back(nlohmann::json(font));
    return call.reply.resolve(all);
  }
  if (!valid_font_id(*id)) return call.reply.reject("Invalid font ID");
  if (!value) {
    store->erase(*id);
  } else {
    // Replacing a stored font is still allowed when 50 are held; only a new id would be the 51st
    // and is rejected.
    if (value->size() > kMaxFontBytes || (!store->contains(*id) && store->size() >= kMaxFonts))
      return call.reply.reject("Font storage limit reached");
    store->set(*id, *value);
  }
  try {
    store->save();
  } catch (const std::exception& e) {
    return call.reply.reject(e.what());
  }
  call.reply.resolve(nlohmann::json::array());
}

}  // namespace zorvi::shell::commands
