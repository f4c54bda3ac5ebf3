// The script runner's HostQueries (ScriptRunner.h): each question asked of
// the resolver over their channel (ScriptChannel.h), and the resolver's
// side, which answers it with the system's queries. Both address families
// and AF_UNSPEC go through, for the addresses of a name and for this
// machine's own.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "HostQueries.h"
#include "ScriptChannel.h"

// No host name is longer: a longer one is answered with nothing, on both
// sides.
inline constexpr std::size_t kLongestAskedName = 1024;

class ChannelHostQueries final : public HostQueries {
 public:
  // Called when the channel fails or its answer is not one; it should end
  // the process, and if it returns the question is answered with nothing.
  using BrokenHandler = void (*)();

  ChannelHostQueries(int channel, std::size_t largestAnswer, BrokenHandler onBroken);

  std::vector<std::string> AddressesOf(std::string_view name, int family) override;
  std::vector<std::string> OwnAddresses(int family) override;

 private:
  std::vector<std::string> Ask(const ScriptMessage& question);

  int channel_;
  std::size_t largestAnswer_;
  BrokenHandler onBroken_;
};

// Whether message is one of ChannelHostQueries' questions.
bool IsHostQuestion(const ScriptMessage& message);

// Answers question over channel, asking queries; false when the question is
// malformed (a runner that cannot be trusted further) or the answer could
// not be sent.
bool AnswerHostQuestion(int channel, const ScriptMessage& question, HostQueries& queries);
