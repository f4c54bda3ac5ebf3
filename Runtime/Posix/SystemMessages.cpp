// The system's message table on these systems: the text of every error code
// the program's layers set.
#include <algorithm>
#include <array>
#include <string_view>

#include "WinApi.h"

namespace {

// The code the system gives when it has no text for a message number.
constexpr DWORD ERROR_MR_MID_NOT_FOUND = 317;

struct Message {
  DWORD code;
  std::u16string_view text;
};

constexpr std::array kMessages = {
    Message{ERROR_INVALID_HANDLE, u"The handle is invalid."},
    Message{ERROR_NOT_ENOUGH_MEMORY, u"Not enough memory is available to complete this operation."},
    Message{ERROR_INVALID_PARAMETER, u"A parameter is not valid."},
    Message{ERROR_INSUFFICIENT_BUFFER, u"The buffer passed is too small for the data."},
    Message{ERROR_CANCELLED, u"The operation was canceled by the user."},
    Message{12002, u"The operation timed out."},
    Message{12003, u"The server turned the request down; it sent an explanation of its own."},
    Message{12004, u"An internal error occurred in the internet client."},
    Message{12005, u"The URL is not valid."},
    Message{12006, u"The URL does not use a recognized protocol."},
    Message{12007, u"The server name or address could not be resolved."},
    Message{12014, u"The user name or password is incorrect."},
    Message{12017, u"The operation was canceled."},
    Message{12018, u"The handle is of the wrong type for this operation."},
    Message{12029, u"A connection with the server could not be established."},
    Message{12030, u"The connection with the server was ended before the transfer was complete."},
    Message{12031, u"The connection with the server was reset."},
    Message{12032, u"The request must be sent again."},
    Message{12037, u"The server's security certificate has expired or is not yet valid."},
    Message{12038, u"The server's security certificate was issued for a different name."},
    Message{12045, u"The server's security certificate was issued by an authority that is not trusted."},
    Message{12150, u"The requested header could not be found."},
    Message{12152, u"The server returned an invalid or unrecognized response."},
    Message{12153, u"The server returned a header that is not valid."},
    Message{12155, u"The request to query the response is not supported."},
    Message{12156, u"The redirection failed: there were too many redirections, or one led to an unsupported protocol."},
    Message{12157, u"A secure connection with the server could not be established."},
};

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
