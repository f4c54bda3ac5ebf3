// tavrel-proxy-resolver: answers the internet client's proxy lookups, one
// URL at a time, over the socket that is its standard input when it starts
// (ResolverProtocol.h). It runs apart from the program so that a lookup
// stuck in libproxy, in a script's server or in a script can be ended, by
// ending the process, and a fresh one started for the next.
//
//   tavrel-proxy-resolver
//   tavrel-proxy-resolver --pending-requests FD
//     Started afresh by itself: FD holds requests read before, to answer
//     first. Never a URL in the arguments, which every local user can read.
//   tavrel-proxy-resolver --run-proxy-scripts
//     The process that runs proxy scripts for a resolver (ScriptRunner.h).
#include <curl/curl.h>
#include <fcntl.h>
#include <netdb.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <string>
#include <string_view>

#include "ChangeWatch.h"
#include "ProxyLookup.h"
#include "ResolverProtocol.h"
#include "ScriptChannel.h"
#include "ScriptRunner.h"

namespace {

constexpr char kPendingRequestsArgument[] = "--pending-requests";

std::string AnswerText(const LookupAnswer& answer) {
  std::string text;
  for (const std::string& entry : answer.entries)
    text.append(kRouteLine).append(entry).append("\n");
  if (answer.scope != AnswerScope::ThisUrl)
    text.append(kSameForLine).append(AnswerScopeWord(answer.scope)).append("\n");
  text.append(kEndLine);
  if (answer.failure) text.append(" ").append(LookupFailureWord(*answer.failure));
  return text.append("\n");
}

// Reads requests off the channel.
class Requests {
 public:
  Requests(int channel, std::string pending) : channel_(channel), buffered_(std::move(pending)) {}

  // Whether a whole request has been read already.
  bool HasWholeRequest() const { return buffered_.find('\n') != std::string::npos; }

  // The next URL; false at the channel's end, or for a request too long.
  bool Next(std::string& url) {
    for (;;) {
      const std::size_t newline = buffered_.find('\n');
      if (newline != std::string::npos) {
        url.assign(buffered_, 0, newline);
        buffered_.erase(0, newline + 1);
        return true;
      }
      if (buffered_.size() >= kLongestRequest) return false;
      std::array<char, 16 * 1024> piece{};
      const ssize_t received = read(channel_, piece.data(), piece.size());
      if (received < 0 && errno == EINTR) continue;
      if (received <= 0) return false;
      buffered_.append(piece.data(), static_cast<std::size_t>(received));
    }
  }

  // What was read past the last request taken.
  const std::string& Buffered() const { return buffered_; }

 private:
  int channel_;
  std::string buffered_;
};

// The channel moved off standard input, which libproxy's helper programs
// (KDE's kreadconfig5 with libproxy 0.4) inherit: they get /dev/null there.
// -1 when that failed.
int MoveChannelOffStandardInput() {
  const int channel = fcntl(STDIN_FILENO, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
  const int nothing = open("/dev/null", O_RDONLY | O_CLOEXEC);
  const bool moved = channel >= 0 && nothing >= 0 && dup2(nothing, STDIN_FILENO) == STDIN_FILENO;
  if (nothing >= 0) close(nothing);
  return moved ? channel : -1;
}

// The requests a former self of this process had read, from the memory
// file it left them in (StartAfresh).
std::string TakePendingRequests(const char* fdText) {
  const int file = std::atoi(fdText);
  std::string pending;
  if (file <= STDERR_FILENO) return pending;
  std::array<char, 16 * 1024> piece{};
  for (;;) {
    const ssize_t got = read(file, piece.data(), piece.size());
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0 || pending.size() > kLongestRequest) break;
    pending.append(piece.data(), static_cast<std::size_t>(got));
  }
  close(file);
  return pending;
}

// A memory file holding text from its start, left open across exec; -1
// when it could not be made.
int MemoryFileHolding(std::string_view text) {
  const int file = memfd_create("tavrel-pending-requests", 0);
  if (file < 0) return -1;
  while (!text.empty()) {
    const ssize_t written = write(file, text.data(), text.size());
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) break;
    text.remove_prefix(static_cast<std::size_t>(written));
  }
  if (!text.empty() || lseek(file, 0, SEEK_SET) != 0) {
    close(file);
    return -1;
  }
  return file;
}

// libproxy 0.4 looks each URL's scheme up in the services database, whose
// readers the C library loads on the first lookup: done now, the first
// answer does not wait for them.
void LoadServicesDatabase() {
  for (const char* scheme : {"http", "https"}) {
    servent entry{};
    servent* found = nullptr;
    std::array<char, 1024> text{};
    getservbyname_r(scheme, "tcp", &entry, text.data(), text.size(), &found);
  }
}

// Starts this program afresh in this process, on the same channel, to
// answer the pending requests first: libproxy's readers are made anew only
// in a fresh process. The requests go in a memory file, never in the
// arguments. Returns only when that failed, and the lookup is answered as
// things are.
void StartAfresh(int channel, std::string_view pending) {
  const int file = MemoryFileHolding(pending);
  if (file < 0) return;
  std::string program = "/proc/self/exe";
  std::string flag = kPendingRequestsArgument;
  std::string fileText = std::to_string(file);
  std::array<char*, 4> arguments = {program.data(), flag.data(), fileText.data(), nullptr};
  if (dup2(channel, STDIN_FILENO) == STDIN_FILENO) execv(program.c_str(), arguments.data());
  close(file);
  MoveChannelOffStandardInput();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && std::string_view(argv[1]) == kScriptRunnerArgument)
    RunScripts(kScriptRunnerChannel);
  // Ended with the program, however the program ends (with the thread that
  // started it: the client asks from one thread, the window's).
  prctl(PR_SET_PDEATHSIG, SIGKILL);
  signal(SIGPIPE, SIG_IGN);
  std::string pending;
  if (argc == 3 && std::string_view(argv[1]) == kPendingRequestsArgument)
    pending = TakePendingRequests(argv[2]);
  const int channel = MoveChannelOffStandardInput();
  if (channel < 0) return EXIT_FAILURE;
  if (curl_global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) return EXIT_FAILURE;
  // Never destroyed: libproxy's readers are never freed.
  static ProxyLookup* const lookup = new ProxyLookup;
  LoadServicesDatabase();
  Requests requests(channel, std::move(pending));
  // Made after libproxy's readers, which change the environment while no
  // thread runs: GSettings may start one.
  ChangeWatch changes(lookup->Desktop());
  const auto tellChanged = [channel] {
    lookup->ForgetScript();
    SendAll(channel, std::string(kChangedLine) + "\n");
  };
  for (std::string url;;) {
    if (!requests.HasWholeRequest()) changes.WaitForRequest(channel, tellChanged);
    if (!requests.Next(url)) break;
    if (lookup->ReadersOutOfDate()) {
      lookup->StopScript();
      StartAfresh(channel, url + "\n" + requests.Buffered());
    }
    if (!SendAll(channel, AnswerText(lookup->For(url)))) break;
  }
  return EXIT_SUCCESS;
}
