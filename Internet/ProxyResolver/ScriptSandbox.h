// A proxy script run in a process of its own, the script runner
// (ScriptRunner.h): the resolver itself started again, in its process
// group, ended with it (PR_SET_PDEATHSIG), with only its channel, an
// environment of only the time zone (and a test's fixed clock and sanitizer
// settings, where they are set), and no network, files, other programs
// or privileges of its own (ScriptConfinement.h). What the script's
// functions ask of the system is answered here, by queries.
//
// A runner that ends, or sends what is not an answer, fails the one call
// it was in; the next call starts a fresh one with the script loaded
// again. A runner that loops holds the call: the client's bound on the
// whole lookup ends the resolver, and the runner with it.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ScriptChannel.h"

class HostQueries;

class ScriptSandbox {
 public:
  // program: the resolver's executable, which runs scripts when given
  // kScriptRunnerArgument.
  explicit ScriptSandbox(HostQueries& queries, std::string program = "/proc/self/exe");
  ~ScriptSandbox();
  ScriptSandbox(const ScriptSandbox&) = delete;
  ScriptSandbox& operator=(const ScriptSandbox&) = delete;

  // Loads text in a fresh runner, in place of any script before; false
  // when it does not load (PacScript::Load) or no runner could start.
  bool Load(std::string text);

  // What FindProxyForURL(url, host) names (PacScript::Run); nullopt when
  // it failed, no script is loaded, or the runner ended.
  std::optional<std::vector<std::string>> Run(const std::string& url, const std::string& host);

  // The runner's process id, -1 when none runs.
  pid_t RunnerProcess() const { return pid_; }

  // Ends the runner and reaps it; the script stays, for the next Run.
  void Stop();

 private:
  bool StartRunner();
  bool LoadInRunner();
  // Sends request and answers the runner's questions until its reply;
  // nullopt, with the runner stopped, when it ended or broke the protocol.
  std::optional<ScriptMessageKind> Exchange(ScriptMessage request,
                                            std::vector<std::string>* fields = nullptr);

  HostQueries& queries_;
  std::string program_;
  std::optional<std::string> text_;  // the script loaded
  pid_t pid_ = -1;
  int channel_ = -1;
  // How long the runner has spent in scripts: a bound on its CPU time.
  std::chrono::steady_clock::duration busy_{};
};
