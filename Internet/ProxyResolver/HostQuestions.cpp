#include "HostQuestions.h"

#include <sys/socket.h>

#include <optional>
#include <utility>

namespace {

std::optional<int> FamilyFrom(const std::string& text) {
  for (const int family : {AF_INET, AF_INET6, AF_UNSPEC})
    if (text == std::to_string(family)) return family;
  return std::nullopt;
}

}  // namespace

ChannelHostQueries::ChannelHostQueries(int channel, std::size_t largestAnswer,
                                       BrokenHandler onBroken)
    : channel_(channel), largestAnswer_(largestAnswer), onBroken_(onBroken) {}

std::vector<std::string> ChannelHostQueries::AddressesOf(std::string_view name, int family) {
  if (name.size() > kLongestAskedName) return {};
  return Ask({ScriptMessageKind::AskAddressesOf, {std::string(name), std::to_string(family)}});
}

std::vector<std::string> ChannelHostQueries::OwnAddresses(int family) {
  return Ask({ScriptMessageKind::AskOwnAddresses, {std::to_string(family)}});
}

std::vector<std::string> ChannelHostQueries::Ask(const ScriptMessage& question) {
  std::optional<ScriptMessage> answer;
  if (SendScriptMessage(channel_, question))
    answer = ReceiveScriptMessage(channel_, largestAnswer_);
  if (!answer || answer->kind != ScriptMessageKind::Addresses) {
    onBroken_();
    return {};
  }
  return std::move(answer->fields);
}

bool IsHostQuestion(const ScriptMessage& message) {
  return message.kind == ScriptMessageKind::AskAddressesOf ||
         message.kind == ScriptMessageKind::AskOwnAddresses;
}

bool AnswerHostQuestion(int channel, const ScriptMessage& question, HostQueries& queries) {
  const std::vector<std::string>& fields = question.fields;
  std::vector<std::string> addresses;
  if (question.kind == ScriptMessageKind::AskAddressesOf && fields.size() == 2) {
    const std::optional<int> family = FamilyFrom(fields[1]);
    if (!family) return false;
    if (fields[0].size() <= kLongestAskedName) addresses = queries.AddressesOf(fields[0], *family);
  } else if (question.kind == ScriptMessageKind::AskOwnAddresses && fields.size() == 1) {
    const std::optional<int> family = FamilyFrom(fields[0]);
    if (!family) return false;
    addresses = queries.OwnAddresses(*family);
  } else {
    return false;
  }
  return SendScriptMessage(channel, {ScriptMessageKind::Addresses, std::move(addresses)});
}
