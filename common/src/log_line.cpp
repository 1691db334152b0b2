/*
 * Builds log lines of a timestamp, level, message and key=value fields, and writes them to a file
 * descriptor. write takes the current time, has format_line build the text and hands it to
 * write_line. Values that could be misread are quoted and escaped so that each stays on one line
 * and apart from its neighbours; the message and keys are written as given.
 */
#include "zorvi/common/log_line.hpp"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <ctime>

#include "zorvi/common/utf8.hpp"

namespace zorvi::common::log {
namespace {

// U+0080 to U+009F, which terminals take for controls (U+009B opens a
// control sequence like ESC [).
bool is_c1_at(std::string_view v, std::size_t i) {
  // In UTF-8 these code points are C2 80 to C2 9F, so U+009B is C2 9B.
  return static_cast<unsigned char>(v[i]) == 0xC2 && i + 1 < v.size() && static_cast<unsigned char>(v[i + 1]) >= 0x80 &&
         static_cast<unsigned char>(v[i + 1]) <= 0x9F;
}

// Values come from requests and remote hosts: anything a reader of the log
// or a terminal showing it could take for something else is quoted.
bool needs_quoting(std::string_view v) {
  // An empty value is written as "" so that it remains visible after the equals sign.
  if (v.empty()) return true;
  for (unsigned char c : v) {
    if (c <= ' ' || c == '"' || c == '=' || c == 0x7f) return true;
  }
  // Steps by whole sequences, so a continuation byte is never tested as the start of a character.
  for (std::size_t i = 0; i < v.size(); i += std::max<std::size_t>(1, utf8_sequence_length(v, i)))
    if (utf8_sequence_length(v, i) == 0 || is_c1_at(v, i)) return true;
  return false;
}

void append_escaped(std::string& out, const char* format, unsigned value) {
  char buf[8];
  std::snprintf(buf, sizeof buf, format, value);
  out += buf;
}

// Invalid UTF-8 bytes become "\xNN" and C1 controls "\u00NN"; valid text
// other than controls is kept as it is.
void append_quoted(std::string& out, std::string_view v) {
  out += '"';
  for (std::size_t i = 0; i < v.size();) {
    unsigned char c = static_cast<unsigned char>(v[i]);
    if (c >= 0x80) {
      std::size_t n = utf8_sequence_length(v, i);
      if (n == 0) {
        append_escaped(out, "\\x%02x", c);
        ++i;
      } else if (is_c1_at(v, i)) {
        append_escaped(out, "\\u%04x", static_cast<unsigned char>(v[i + 1]));
        i += 2;
      } else {
        out.append(v.substr(i, n));
        i += n;
      }
      continue;
    }
    ++i;
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        // The remaining controls are written in hex, so ESC becomes \x1b.
        if (c < 0x20 || c == 0x7f) {
          char buf[8];
          std::snprintf(buf, sizeof buf, "\\x%02x", c);
          out += buf;
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  out += '"';
}

}  // namespace

std::string format_line(std::chrono::system_clock::time_point when, Level level, std::string_view message,
                        std::initializer_list<Field> fields) {
  std::time_t t = std::chrono::system_clock::to_time_t(when);
  std::tm tm {};
  ::localtime_r(&t, &tm);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y/%m/%d %H:%M:%S", &tm);
  std::string out = stamp;
  out += level == Level::info ? " INFO " : " WARN ";
  out += message;
  for (const auto& f : fields) {
    out += ' ';
    out += f.key;
    out += '=';
    if (needs_quoting(f.value)) append_quoted(out, f.value);
    else out += f.value;
  }
  return out;
}

void write_line(int fd, std::string_view line) {
  // Text and newline share one buffer so that one write can carry both, and another writer's
  // output does not land between them.
  std::string buf;
  buf.reserve(line.size() + 1);
  buf.append(line);
  buf += '\n';
  const char* p = buf.data();
  size_t left = buf.size();
  while (left > 0) {
    ssize_t n = ::write(fd, p, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      // Any other error drops the rest of the line without telling the caller.
      return;
    }
    // After a short write, goes on with the bytes that remain.
    p += n;
    left -= static_cast<size_t>(n);
  }
}

void write(Level level, std::string_view message, std::initializer_list<Field> fields) {
  write_line(STDERR_FILENO, format_line(std::chrono::system_clock::now(), level, message, fields));
}

}  // namespace zorvi::common::log
