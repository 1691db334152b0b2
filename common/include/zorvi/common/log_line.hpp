#pragma once
#include <chrono>
#include <concepts>
#include <initializer_list>
#include <string>
#include <string_view>

namespace zorvi::common::log {

enum class Level { info, warn };

// One key=value pair; the value is kept as text and quoted when written.
struct Field {
  std::string key;
  std::string value;

  Field(std::string k, std::string v) : key(std::move(k)), value(std::move(v)) {}
  Field(std::string k, const char* v) : key(std::move(k)), value(v) {}
  Field(std::string k, std::string_view v) : key(std::move(k)), value(v) {}
  template <std::integral T>
  Field(std::string k, T v) : key(std::move(k)), value(std::to_string(v)) {}
};

// "2006/01/02 15:04:05 INFO message key=value ..." in local time, no newline.
std::string format_line(std::chrono::system_clock::time_point when, Level level, std::string_view message,
                        std::initializer_list<Field> fields);

// Writes one formatted line to standard error with a single write.
void write(Level level, std::string_view message, std::initializer_list<Field> fields = {});
inline void info(std::string_view message, std::initializer_list<Field> fields = {}) {
  write(Level::info, message, fields);
}
inline void warn(std::string_view message, std::initializer_list<Field> fields = {}) {
  write(Level::warn, message, fields);
}

// Writes `line` plus a newline to `fd` in one write call (retried on EINTR).
void write_line(int fd, std::string_view line);

}  // namespace zorvi::common::log
