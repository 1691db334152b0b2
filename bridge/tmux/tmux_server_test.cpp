/*
 * Checks server names and paths against a table of accepted and refused cases, then the exact
 * arguments built from them.
 */
#include "tmux/tmux_server.hpp"

#include <gtest/gtest.h>

namespace zorvi::bridge::tmux {
namespace {

TEST(TmuxServer, NamesAndSocketPaths) {
  struct Case {
    std::string name;
    bool valid;
  } cases[] = {
      {"work", true},         {"a.b_c@d+e-f", true},   {"default", true},   {"", false},
      {".", false},           {"..", false},           {"a b", false},      {"a;b", false},
      {"/tmp/tmux-0/s", true}, {"/tmp/../etc/x", false}, {"/tmp/x/..", false}, {"/tmp/x/..y", true},
      {"relative/x", false},  {"/tmp/a b", false},     {"/", false},        {"x$y", false},
  };
  // The name is printed on failure, since all cases share this line.
  for (const auto& c : cases) EXPECT_EQ(valid_server(c.name), c.valid) << c.name;
  // Two characters is the shortest path accepted; "/" alone is refused in the table.
  EXPECT_TRUE(valid_socket_path("/s"));
  // Long enough and made of allowed characters, this one fails only on its ending.
  EXPECT_FALSE(valid_socket_path("/.."));

  using V = std::vector<std::string>;
  EXPECT_EQ(server_args(""), V{});
  EXPECT_EQ(server_args("w"), (V{"-L", "w"}));
  EXPECT_EQ(server_args("/tmp/s"), (V{"-S", "/tmp/s"}));
  EXPECT_EQ(pty_server_args("h", "default"), V{});
  EXPECT_EQ(pty_server_args("h", "w"), (V{"-L", "w"}));
  // An empty name yields no arguments from server_args but is refused here.
  EXPECT_FALSE(pty_server_args("h", "").has_value());
  EXPECT_FALSE(pty_server_args("", "w").has_value());
}

}  // namespace
}  // namespace zorvi::bridge::tmux
