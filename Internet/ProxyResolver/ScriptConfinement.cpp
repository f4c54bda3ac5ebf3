#include "ScriptConfinement.h"

#include <seccomp.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>
#include <memory>

namespace {

struct FilterDeleter {
  void operator()(void* filter) const noexcept { seccomp_release(filter); }
};
using Filter = std::unique_ptr<void, FilterDeleter>;

// The address sanitizer reserves terabytes of shadow memory up front.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kAddressSpaceLimited = false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kAddressSpaceLimited = false;
#else
constexpr bool kAddressSpaceLimited = true;
#endif
#else
constexpr bool kAddressSpaceLimited = true;
#endif

bool Limit(int resource, rlim_t soft, rlim_t hard) {
  const rlimit limit{soft, hard};
  return setrlimit(resource, &limit) == 0;
}

bool LimitResources() {
  return (!kAddressSpaceLimited ||
          Limit(RLIMIT_AS, kScriptRunnerAddressSpace, kScriptRunnerAddressSpace)) &&
         Limit(RLIMIT_CPU, kScriptRunnerCpuSeconds, kScriptRunnerCpuSeconds + 1) &&
         Limit(RLIMIT_NOFILE, 0, 0) && Limit(RLIMIT_CORE, 0, 0) && Limit(RLIMIT_NPROC, 0, 0);
}

bool Allow(void* filter, int call) {
  return seccomp_rule_add(filter, SCMP_ACT_ALLOW, call, 0) == 0;
}

bool AllowOn(void* filter, int call, int fd) {
  return seccomp_rule_add(filter, SCMP_ACT_ALLOW, call, 1,
                          SCMP_A0(SCMP_CMP_EQ, static_cast<scmp_datum_t>(fd))) == 0;
}

// Memory the script's engine asks for is data: never executable.
bool AllowNotExecutable(void* filter, int call) {
  return seccomp_rule_add(filter, SCMP_ACT_ALLOW, call, 1,
                          SCMP_A2(SCMP_CMP_MASKED_EQ, PROT_EXEC, 0)) == 0;
}

bool AddRules(void* filter, int channel) {
  for (const int call : {SCMP_SYS(read), SCMP_SYS(recvfrom), SCMP_SYS(write), SCMP_SYS(sendto)})
    if (!AllowOn(filter, call, channel)) return false;
  // Where the sanitizers and the C++ runtime report what went wrong.
  if (!AllowOn(filter, SCMP_SYS(write), STDERR_FILENO)) return false;
  for (const int call : {SCMP_SYS(mmap), SCMP_SYS(mprotect)})
    if (!AllowNotExecutable(filter, call)) return false;
  for (const int call : {SCMP_SYS(munmap), SCMP_SYS(mremap), SCMP_SYS(brk), SCMP_SYS(madvise),
                         SCMP_SYS(clock_gettime), SCMP_SYS(clock_getres),
                         SCMP_SYS(gettimeofday), SCMP_SYS(rt_sigreturn),
                         SCMP_SYS(restart_syscall), SCMP_SYS(exit), SCMP_SYS(exit_group)})
    if (!Allow(filter, call)) return false;
  // Asked before every call that does not return (_exit, a throw) by the
  // address sanitizer, which aborts when it is refused; it touches nothing
  // but this thread's own signal stack.
  if (!Allow(filter, SCMP_SYS(sigaltstack))) return false;
  // Not every architecture has time(2); the C library's vDSO answers it.
  if (SCMP_SYS(time) >= 0 && !Allow(filter, SCMP_SYS(time))) return false;
  return true;
}

bool InstallFilter(int channel) {
  const Filter filter(seccomp_init(SCMP_ACT_ERRNO(EPERM)));
  return filter && AddRules(filter.get(), channel) && seccomp_load(filter.get()) == 0;
}

}  // namespace

bool ConfineScriptRunner(int channel) {
  // The local time zone, read now, while its file can still be opened: the
  // scripts' date and time functions use it.
  tzset();
  return LimitResources() && prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 &&
         InstallFilter(channel);
}
