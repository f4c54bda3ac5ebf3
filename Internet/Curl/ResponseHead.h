// The status and header lines of one HTTP response.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class ResponseHead {
 public:
  ResponseHead() = default;
  explicit ResponseHead(int status) : status_(status) {}

  // The status of a status line ("HTTP/1.1 200 OK"); nullopt for other lines.
  static std::optional<int> StatusOfLine(std::string_view line);

  // Whether the client refuses a response for this header line: a
  // transfer-coding other than chunked, which it never asks for, or a
  // Content-Length too large for any body.
  static bool RefusedLine(std::string_view line);

  int Status() const { return status_; }
  // A proxy's refusal until it is signed in to (407); going direct, a
  // server's that says so.
  bool AsksForProxySignIn() const { return status_ == 407; }
  // A header line without its line break; a line starting with a blank
  // continues the one before.
  void AddLine(std::string_view line);
  // The value of the occurrence-th header called name (any case), trimmed.
  std::optional<std::string_view> Value(std::string_view name,
                                        std::size_t occurrence = 0) const;
  // The realm a Proxy-Authenticate header names; empty when none does.
  std::string ProxyRealm() const;

 private:
  int status_ = 0;
  std::vector<std::string> lines_;
};
