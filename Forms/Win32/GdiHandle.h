// Ownership of GDI objects (fonts, brushes): deleted with their owner.
#pragma once

#include <memory>
#include <type_traits>

#include "WinApi.h"

template <class Handle>
struct GdiObjectDeleter {
  void operator()(Handle handle) const noexcept { DeleteObject(handle); }
};

template <class Handle>
using GdiHandle =
    std::unique_ptr<std::remove_pointer_t<Handle>, GdiObjectDeleter<Handle>>;
