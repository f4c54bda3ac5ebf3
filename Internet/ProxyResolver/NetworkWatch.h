// Whether the machine's interfaces or their addresses changed: told by the
// kernel (netlink), and checked against the addresses as they were, so that
// an address's lifetime renewed, which the kernel also tells, is no change.
// A laptop moving from the office to home or onto a VPN is one, and so the
// proxy script is fetched again, as Windows' client fetches it again when
// the computer's address changes.
#pragma once

#include <string>
#include <vector>

class NetworkWatch {
 public:
  NetworkWatch();
  ~NetworkWatch();
  NetworkWatch(const NetworkWatch&) = delete;
  NetworkWatch& operator=(const NetworkWatch&) = delete;

  // What to wait on for the kernel's word; -1 when it cannot be had (the
  // network is then never taken as changed).
  int Descriptor() const { return socket_; }

  // Whether the interfaces or addresses differ from the last call's (or
  // the start's); reads what the kernel has said so far without waiting.
  bool Changed();

 private:
  int socket_ = -1;
  std::vector<std::string> interfaces_;  // each interface's name, state and addresses
};
