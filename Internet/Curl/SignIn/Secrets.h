// Wiping a secret's characters where they lie, before the memory holding
// them is given back or reused.
#pragma once

#include <string.h>

#include <cstddef>
#include <string>
#include <utility>

// For any text with data() and size(): std::string, String, QString.
// explicit_bzero, unlike a plain fill, is never dropped by the optimiser as a
// store to memory about to be let go.
template <class Text>
void Wipe(Text& text) noexcept {
  explicit_bzero(text.data(), static_cast<std::size_t>(text.size()) * sizeof(*text.data()));
  text.clear();
}

// A password that is wiped from memory when replaced or dropped. Short texts
// live inside the object, longer ones on the heap; either way the bytes are
// overwritten before the memory is given back.
class SecretText {
 public:
  SecretText() = default;
  explicit SecretText(std::string text) : text_(std::move(text)) {}
  SecretText(const SecretText& other) : text_(other.text_) {}
  SecretText& operator=(const SecretText& other) {
    if (this != &other) {
      Wipe(text_);
      text_ = other.text_;
    }
    return *this;
  }
  ~SecretText() { Wipe(text_); }

  const std::string& Reveal() const { return text_; }

 private:
  std::string text_;
};
