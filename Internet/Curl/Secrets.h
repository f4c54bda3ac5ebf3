// Wiping a secret's characters where they lie, before the memory holding
// them is given back or reused.
#pragma once

#include <string.h>

#include <cstddef>

// For any text with data() and size(): std::string, String, QString.
// explicit_bzero, unlike a plain fill, is never dropped by the optimiser as a
// store to memory about to be let go.
template <class Text>
void Wipe(Text& text) noexcept {
  explicit_bzero(text.data(), static_cast<std::size_t>(text.size()) * sizeof(*text.data()));
  text.clear();
}
