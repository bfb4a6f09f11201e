#pragma once
// Owning handles for GLib and GIO objects: CHandles for the plain ones, GObjectPtr for
// reference-counted GObjects, GErrorSlot for GError out-parameters (with the D-Bus error
// name stripped from the text).
#include <gio/gio.h>

#include <string>
#include <utility>

#include "common/c_handle.hpp"

namespace brassmoor {

using GCharPtr = CHandle<gchar, g_free>;
using GStrvPtr = CHandle<gchar*, g_strfreev>;
using GUriPtr = CHandle<GUri, g_uri_unref>;
using GBytesPtr = CHandle<GBytes, g_bytes_unref>;
using GSourcePtr = CHandle<GSource, g_source_unref>;

// Frees a thread pool once its queued tasks have run and every worker has ended.
inline void finish_thread_pool(GThreadPool* pool) { g_thread_pool_free(pool, FALSE, TRUE); }
using GThreadPoolPtr = CHandle<GThreadPool, finish_thread_pool>;

// Holds one reference to a GObject (or nothing) and drops it when it goes.
template <typename T>
class GObjectPtr {
 public:
  GObjectPtr() = default;
  // Takes over a reference the caller already owns (a *_new() or *_finish() result).
  explicit GObjectPtr(T* adopted) : m_object(adopted) {}
  static GObjectPtr adopt(T* object) { return GObjectPtr(object); }
  // Adds a reference of its own.
  static GObjectPtr share(T* object) {
    if (object != nullptr) g_object_ref(object);
    return GObjectPtr(object);
  }

  GObjectPtr(const GObjectPtr& other) : m_object(other.m_object) {
    if (m_object != nullptr) g_object_ref(m_object);
  }
  GObjectPtr(GObjectPtr&& other) noexcept : m_object(std::exchange(other.m_object, nullptr)) {}
  GObjectPtr& operator=(GObjectPtr other) noexcept {
    std::swap(m_object, other.m_object);
    return *this;
  }
  ~GObjectPtr() { reset(); }

  void reset() {
    if (T* object = std::exchange(m_object, nullptr)) g_object_unref(object);
  }
  T* get() const { return m_object; }
  explicit operator bool() const { return m_object != nullptr; }

 private:
  T* m_object = nullptr;
};

// A GError out-parameter that frees whatever it received.
class GErrorSlot {
 public:
  GErrorSlot() = default;
  GErrorSlot(const GErrorSlot&) = delete;
  GErrorSlot& operator=(const GErrorSlot&) = delete;
  ~GErrorSlot() { g_clear_error(&m_error); }

  GError** out() {
    g_clear_error(&m_error);
    return &m_error;
  }
  bool is_set() const { return m_error != nullptr; }
  explicit operator bool() const { return is_set(); }
  std::string message() const { return m_error != nullptr ? m_error->message : "unknown error"; }
  // The message without a D-Bus remote error name in front of it; empty when unset.
  std::string text() const {
    if (m_error == nullptr) return {};
    GError* copy = g_error_copy(m_error);
    g_dbus_error_strip_remote_error(copy);
    std::string message = copy->message != nullptr ? copy->message : "";
    g_error_free(copy);
    return message;
  }

 private:
  GError* m_error = nullptr;
};

}  // namespace brassmoor
