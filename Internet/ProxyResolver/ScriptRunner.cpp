#include "ScriptRunner.h"

#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "HostQuestions.h"
#include "PacScript.h"
#include "ScriptChannel.h"
#include "ScriptConfinement.h"

namespace {

[[noreturn]] void EndRunner() { _exit(EXIT_FAILURE); }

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
  // The questions of the script's functions, asked of the resolver.
  ChannelHostQueries queries(channel, kLargestScriptMessage, &EndRunner);
  std::unique_ptr<PacScript> script;
  // _exit, never exit: nothing is left to tidy in a process that ends, and
  // at-exit work (the leak checker's, say) would meet the filter.
  for (;;) {
    std::optional<ScriptMessage> request = ReceiveScriptMessage(channel, kLargestScriptMessage);
    if (!request) _exit(EXIT_SUCCESS);
    if (!SendScriptMessage(channel, Answer(*request, script, queries))) _exit(EXIT_SUCCESS);
  }
}
