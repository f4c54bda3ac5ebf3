// A function run on a stack of its own, in turns with its caller on the
// caller's thread: Resume runs it until it calls Suspend (or returns), and
// the next Resume carries on from there. Nothing runs at the same time as
// anything else, so nothing needs a lock.
//
// A transfer reads libcurl's pieces of a body this way: libcurl hands a piece
// to a callback and takes it back when the callback returns, so suspending
// inside the callback lets the reader copy straight from libcurl's buffer.
#pragma once

#include <boost/context/fiber.hpp>
#include <boost/context/stack_context.hpp>

#include <cstddef>
#include <functional>

class Fiber {
 public:
  // Throws std::bad_alloc when there is no memory for the stack.
  explicit Fiber(std::function<void()> body);
  // The body must have returned: a stack dropped in the middle of a call
  // would leave its callers' work half done.
  ~Fiber() = default;
  Fiber(const Fiber&) = delete;
  Fiber& operator=(const Fiber&) = delete;

  // True while the body runs, which is only ever inside Resume.
  bool Running() const noexcept { return running_; }

  // From the caller: runs the body until it suspends or returns.
  void Resume();
  // From the body: back to the caller, until the next Resume.
  void Suspend();

 private:
  boost::context::fiber Run(boost::context::fiber&& caller);

  std::function<void()> body_;
  boost::context::stack_context stack_{};
  boost::context::fiber self_;    // the body, while it waits for Resume
  boost::context::fiber caller_;  // the caller, while the body runs
  const void* callerStack_ = nullptr;
  std::size_t callerStackSize_ = 0;
  bool running_ = false;
  bool finished_ = false;
};
