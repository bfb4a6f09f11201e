#pragma once
// Owning handles for C library objects freed by one function, so that no failure path leaks
// one: CHandle<CURL, curl_easy_cleanup>. The GLib/GIO handles are in glib_handle.hpp.
#include <memory>

namespace brassmoor {

// Calls `Free` on a held pointer: CHandle<CURL, curl_easy_cleanup>.
template <auto Free>
struct FreeWith {
  template <typename T>
  void operator()(T* object) const noexcept {
    if (object != nullptr) Free(object);
  }
};

template <typename T, auto Free>
using CHandle = std::unique_ptr<T, FreeWith<Free>>;

}  // namespace brassmoor
