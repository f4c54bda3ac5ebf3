// The proxy resolver's answers, kept for the URLs each holds for (its
// scope, ResolverProtocol.h) until the resolver says that the settings or
// the network changed, or a fresh resolver takes over: a later Start then
// asks no other process. A proxy script's answers are never kept, as the
// script may look at the whole URL.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "ResolverProtocol.h"

class AnswerCache {
 public:
  // The entries kept for url; nullptr when there are none.
  const std::vector<std::string>* Find(const std::string& url) const;
  void Keep(const std::string& url, AnswerScope scope, const std::vector<std::string>& entries);
  void Clear();

 private:
  std::optional<std::vector<std::string>> forAll_;
  std::map<std::string, std::vector<std::string>> byOrigin_;  // "scheme://host:port"
};
