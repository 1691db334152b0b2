# The shell's fuzz targets (ZORVI_FUZZ): the window-less parsers, each built
# from its own sources so that no GTK or WebKit is needed.
pkg_check_modules(SODIUM REQUIRED IMPORTED_TARGET libsodium)
pkg_check_modules(LIBARCHIVE REQUIRED IMPORTED_TARGET libarchive)

set(shell_src ${CMAKE_CURRENT_LIST_DIR})
function(zorvi_shell_fuzz name)
  add_executable(${name} ${ARGN})
  target_include_directories(${name} PRIVATE ${shell_src})
  target_link_libraries(${name} PRIVATE zorvi_common nlohmann_json::nlohmann_json PkgConfig::SODIUM
                                        PkgConfig::LIBARCHIVE)
  target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/fuzz)
  add_dependencies(shell_fuzzers ${name})
endfunction()

add_custom_target(shell_fuzzers)
zorvi_shell_fuzz(strict_json_fuzz ${shell_src}/platform/strict_json_fuzz.cpp ${shell_src}/platform/strict_json.cpp)
zorvi_shell_fuzz(menu_spec_fuzz ${shell_src}/menu/menu_spec_fuzz.cpp ${shell_src}/menu/menu_spec.cpp
                 ${shell_src}/platform/strict_json.cpp)
zorvi_shell_fuzz(update_feed_fuzz ${shell_src}/update/update_feed_fuzz.cpp ${shell_src}/update/update_feed.cpp
                 ${shell_src}/update/minisign.cpp ${shell_src}/update/semver.cpp)
zorvi_shell_fuzz(minisign_fuzz ${shell_src}/update/minisign_fuzz.cpp ${shell_src}/update/minisign.cpp)
zorvi_shell_fuzz(update_archive_fuzz ${shell_src}/update/update_archive_fuzz.cpp
                 ${shell_src}/update/update_archive.cpp)
