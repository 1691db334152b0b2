#pragma once
// Access to "settings.json" that no file can turn against the window: read
// within a size bound, regular files only, and every write on one worker
// thread of its own, in the order asked.
#include <filesystem>
#include <functional>
#include <string>

#include "platform/json_store.hpp"

namespace zorvi::shell {

// "settings.json" of `data_folder`; throws as platform::JsonStore::open,
// Unusable for a file over kMaxSettingsFileBytes.
platform::JsonStore open_settings_store(const std::filesystem::path& data_folder);

// Bytes the stored settings take in the page's localStorage: keys and
// string values of settings keys.
std::size_t settings_bytes(const nlohmann::ordered_json& entries);

// Hands `problem` to `report` the first time this process meets a problem
// with the store; later ones are dropped, so the log says it once.
void report_settings_problem_once(const std::function<void(const std::string&)>& report, const std::string& problem);

// Runs `work` on the settings thread after the work posted before it.
void post_settings_work(std::function<void()> work);

}  // namespace zorvi::shell
