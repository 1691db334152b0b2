#pragma once
#include <boost/asio/any_io_executor.hpp>
#include <utility>

#include "hosts/host_registry.hpp"
#include "terminal/active_streams.hpp"
#include "terminal/stream_pool.hpp"

namespace zorvi::bridge::terminal {

// What every terminal and control stream shares: the hosts they reach, the
// per-host stream slots and the list a shutdown stops first.
struct StreamContext {
  StreamContext(boost::asio::any_io_executor ex, hosts::HostRegistry& registry)
      : hosts(registry), active_streams(std::move(ex)) {}

  hosts::HostRegistry& hosts;
  PtyStreamPool pty_streams;
  ActiveStreams active_streams;
};

}  // namespace zorvi::bridge::terminal
