#include "Fiber.h"

#include <boost/context/protected_fixedsize_stack.hpp>

#include <memory>
#include <utility>

// The address sanitizer keeps books on each stack; it must be told when
// the running one changes.
#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/common_interface_defs.h>
#define TAVREL_START_SWITCH(save, bottom, size) \
  __sanitizer_start_switch_fiber(save, bottom, size)
#define TAVREL_FINISH_SWITCH(saved, bottom, size) \
  __sanitizer_finish_switch_fiber(saved, bottom, size)
#else
#define TAVREL_START_SWITCH(save, bottom, size) ((void)(save), (void)(bottom), (void)(size))
#define TAVREL_FINISH_SWITCH(saved, bottom, size) ((void)(saved), (void)(bottom), (void)(size))
#endif

#if __has_include(<valgrind/valgrind.h>)
#include <valgrind/valgrind.h>
#define TAVREL_STACK_REGISTER(start, end) VALGRIND_STACK_REGISTER(start, end)
#define TAVREL_STACK_DEREGISTER(id) VALGRIND_STACK_DEREGISTER(id)
#else
#define TAVREL_STACK_REGISTER(start, end) ((void)(start), (void)(end), 0u)
#define TAVREL_STACK_DEREGISTER(id) ((void)(id))
#endif

namespace {

// Plenty for libcurl and TLS; only the pages used take memory. Below it a
// page that faults, so that running off the end never overwrites anything.
constexpr std::size_t kStackSize = 1024 * 1024;

const char* Bottom(const boost::context::stack_context& stack) {
  return static_cast<const char*>(stack.sp) - stack.size;
}

// Hands out the fiber's stack, noting where it is for the sanitizer, and
// shows it to valgrind as a stack.
class NotedStack {
 public:
  explicit NotedStack(boost::context::stack_context& noted) : noted_(&noted) {}

  boost::context::stack_context allocate() {
    boost::context::stack_context stack = stacks_.allocate();
    *noted_ = stack;
    debuggerId_ = TAVREL_STACK_REGISTER(Bottom(stack), stack.sp);
    return stack;
  }

  void deallocate(boost::context::stack_context& stack) noexcept {
    TAVREL_STACK_DEREGISTER(debuggerId_);
    stacks_.deallocate(stack);
  }

 private:
  boost::context::protected_fixedsize_stack stacks_{kStackSize};
  boost::context::stack_context* noted_;
  unsigned debuggerId_ = 0;
};

}  // namespace

Fiber::Fiber(std::function<void()> body)
    : body_(std::move(body)),
      self_(std::allocator_arg, NotedStack(stack_),
            [this](boost::context::fiber&& caller) { return Run(std::move(caller)); }) {}

boost::context::fiber Fiber::Run(boost::context::fiber&& caller) {
  caller_ = std::move(caller);
  TAVREL_FINISH_SWITCH(nullptr, &callerStack_, &callerStackSize_);
  body_();
  finished_ = true;
  running_ = false;
  // This stack is done with: nothing of it to keep.
  TAVREL_START_SWITCH(nullptr, callerStack_, callerStackSize_);
  return std::move(caller_);
}

void Fiber::Resume() {
  if (finished_ || running_) return;
  running_ = true;
  void* fakeStack = nullptr;
  TAVREL_START_SWITCH(&fakeStack, Bottom(stack_), stack_.size);
  self_ = std::move(self_).resume();
  TAVREL_FINISH_SWITCH(fakeStack, nullptr, nullptr);
}

void Fiber::Suspend() {
  if (!running_) return;
  running_ = false;
  void* fakeStack = nullptr;
  TAVREL_START_SWITCH(&fakeStack, callerStack_, callerStackSize_);
  caller_ = std::move(caller_).resume();
  TAVREL_FINISH_SWITCH(fakeStack, &callerStack_, &callerStackSize_);
}
