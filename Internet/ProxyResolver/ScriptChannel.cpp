#include "ScriptChannel.h"

#include <sys/socket.h>

#include <cerrno>
#include <cstdint>
#include <cstring>

namespace {

// No message needs more: a route list has at most 100 entries.
constexpr std::uint32_t kMostFields = 1024;

void AppendNumber(std::string& out, std::uint32_t number) {
  out.append(reinterpret_cast<const char*>(&number), sizeof number);
}

bool ReceiveAll(int channel, char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t got = recv(channel, data, size, 0);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    data += got;
    size -= static_cast<std::size_t>(got);
  }
  return true;
}

std::optional<std::uint32_t> ReceiveNumber(int channel) {
  std::uint32_t number = 0;
  if (!ReceiveAll(channel, reinterpret_cast<char*>(&number), sizeof number)) return std::nullopt;
  return number;
}

}  // namespace

bool SendAll(int channel, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t sent = send(channel, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (sent < 0 && errno == EINTR) continue;
    if (sent <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(sent));
  }
  return true;
}

bool SendScriptMessage(int channel, const ScriptMessage& message) {
  // Made whole, then sent: one system call for a message, not two a field.
  std::string bytes(1, static_cast<char>(message.kind));
  AppendNumber(bytes, static_cast<std::uint32_t>(message.fields.size()));
  for (const std::string& field : message.fields) {
    AppendNumber(bytes, static_cast<std::uint32_t>(field.size()));
    bytes.append(field);
  }
  return SendAll(channel, bytes);
}

std::optional<ScriptMessage> ReceiveScriptMessage(int channel, std::size_t largest) {
  char kind = 0;
  if (!ReceiveAll(channel, &kind, 1)) return std::nullopt;
  const std::optional<std::uint32_t> count = ReceiveNumber(channel);
  if (!count || *count > kMostFields) return std::nullopt;
  ScriptMessage message{static_cast<ScriptMessageKind>(kind), {}};
  std::size_t total = 0;
  for (std::uint32_t i = 0; i < *count; ++i) {
    const std::optional<std::uint32_t> length = ReceiveNumber(channel);
    if (!length || *length > largest - total) return std::nullopt;
    total += *length;
    std::string& field = message.fields.emplace_back(*length, '\0');
    if (!ReceiveAll(channel, field.data(), field.size())) return std::nullopt;
  }
  return message;
}
