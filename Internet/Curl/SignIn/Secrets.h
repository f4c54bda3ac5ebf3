// Secrets in memory: wiped where they lie before the memory holding them is
// given back or reused, and the kept ones on pages of their own that no core
// dump includes.
#pragma once

#include <string.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <new>
#include <string>
#include <string_view>
#include <vector>

// For any text with data() and size(): std::string, String, QString.
// explicit_bzero, unlike a plain fill, is never dropped by the optimiser as a
// store to memory about to be let go.
template <class Text>
void Wipe(Text& text) noexcept {
  explicit_bzero(text.data(), static_cast<std::size_t>(text.size()) * sizeof(*text.data()));
  text.clear();
}

// Whole pages of their own for what it holds, mapped for it alone: marked
// to be left out of core dumps (MADV_DONTDUMP) and, where the limit on
// locked memory allows, kept out of swap; wiped before they are unmapped.
// The heap could not promise either: its pages are shared with everything
// else.
template <class T>
class SecretAllocator {
 public:
  using value_type = T;

  SecretAllocator() = default;
  template <class U>
  SecretAllocator(const SecretAllocator<U>&) noexcept {}

  T* allocate(std::size_t count) {
    const std::size_t length = PagesFor(count);
    void* pages = mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (pages == MAP_FAILED) throw std::bad_alloc();
    madvise(pages, length, MADV_DONTDUMP);
    mlock(pages, length);
    return static_cast<T*>(pages);
  }

  void deallocate(T* pages, std::size_t count) noexcept {
    const std::size_t length = PagesFor(count);
    explicit_bzero(pages, length);
    munlock(pages, length);
    munmap(pages, length);
  }

  template <class U>
  bool operator==(const SecretAllocator<U>&) const noexcept {
    return true;
  }

 private:
  static std::size_t PagesFor(std::size_t count) {
    const auto page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    return (count * sizeof(T) + page - 1) / page * page;
  }
};

// A password, kept on pages of its own (SecretAllocator) and wiped from
// memory when replaced or dropped. Never a std::string: that keeps short
// texts inside itself, wherever the object lies.
class SecretText {
 public:
  SecretText() = default;
  // The text is wiped from where it was given.
  explicit SecretText(std::string text) {
    if (!text.empty()) {
      characters_.reserve(text.size() + 1);
      characters_.assign(text.begin(), text.end());
      characters_.push_back('\0');
    }
    Wipe(text);
  }
  SecretText(const SecretText& other) = default;
  SecretText(SecretText&& other) noexcept = default;
  // The pages of the text replaced go, wiped whole: assigning in place
  // would leave the end of a longer text behind the shorter one.
  SecretText& operator=(const SecretText& other) {
    SecretText copy(other);
    characters_.swap(copy.characters_);
    return *this;
  }
  SecretText& operator=(SecretText&& other) noexcept = default;
  ~SecretText() = default;

  // The text, as long as the SecretText is neither changed nor dropped.
  class Revealed {
   public:
    explicit Revealed(std::string_view text) : text_(text) {}
    // Ends with a NUL, as libraries that take C strings want it.
    const char* c_str() const { return text_.data(); }
    const char* data() const { return text_.data(); }
    std::size_t size() const { return text_.size(); }
    bool empty() const { return text_.empty(); }
    operator std::string_view() const { return text_; }

   private:
    std::string_view text_;
  };

  Revealed Reveal() const {
    if (characters_.empty()) return Revealed("");
    return Revealed(std::string_view(characters_.data(), characters_.size() - 1));
  }

 private:
  // The characters and a NUL; empty for an empty text. Every copy is on
  // pages of its own, wiped when it goes.
  std::vector<char, SecretAllocator<char>> characters_;
};
