/*
 * Prefixes each captured line with the escape sequence that recreates the colours and attributes
 * in effect at its start. One running state passes through the lines in order: it is written out
 * in front of a line, then updated from the sequences inside that line. The state keeps the
 * parameter text that set each attribute or colour, so writing it out is a matter of joining the
 * non-empty pieces.
 */
#include "sgr_carry.hpp"

namespace zorvi::bridge::tmux {

namespace {

std::vector<std::string_view> split_params(std::string_view params) {
  std::vector<std::string_view> out;
  for (;;) {
    auto semi = params.find(';');
    // With no semicolon left, substr takes the whole rest. Empty input still gives one empty
    // token, and "1;" gives "1" and "".
    out.push_back(params.substr(0, semi));
    if (semi == std::string_view::npos) return out;
    params.remove_prefix(semi + 1);
  }
}

int number(std::string_view p) {
  // An empty parameter counts as 0, so ESC [ m resets. The four-digit limit keeps v from
  // overflowing; the -1 for anything else matches no case or range below.
  if (p.empty() || p.size() > 4) return p.empty() ? 0 : -1;
  int v = 0;
  for (char c : p) {
    if (c < '0' || c > '9') return -1;
    v = v * 10 + (c - '0');
  }
  return v;
}

}  // namespace

void SgrState::apply_params(std::string_view params) {
  auto p = split_params(params);
  for (std::size_t i = 0; i < p.size(); ++i) {
    std::string_view tok = p[i];
    // Colon forms ("4:3", "38:2::1:2:3") carry their arguments inside.
    if (auto colon = tok.find(':'); colon != std::string_view::npos) {
      int head = number(tok.substr(0, colon));
      // "4:0" switches underline off, while "4:3" is kept whole so that its style survives.
      if (head == 4) attrs_[kUnderline] = tok.substr(colon + 1) == "0" ? "" : std::string(tok);
      if (head == 38) fg_ = tok;
      if (head == 48) bg_ = tok;
      if (head == 58) underline_colour_ = tok;
      continue;
    }
    int n = number(tok);
    if (n == 38 || n == 48 || n == 58) {
      // Extended colour: 5;index or 2;r;g;b follow as separate parameters.
      std::size_t extra = 0;
      if (i + 1 < p.size() && p[i + 1] == "5") extra = 2;
      if (i + 1 < p.size() && p[i + 1] == "2") extra = 4;
      // "1;38;5" has no index after the 5, so it stops here with bold already applied.
      if (extra == 0 || i + extra >= p.size()) return;  // malformed: the rest is unreadable
      std::string colour(tok);
      for (std::size_t k = 1; k <= extra; ++k) colour.append(";").append(p[i + k]);
      // Skips the colour's arguments; otherwise the 5 in "38;5;200" would also be read as blink.
      i += extra;
      (n == 38 ? fg_ : n == 48 ? bg_ : underline_colour_) = std::move(colour);
      continue;
    }
    switch (n) {
      case 0:
        *this = SgrState();
        break;
      case 1: attrs_[kBold] = "1"; break;
      case 2: attrs_[kDim] = "2"; break;
      case 3: attrs_[kItalic] = "3"; break;
      case 4: attrs_[kUnderline] = "4"; break;
      case 21: attrs_[kUnderline] = "21"; break;
      case 5: attrs_[kBlink] = "5"; break;
      case 6: attrs_[kBlink] = "6"; break;
      case 7: attrs_[kReverse] = "7"; break;
      case 8: attrs_[kHidden] = "8"; break;
      case 9: attrs_[kStrike] = "9"; break;
      case 53: attrs_[kOverline] = "53"; break;
      // SGR has one off code for both bold and dim.
      case 22: attrs_[kBold].clear(); attrs_[kDim].clear(); break;
      case 23: attrs_[kItalic].clear(); break;
      case 24: attrs_[kUnderline].clear(); break;
      case 25: attrs_[kBlink].clear(); break;
      case 27: attrs_[kReverse].clear(); break;
      case 28: attrs_[kHidden].clear(); break;
      case 29: attrs_[kStrike].clear(); break;
      case 55: attrs_[kOverline].clear(); break;
      case 39: fg_.clear(); break;
      case 49: bg_.clear(); break;
      case 59: underline_colour_.clear(); break;
      default:
        if ((n >= 30 && n <= 37) || (n >= 90 && n <= 97)) fg_ = tok;
        if ((n >= 40 && n <= 47) || (n >= 100 && n <= 107)) bg_ = tok;
        break;
    }
  }
}

void SgrState::apply_text(std::string_view text) {
  for (std::size_t i = 0; i + 1 < text.size(); ++i) {
    if (text[i] != '\x1b' || text[i + 1] != '[') continue;
    std::size_t j = i + 2;
    while (j < text.size() && ((text[j] >= '0' && text[j] <= '9') || text[j] == ';' || text[j] == ':')) ++j;
    if (j < text.size() && text[j] == 'm') apply_params(text.substr(i + 2, j - i - 2));
    // The loop's ++i resumes at j itself, so an ESC that cuts a sequence short can still begin the
    // next one.
    i = j - 1;
  }
}

std::string SgrState::sequence() const {
  std::string params;
  auto add = [&](const std::string& p) {
    if (p.empty()) return;
    if (!params.empty()) params += ';';
    params += p;
  };
  // Bold with red foreground gives ESC [ 1;31 m. No leading 0 is written, so the result is right
  // only when applied to the default state.
  for (const auto& a : attrs_) add(a);
  add(fg_);
  add(bg_);
  add(underline_colour_);
  if (params.empty()) return {};
  return "\x1b[" + params + "m";
}

std::vector<std::string> carry_attributes(const std::vector<std::string>& lines) {
  std::vector<std::string> out;
  out.reserve(lines.size());
  SgrState state;
  for (const auto& line : lines) {
    // This must come before apply_text: a colour that starts within the line belongs in front of
    // the next line, not this one.
    out.push_back(state.sequence() + line);
    state.apply_text(line);
  }
  return out;
}

}  // namespace zorvi::bridge::tmux
