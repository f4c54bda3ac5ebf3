#include "NetworkWatch.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <memory>
#include <string>
#include <utility>

namespace {

struct InterfacesDeleter {
  void operator()(ifaddrs* list) const noexcept { freeifaddrs(list); }
};

// One line for each interface's state and for each of its addresses, in
// order.
std::vector<std::string> CurrentInterfaces() {
  ifaddrs* list = nullptr;
  if (getifaddrs(&list) != 0) return {};
  const std::unique_ptr<ifaddrs, InterfacesDeleter> owned(list);
  std::vector<std::string> lines;
  for (const ifaddrs* entry = list; entry; entry = entry->ifa_next) {
    std::string line = entry->ifa_name ? entry->ifa_name : "";
    const sockaddr* address = entry->ifa_addr;
    std::array<char, INET6_ADDRSTRLEN> text{};
    if (address && address->sa_family == AF_INET) {
      inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(address)->sin_addr, text.data(),
                text.size());
    } else if (address && address->sa_family == AF_INET6) {
      inet_ntop(AF_INET6, &reinterpret_cast<const sockaddr_in6*>(address)->sin6_addr,
                text.data(), text.size());
    } else {
      // The interface itself: whether it is up and has a carrier.
      line += (entry->ifa_flags & IFF_UP) ? " up" : " down";
      line += (entry->ifa_flags & IFF_RUNNING) ? " running" : "";
    }
    lines.push_back(line + " " + text.data());
  }
  std::sort(lines.begin(), lines.end());
  return lines;
}

int OpenNetlink() {
  const int fd = socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC | SOCK_NONBLOCK, NETLINK_ROUTE);
  if (fd < 0) return -1;
  sockaddr_nl groups{};
  groups.nl_family = AF_NETLINK;
  groups.nl_groups = RTMGRP_LINK | RTMGRP_IPV4_IFADDR | RTMGRP_IPV6_IFADDR;
  if (bind(fd, reinterpret_cast<const sockaddr*>(&groups), sizeof groups) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

// Reads every message waiting; whether there was any (or so many that some
// were lost).
bool DrainMessages(int fd) {
  bool any = false;
  std::array<char, 16 * 1024> buffer{};
  for (;;) {
    const ssize_t got = recv(fd, buffer.data(), buffer.size(), MSG_DONTWAIT);
    if (got > 0) {
      any = true;
    } else if (got < 0 && errno == EINTR) {
      continue;
    } else if (got < 0 && errno == ENOBUFS) {
      any = true;
    } else {
      return any;
    }
  }
}

}  // namespace

NetworkWatch::NetworkWatch() : socket_(OpenNetlink()), interfaces_(CurrentInterfaces()) {}

NetworkWatch::~NetworkWatch() {
  if (socket_ >= 0) close(socket_);
}

bool NetworkWatch::Changed() {
  if (socket_ < 0 || !DrainMessages(socket_)) return false;
  std::vector<std::string> now = CurrentInterfaces();
  if (now == interfaces_) return false;
  interfaces_ = std::move(now);
  return true;
}
