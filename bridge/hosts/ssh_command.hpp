#pragma once
#include <boost/asio/awaitable.hpp>
#include <chrono>
#include <string>
#include <vector>

#include "zorvi/common/child_process.hpp"

namespace zorvi::bridge::hosts {

// The argument list every ssh run of the bridge uses; the caller runs "ssh"
// with it and appends a remote command, if any.
// `control_persist` is how long a master that this run starts outlives its
// last client.
std::vector<std::string> ssh_args(const std::string& target, const std::string& control_dir,
                                  const std::vector<std::string>& extra, std::string_view control_persist = "10m");

struct RunResult {
  std::string output;  // stdout and stderr together, trimmed
  std::string error;   // empty on success
};

// Runs a program with standard output and error collected together; the
// child is killed when `deadline` passes.
boost::asio::awaitable<RunResult> run_collect(std::chrono::steady_clock::time_point deadline,
                                              zorvi::common::SpawnOptions options);

// Runs ssh with ssh_args(...); the child is killed when `deadline` passes.
boost::asio::awaitable<RunResult> run_ssh(std::chrono::steady_clock::time_point deadline,
                                          const std::string& target, const std::string& control_dir,
                                          const std::vector<std::string>& extra,
                                          std::string_view control_persist = "10m");

// The output's last line, or the error when there is no output.
std::string ssh_failure_detail(const std::string& output, const std::string& error);

std::string trim_space(std::string_view s);

}  // namespace zorvi::bridge::hosts
