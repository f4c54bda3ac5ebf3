// The process that runs proxy scripts for the resolver (ScriptSandbox.h):
// the resolver started again with kScriptRunnerArgument, its channel at
// kScriptRunnerChannel. It confines itself (ScriptConfinement.h), then
// loads and runs what the channel sends; dnsResolve and myIpAddress are
// asked of the resolver, which has the network.
#pragma once

inline constexpr char kScriptRunnerArgument[] = "--run-proxy-scripts";
inline constexpr int kScriptRunnerChannel = 3;

// The largest message either side takes: a script and a URL, each at most
// 1 MiB, with room to spare.
inline constexpr unsigned kLargestScriptMessage = 3 * 1024 * 1024;

// Never returns: ends the process when the channel ends.
[[noreturn]] void RunScripts(int channel);
