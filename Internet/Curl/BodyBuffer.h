// The bytes of a body between libcurl handing them over and the caller
// reading them. Fixed in size, so memory does not grow with the body: the
// transfer pauses while the buffer has no room for another piece, until the
// reader has emptied it.
#pragma once

#include <cstddef>
#include <algorithm>
#include <cstring>
#include <vector>

class BodyBuffer {
 public:
  explicit BodyBuffer(std::size_t capacity) : storage_(capacity) {}

  bool Empty() const { return readAt_ == writeAt_; }

  // The largest piece Append takes now.
  std::size_t Room() const { return storage_.size() - writeAt_; }

  // Takes all of the piece or none of it (libcurl hands a paused piece over
  // again whole). A piece larger than the buffer fits once it is empty.
  bool Append(const char* data, std::size_t size) {
    if (size > storage_.size() - writeAt_) {
      if (!Empty()) return false;
      if (size > storage_.size()) storage_.resize(size);
    }
    std::memcpy(storage_.data() + writeAt_, data, size);
    writeAt_ += size;
    return true;
  }

  std::size_t Take(void* out, std::size_t size) {
    const std::size_t taken = std::min(size, writeAt_ - readAt_);
    std::memcpy(out, storage_.data() + readAt_, taken);
    readAt_ += taken;
    if (Empty()) readAt_ = writeAt_ = 0;
    return taken;
  }

 private:
  std::vector<char> storage_;
  std::size_t readAt_ = 0;
  std::size_t writeAt_ = 0;
};
