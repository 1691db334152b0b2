#pragma once
#include <boost/asio/io_context.hpp>
#include <string>

#include "zorvi/common/unique_fd.hpp"

namespace zorvi::shell {

// Copies a child's output lines to `dest_fd` as "[name] line\n", one write per
// line, on `io`, until the pipe ends. `already_read` holds bytes taken from
// the pipe before (after a startup line). Bad UTF-8 is replaced, never a
// reason to stop: a stopped reader would kill the child with SIGPIPE.
void forward_child_output(boost::asio::io_context& io, std::string name, common::UniqueFd pipe, int dest_fd,
                          std::string already_read = {});

}  // namespace zorvi::shell
