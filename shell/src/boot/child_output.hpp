#pragma once
#include <string>

#include "zorvi/common/unique_fd.hpp"

namespace zorvi::shell {

// Copies a child's output lines to `dest_fd` as "[name] line\n", one write per
// line, on a detached thread, until the pipe ends. `already_read` holds bytes
// taken from the pipe before (after a startup line). Bad UTF-8 is replaced,
// never a reason to stop: a stopped reader would kill the child with SIGPIPE.
void forward_child_output(std::string name, common::UniqueFd pipe, int dest_fd, std::string already_read = {});

// The same, on the calling thread (for tests and the thread body).
void copy_child_lines(const std::string& name, int pipe_fd, int dest_fd, std::string already_read);

}  // namespace zorvi::shell
