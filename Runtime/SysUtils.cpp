#include "SysUtils.h"

#include <algorithm>
#include <array>
#include <utility>

namespace {

constexpr char16_t kReplacement = 0xFFFD;

void AppendUtf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

void AppendUtf16(String& out, char32_t c) {
  if (c < 0x10000) {
    out += static_cast<char16_t>(c);
  } else {
    c -= 0x10000;
    out += static_cast<char16_t>(0xD800 + (c >> 10));
    out += static_cast<char16_t>(0xDC00 + (c & 0x3FF));
  }
}

// Length of the UTF-8 sequence that starts with lead, 0 for a byte that
// cannot start one.
int SequenceLength(unsigned char lead) {
  if (lead < 0x80) return 1;
  if (lead >= 0xC2 && lead <= 0xDF) return 2;
  if (lead >= 0xE0 && lead <= 0xEF) return 3;
  if (lead >= 0xF0 && lead <= 0xF4) return 4;
  return 0;
}

bool IsTrimmedAtEnd(char16_t c) { return c == u'.' || c < 33; }

char16_t AsciiUpper(char16_t c) {
  return c >= u'a' && c <= u'z' ? static_cast<char16_t>(c - u'a' + u'A') : c;
}

}  // namespace

String IntToStr(std::int64_t value) {
  const std::string digits = std::to_string(value);
  return String(digits.begin(), digits.end());
}

String UpperCase(String text) {
  for (char16_t& c : text) c = AsciiUpper(c);
  return text;
}

bool SameText(std::u16string_view first, std::u16string_view second) {
  return std::equal(first.begin(), first.end(), second.begin(), second.end(),
                    [](char16_t a, char16_t b) { return AsciiUpper(a) == AsciiUpper(b); });
}

// Invalid sequences become U+FFFD, so text from outside never breaks the log.
String Utf8ToString(std::string_view utf8) {
  String out;
  out.reserve(utf8.size());
  for (std::size_t i = 0; i < utf8.size();) {
    const auto lead = static_cast<unsigned char>(utf8[i]);
    const int length = SequenceLength(lead);
    if (length == 0 || i + length > utf8.size()) {
      out += kReplacement;
      ++i;
      continue;
    }
    char32_t c = length == 1 ? lead : lead & (0x7F >> length);
    bool valid = true;
    for (int k = 1; k < length; ++k) {
      const auto next = static_cast<unsigned char>(utf8[i + k]);
      valid = valid && (next & 0xC0) == 0x80;
      c = (c << 6) | (next & 0x3F);
    }
    const bool overlong = (length == 3 && c < 0x800) || (length == 4 && c < 0x10000);
    const bool surrogate = c >= 0xD800 && c <= 0xDFFF;
    if (!valid || overlong || surrogate || c > 0x10FFFF) {
      out += kReplacement;
      ++i;
      continue;
    }
    AppendUtf16(out, c);
    i += length;
  }
  return out;
}

// Unpaired surrogates become U+FFFD.
std::string StringToUtf8(const String& text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    char32_t c = text[i];
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() &&
        text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
      c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
      ++i;
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      c = kReplacement;
    }
    AppendUtf8(out, c);
  }
  return out;
}

Exception::Exception(String message)
    : message_(std::move(message)), utf8_(StringToUtf8(message_)) {}

String MessageOf(const std::exception& error) {
  if (const auto* own = dynamic_cast<const Exception*>(&error)) return own->Message();
  return Utf8ToString(error.what());
}

EOSError::EOSError(String message, DWORD errorCode)
    : Exception(std::move(message)), errorCode_(errorCode) {}

EOutOfMemory::EOutOfMemory() : Exception(u"Out of memory") {}

String SysErrorMessage(DWORD errorCode) {
  std::array<WCHAR, 1024> buffer{};
  const DWORD length = FormatMessageW(
      FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS |
          FORMAT_MESSAGE_ARGUMENT_ARRAY,
      nullptr, errorCode, 0, buffer.data(), static_cast<DWORD>(buffer.size()),
      nullptr);
  String text(reinterpret_cast<const char16_t*>(buffer.data()), length);
  while (!text.empty() && IsTrimmedAtEnd(text.back())) text.pop_back();
  return text;
}

void RaiseLastOSError() { RaiseLastOSError(GetLastError()); }

void RaiseLastOSError(DWORD errorCode) {
  if (errorCode == 0) throw EOSError(u"A call to an OS function failed", 0);
  throw EOSError(u"System Error.  Code: " + IntToStr(errorCode) + u".\r\n" +
                     SysErrorMessage(errorCode),
                 errorCode);
}
