// A login the user typed for a proxy, as the sign-in keeps it and a transfer
// sends it (ProxySignIn.h).
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "Secrets.h"

class KerberosTicket;

struct ProxyLogin {
  std::string userName;  // UTF-8, as libcurl sends it
  SecretText password;
  // The sign-in scheme (one of libcurl's CURLAUTH_ bits) the proxy accepted
  // this login with; 0 until it has. Knowing it lets the next request sign
  // in at once instead of first taking the proxy's refusal.
  unsigned long scheme = 0;
  // The schemes (CURLAUTH_ bits) the proxy offered when it asked for this
  // login: until it accepted one, which one the login goes out with.
  unsigned long offered = 0;
  // Got for this name and password when the proxy offered Negotiate; it
  // goes with the login. Null otherwise, or when the realm refused them.
  std::shared_ptr<const KerberosTicket> ticket;
  // Told apart from every other login the process has stored, without
  // keeping anything of its password: the store numbers each one.
  std::uint64_t serial = 0;
};
