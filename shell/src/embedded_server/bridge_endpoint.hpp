#pragma once
#include <string>

namespace zorvi::shell {

// The bridge's listening address ("IP:port", IPv6 in brackets) and its
// per-launch token; each embedded-server connection works on its own copy.
struct BridgeEndpoint {
  std::string address;
  std::string token;
};

}  // namespace zorvi::shell
