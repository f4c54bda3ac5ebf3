#include "ResponseHead.h"

#include <algorithm>
#include <utility>

#include "AsciiText.h"

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// Without HTTP's optional white space.
std::string_view Trim(std::string_view text) { return ::Trim(text, kSpaceAndTab); }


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

// Where the quoted string opening at text[open] is closed; the text's end
// when it is not.
std::size_t ClosingQuote(std::string_view text, std::size_t open) {
  for (std::size_t at = open + 1; at < text.size(); ++at) {
    if (text[at] == '\\') {
      ++at;
    } else if (text[at] == '"') {
      return at;
    }
  }
  return text.size();
}

bool EndsWord(char c) { return IsBlank(c) || c == ',' || c == '=' || c == '"'; }

// Where the value after the '=' at text[equals] ends: a token, a quoted
// string, or a token68's padding ("cmVhbG0=").
std::size_t ValueEnd(std::string_view text, std::size_t equals) {
  std::size_t at = equals + 1;
  while (at < text.size() && text[at] == '=') ++at;
  while (at < text.size() && IsBlank(text[at])) ++at;
  if (at < text.size() && text[at] == '"') return ClosingQuote(text, at) + 1;
  while (at < text.size() && !EndsWord(text[at])) ++at;
  return at;
}

// The realm parameter of one challenge header value, if it has one. One
// pass: a proxy's challenge may be long. A quoted value's commas and blanks
// ("nonce=\"a, realm=b\"") are the value's own, blanks may stand around
// the '=', and "realm=" with no value after it ends a token68
// ("Negotiate cmVhbG0=").
std::optional<std::string> RealmParameter(std::string_view challenge) {
  std::string_view word;  // the last one, which an '=' makes a parameter's name
  std::size_t at = 0;
  while (at < challenge.size()) {
    const char c = challenge[at];
    if (c == '=') {
      const std::string_view value = Trim(challenge.substr(at + 1));
      const bool hasValue = !value.empty() && value.front() != '=' && value.front() != ',';
      if (hasValue && AsciiSameText(word, "realm")) return ParameterValue(value);
      word = {};
      at = ValueEnd(challenge, at);
    } else if (c == '"') {
      word = {};
      at = ClosingQuote(challenge, at) + 1;
    } else if (IsBlank(c) || c == ',') {
      if (c == ',') word = {};
      ++at;
    } else {
      const std::size_t start = at;
      while (at < challenge.size() && !EndsWord(challenge[at])) ++at;
      word = challenge.substr(start, at - start);
    }
  }
  return std::nullopt;
}

// The name and the trimmed value of a header line; nullopt without a colon.
std::optional<std::pair<std::string_view, std::string_view>> Split(std::string_view line) {
  const std::size_t colon = line.find(':');
  if (colon == std::string_view::npos) return std::nullopt;
  return std::pair(Trim(line.substr(0, colon)), Trim(line.substr(colon + 1)));
}

bool OnlyChunked(std::string_view codings) {
  while (!codings.empty()) {
    const std::size_t comma = codings.find(',');
    const std::string_view coding = Trim(codings.substr(0, comma));
    if (!coding.empty() && !AsciiSameText(coding, "chunked")) return false;
    codings.remove_prefix(comma == std::string_view::npos ? codings.size() : comma + 1);
  }
  return true;
}

// A length of digits only that no 63-bit count can hold; libcurl drops such
// a length and reads to the close instead.
bool Overflows(std::string_view length) {
  if (length.empty() || !std::all_of(length.begin(), length.end(), IsDigit)) return false;
  const std::size_t firstDigit = std::min(length.find_first_not_of('0'), length.size());
  const std::string_view digits = length.substr(firstDigit);
  constexpr std::string_view kLargest = "9223372036854775807";
  return digits.size() > kLargest.size() ||
         (digits.size() == kLargest.size() && digits > kLargest);
}

}  // namespace

bool ResponseHead::RefusedLine(std::string_view line) {
  const auto header = Split(line);
  if (!header) return false;
  const auto [name, value] = *header;
  if (AsciiSameText(name, "Transfer-Encoding")) return !OnlyChunked(value);
  if (AsciiSameText(name, "Content-Length")) return Overflows(value);
  return false;
}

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
    const auto header = Split(line);
    if (!header || !AsciiSameText(header->first, name)) continue;
    if (occurrence-- == 0) return header->second;
  }
  return std::nullopt;
}

std::string ResponseHead::ProxyRealm() const {
  for (const std::string& line : lines_) {
    const auto header = Split(line);
    if (!header || !AsciiSameText(header->first, "Proxy-Authenticate")) continue;
    if (std::optional<std::string> realm = RealmParameter(header->second)) return *realm;
  }
  return {};
}
