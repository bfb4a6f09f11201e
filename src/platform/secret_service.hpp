#pragma once
// Entries of the desktop's Secret Service (gnome-keyring, KWallet...) through libsecret,
// addressed by the pair (service, user) in one schema of ours. "No such entry" is an empty
// answer, never an error; a locked keyring is an error, because libsecret's own lookup answers
// a locked item exactly like a missing one.
#include <libsecret/secret.h>

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "common/result.hpp"

namespace brassmoor {

inline constexpr std::string_view k_secret_store_locked = "the keyring that holds the launcher's secrets is locked";

struct SecretEntry {
  std::string service;
  std::string user;
};

Result<std::optional<std::string>> secret_entry_read(const SecretEntry& entry);
Status secret_entry_write(const SecretEntry& entry, std::string_view secret);
// Deleting an entry that does not exist succeeds.
Status secret_entry_delete(const SecretEntry& entry);

// RAII for the GLib and libsecret objects these calls hand out.
struct GObjectUnref {
  void operator()(gpointer object) const {
    if (object != nullptr) g_object_unref(object);
  }
};
template <typename T>
using GObjectPtr = std::unique_ptr<T, GObjectUnref>;

// An out-parameter for GError that frees whatever it received.
class GErrorSlot {
 public:
  GErrorSlot() = default;
  GErrorSlot(const GErrorSlot&) = delete;
  GErrorSlot& operator=(const GErrorSlot&) = delete;
  ~GErrorSlot() {
    if (m_error != nullptr) g_error_free(m_error);
  }
  GError** out() { return &m_error; }
  bool is_set() const { return m_error != nullptr; }
  // The message without a D-Bus remote error name in front of it.
  std::string text() const;

 private:
  GError* m_error = nullptr;
};

// A private connection to the Secret Service (not libsecret's shared instance, whose cached
// lock states may lag behind the daemon's), with an encrypted session for secrets.
Result<GObjectPtr<SecretService>> open_secret_service();

}  // namespace brassmoor
