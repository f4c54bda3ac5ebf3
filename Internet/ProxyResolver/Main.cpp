// tavrel-proxy-resolver: answers the internet client's proxy lookups, one
// URL at a time, over the socket that is its standard input
// (ResolverProtocol.h). It runs apart from the program so that a lookup
// stuck in libproxy, in a script's server or in a script can be ended, by
// ending the process, and a fresh one started for the next.
//
//   tavrel-proxy-resolver [URL]
//     With URL, answers it first: the request it was asked when it started
//     itself afresh.
#include <curl/curl.h>
#include <netdb.h>
#include <signal.h>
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

namespace {

constexpr int kChannel = STDIN_FILENO;

bool SendAll(std::string_view text) {
  while (!text.empty()) {
    const ssize_t sent = send(kChannel, text.data(), text.size(), MSG_NOSIGNAL);
    if (sent < 0 && errno == EINTR) continue;
    if (sent <= 0) return false;
    text.remove_prefix(static_cast<std::size_t>(sent));
  }
  return true;
}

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

// The script's engine failed past recovering, in the middle of a lookup:
// that lookup's answer, then the end of the process.
void AnswerScriptFailedAndExit() {
  SendAll(AnswerText({{}, LookupFailure::ScriptFailed}));
  _exit(EXIT_FAILURE);
}

// Reads requests off the channel.
class Requests {
 public:
  // Whether a whole request has been read already.
  bool Buffered() const { return buffered_.find('\n') != std::string::npos; }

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
      const ssize_t received = read(kChannel, piece.data(), piece.size());
      if (received < 0 && errno == EINTR) continue;
      if (received <= 0) return false;
      buffered_.append(piece.data(), static_cast<std::size_t>(received));
    }
  }

 private:
  std::string buffered_;
};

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
// answer url first: libproxy's readers are made anew only in a fresh
// process. Returns only when that failed (a URL too long to be an
// argument, say), and the lookup is answered as things are.
void StartAfresh(std::string url) {
  std::string program = "/proc/self/exe";
  std::array<char*, 3> arguments = {program.data(), url.data(), nullptr};
  execv(program.c_str(), arguments.data());
}

}  // namespace

int main(int argc, char** argv) {
  // Ended with the program, however the program ends (with the thread that
  // started it: the client asks from one thread, the window's).
  prctl(PR_SET_PDEATHSIG, SIGKILL);
  signal(SIGPIPE, SIG_IGN);
  if (curl_global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) return EXIT_FAILURE;
  // Never destroyed: libproxy's readers are never freed.
  static ProxyLookup* const lookup = new ProxyLookup(&AnswerScriptFailedAndExit);
  LoadServicesDatabase();
  if (argc > 1 && !SendAll(AnswerText(lookup->For(argv[1])))) return EXIT_SUCCESS;
  // Made after libproxy's readers, which change the environment while no
  // thread runs: GSettings may start one.
  ChangeWatch changes(lookup->Desktop());
  const auto tellChanged = [] {
    lookup->ForgetScript();
    SendAll(std::string(kChangedLine) + "\n");
  };
  Requests requests;
  for (std::string url;;) {
    if (!requests.Buffered()) changes.WaitForRequest(kChannel, tellChanged);
    if (!requests.Next(url)) break;
    if (lookup->ReadersOutOfDate()) StartAfresh(url);
    if (!SendAll(AnswerText(lookup->For(url)))) break;
  }
  return EXIT_SUCCESS;
}
