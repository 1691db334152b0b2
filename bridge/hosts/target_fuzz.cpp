// Fuzz target: host target validation and the ssh argument list built from
// a target that passed it.
#include <cstdint>
#include <cstdlib>

#include "hosts/ssh_command.hpp"
#include "hosts/ssh_target.hpp"

using namespace zorvi::bridge::hosts;

namespace {

void check(bool ok) {
  if (!ok) std::abort();
}

bool port_in_range(const std::string& digits) {
  if (digits.empty() || digits.size() > 5) return false;
  for (char c : digits)
    if (c < '0' || c > '9') return false;
  int v = std::atoi(digits.c_str());
  return v >= 1 && v <= 65535;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string target(reinterpret_cast<const char*>(data), size);
  auto parsed = parse_ssh_target(target);
  auto split = split_ssh_target(target);
  auto [gateway, gateway_ok] = gateway_addr_for(target);
  if (!parsed) return 0;

  // What reaches ssh: a destination that cannot pass for an option, with no
  // byte a shell or ssh would read specially.
  check(target_matches_syntax(target));
  check(split.ok && gateway_ok);
  // A user part may begin with "-" ("-e@host"): the "--" before the
  // destination keeps ssh from reading it as an option. The host may not.
  auto host = parsed->destination.substr(parsed->destination.find('@') + 1);
  check(!host.empty() && host[0] != '-' && host[0] != '.' && host[0] != '_');
  for (char c : parsed->destination) {
    bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' ||
                 c == '_' || c == '-' || c == '@';
    check(plain);
  }
  check(parsed->port.empty() || port_in_range(parsed->port));
  check(parsed->gateway.starts_with("127.0.0.1:") && port_in_range(parsed->gateway.substr(10)));
  check(parsed->destination == split.destination && parsed->port == split.port && parsed->gateway == gateway);

  auto args = ssh_args(target, "/tmp/zorvi-ssh-0", {"-W", parsed->gateway});
  check(args.size() >= 2 && args[args.size() - 2] == "--" && args.back() == parsed->destination);
  return 0;
}
