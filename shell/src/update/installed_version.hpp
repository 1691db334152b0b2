#pragma once
// Which program a launch runs: the newest installed update that checks out,
// else the program that was built.
#include <filesystem>
#include <optional>
#include <string>

namespace zorvi::shell::update {

// The "zorvi-desktop" of the newest folder <data>/versions/<version> whose
// name is a version newer than `built_version` and whose programs are
// regular executable files of this user that nobody else may change,
// reached through no link below the data folder. Nothing when no installed
// version qualifies: the built program runs.
std::optional<std::filesystem::path> newest_installed_program(const std::filesystem::path& data_folder,
                                                              const std::string& built_version);

}  // namespace zorvi::shell::update
