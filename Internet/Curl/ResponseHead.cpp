#include "ResponseHead.h"

#include <algorithm>

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

std::string_view Trim(std::string_view text) {
  while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
  return text;
}

char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool SameText(std::string_view a, std::string_view b) {
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(),
                    [](char x, char y) { return Lower(x) == Lower(y); });
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// The value of a quoted string or token at the start of text.
std::string ParameterValue(std::string_view text) {
  if (text.empty() || text.front() != '"') {
    const std::size_t end = text.find_first_of(", \t");
    return std::string(text.substr(0, end));
  }
  std::string value;
  for (std::size_t i = 1; i < text.size() && text[i] != '"'; ++i) {
    if (text[i] == '\\' && i + 1 < text.size()) ++i;
    value += text[i];
  }
  return value;
}

// The realm parameter of one challenge header value, if it has one.
std::optional<std::string> RealmParameter(std::string_view challenge) {
  for (std::size_t at = 0; (at = challenge.find('=', at)) != std::string_view::npos; ++at) {
    std::size_t start = at;
    while (start > 0 && !IsBlank(challenge[start - 1]) && challenge[start - 1] != ',')
      --start;
    if (SameText(Trim(challenge.substr(start, at - start)), "realm"))
      return ParameterValue(Trim(challenge.substr(at + 1)));
  }
  return std::nullopt;
}

}  // namespace

std::optional<int> ResponseHead::StatusOfLine(std::string_view line) {
  if (line.substr(0, 5) != "HTTP/") return std::nullopt;
  const std::size_t space = line.find(' ');
  if (space == std::string_view::npos || line.size() < space + 4) return std::nullopt;
  const std::string_view code = line.substr(space + 1, 3);
  if (!std::all_of(code.begin(), code.end(), IsDigit)) return std::nullopt;
  return (code[0] - '0') * 100 + (code[1] - '0') * 10 + (code[2] - '0');
}

void ResponseHead::AddLine(std::string_view line) {
  if (!line.empty() && IsBlank(line.front()) && !lines_.empty()) {
    lines_.back() += ' ';
    lines_.back() += Trim(line);
    return;
  }
  lines_.emplace_back(line);
}

std::optional<std::string_view> ResponseHead::Value(std::string_view name,
                                                    std::size_t occurrence) const {
  for (const std::string& line : lines_) {
    const std::size_t colon = line.find(':');
    if (colon == std::string::npos) continue;
    if (!SameText(Trim(std::string_view(line).substr(0, colon)), name)) continue;
    if (occurrence-- == 0) return Trim(std::string_view(line).substr(colon + 1));
  }
  return std::nullopt;
}

std::string ResponseHead::ProxyRealm() const {
  for (std::size_t i = 0;; ++i) {
    const std::optional<std::string_view> challenge = Value("Proxy-Authenticate", i);
    if (!challenge) return {};
    if (std::optional<std::string> realm = RealmParameter(*challenge)) return *realm;
  }
}
