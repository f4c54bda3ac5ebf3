// The system's message table on these systems: the texts of the error lists,
// the system's own (WinApi.h) and the internet client's (InternetErrors.h).
#include <algorithm>
#include <array>
#include <string_view>

#include "InternetErrors.h"
#include "WinApi.h"

namespace {

// The code the system gives when it has no text for a message number.
constexpr DWORD ERROR_MR_MID_NOT_FOUND = 317;

struct Message {
  DWORD code;
  std::u16string_view text;
};

#define TAVREL_MESSAGE(name, code, text) Message{name, text},
constexpr std::array kMessages = {TAVREL_SYSTEM_ERRORS(TAVREL_MESSAGE)
                                      TAVREL_INTERNET_ERRORS(TAVREL_MESSAGE)};
#undef TAVREL_MESSAGE

// A code listed twice would have two texts.
static_assert(std::adjacent_find(kMessages.begin(), kMessages.end(),
                                 [](const Message& a, const Message& b) {
                                   return a.code >= b.code;
                                 }) == kMessages.end(),
              "the error lists are not in strictly ascending order");

const Message* Find(DWORD code) {
  const auto found = std::find_if(kMessages.begin(), kMessages.end(),
                                  [code](const Message& m) { return m.code == code; });
  return found == kMessages.end() ? nullptr : &*found;
}

}  // namespace

DWORD FormatMessageW(DWORD flags, const void* /*source*/, DWORD messageId,
                     DWORD /*languageId*/, LPWSTR buffer, DWORD size,
                     void* /*arguments*/) noexcept {
  if (!(flags & FORMAT_MESSAGE_FROM_SYSTEM)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  const Message* message = Find(messageId);
  if (!message) {
    SetLastError(ERROR_MR_MID_NOT_FOUND);
    return 0;
  }
  if (!buffer || size <= message->text.size()) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  std::copy(message->text.begin(), message->text.end(), buffer);
  buffer[message->text.size()] = u'\0';
  return static_cast<DWORD>(message->text.size());
}
