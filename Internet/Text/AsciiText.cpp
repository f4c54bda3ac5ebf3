#include "AsciiText.h"

#include <charconv>

std::string_view Trim(std::string_view text, std::string_view blanks) {
  const std::size_t first = text.find_first_not_of(blanks);
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

std::optional<std::uint16_t> PortNumber(std::string_view text) {
  unsigned value = 0;
  const char* const end = text.data() + text.size();
  // from_chars takes no sign, no blank and no base prefix for an unsigned.
  const auto [stop, error] = std::from_chars(text.data(), end, value);
  if (error != std::errc() || stop != end || value < 1 || value > 65535) return std::nullopt;
  return static_cast<std::uint16_t>(value);
}
