#pragma once
// Owning handles for GLib objects, so that no failure path leaks a reference.
#include <glib-object.h>

#include <memory>
#include <string>
#include <utility>

namespace brassmoor::shell {

// Holds one reference to a GObject (or nothing) and drops it when it goes.
template <typename T>
class GObjectPtr {
 public:
  GObjectPtr() = default;
  // Takes over a reference the caller already owns (a *_new() result).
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
  ~GObjectPtr() {
    if (m_object != nullptr) g_object_unref(m_object);
  }

  T* get() const { return m_object; }
  explicit operator bool() const { return m_object != nullptr; }

 private:
  explicit GObjectPtr(T* object) : m_object(object) {}
  T* m_object = nullptr;
};

// A GError out-parameter that frees itself.
class GErrorPtr {
 public:
  GErrorPtr() = default;
  GErrorPtr(const GErrorPtr&) = delete;
  GErrorPtr& operator=(const GErrorPtr&) = delete;
  ~GErrorPtr() { g_clear_error(&m_error); }

  GError** out() {
    g_clear_error(&m_error);
    return &m_error;
  }
  explicit operator bool() const { return m_error != nullptr; }
  std::string message() const { return m_error != nullptr ? m_error->message : "unknown error"; }

 private:
  GError* m_error = nullptr;
};

// A g_malloc'ed string that is g_free'd.
class GCharPtr {
 public:
  explicit GCharPtr(gchar* text = nullptr) : m_text(text) {}
  GCharPtr(const GCharPtr&) = delete;
  GCharPtr& operator=(const GCharPtr&) = delete;
  ~GCharPtr() { g_free(m_text); }
  const gchar* get() const { return m_text; }
  explicit operator bool() const { return m_text != nullptr; }

 private:
  gchar* m_text;
};

// A parsed GUri (g_uri_parse's result), unref'ed when it goes.
struct GUriUnref {
  void operator()(GUri* uri) const noexcept { g_uri_unref(uri); }
};
using GUriPtr = std::unique_ptr<GUri, GUriUnref>;

}  // namespace brassmoor::shell
