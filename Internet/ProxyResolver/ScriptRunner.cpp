#include "ScriptRunner.h"

#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "HostQueries.h"
#include "PacScript.h"
#include "ScriptChannel.h"
#include "ScriptConfinement.h"

namespace {

// No host name is longer; a longer one is answered here, with nothing.
constexpr std::size_t kLongestName = 1024;

[[noreturn]] void EndRunner() { _exit(EXIT_FAILURE); }

// The questions of the script's functions, asked of the resolver.
class ResolverQueries final : public HostQueries {
 public:
  explicit ResolverQueries(int channel) : channel_(channel) {}

  std::vector<std::string> AddressesOf(std::string_view name, int family) override {
    if (name.size() > kLongestName) return {};
    return Ask({ScriptMessageKind::AskAddressesOf, {std::string(name), std::to_string(family)}});
  }

  std::vector<std::string> OwnAddresses(int family) override {
    return Ask({ScriptMessageKind::AskOwnAddresses, {std::to_string(family)}});
  }

 private:
  std::vector<std::string> Ask(const ScriptMessage& question) {
    if (!SendScriptMessage(channel_, question)) EndRunner();
    std::optional<ScriptMessage> answer = ReceiveScriptMessage(channel_, kLargestScriptMessage);
    if (!answer || answer->kind != ScriptMessageKind::Addresses) EndRunner();
    return std::move(answer->fields);
  }

  int channel_;
};

ScriptMessage Answer(ScriptMessage& request, std::unique_ptr<PacScript>& script,
                     HostQueries& queries) {
  if (request.kind == ScriptMessageKind::Load && request.fields.size() == 1) {
    script.reset();
    script = PacScript::Load(request.fields[0], &EndRunner, queries);
    return {script ? ScriptMessageKind::Loaded : ScriptMessageKind::LoadFailed, {}};
  }
  if (request.kind == ScriptMessageKind::Run && request.fields.size() == 2 && script) {
    std::optional<std::vector<std::string>> entries =
        script->Run(request.fields[0], request.fields[1]);
    if (entries) return {ScriptMessageKind::Routes, std::move(*entries)};
  }
  return {ScriptMessageKind::RunFailed, {}};
}

}  // namespace

void RunScripts(int channel) {
  if (!ConfineScriptRunner(channel)) EndRunner();
  ResolverQueries queries(channel);
  std::unique_ptr<PacScript> script;
  // _exit, never exit: nothing is left to tidy in a process that ends, and
  // at-exit work (the leak checker's, say) would meet the filter.
  for (;;) {
    std::optional<ScriptMessage> request = ReceiveScriptMessage(channel, kLargestScriptMessage);
    if (!request) _exit(EXIT_SUCCESS);
    if (!SendScriptMessage(channel, Answer(*request, script, queries))) _exit(EXIT_SUCCESS);
  }
}
