#pragma once
// Entries of the desktop's Secret Service (gnome-keyring, KWallet...) through libsecret,
// addressed by the pair (service, user) in one schema of ours. "No such entry" is an empty
// answer, never an error; a locked keyring is an error, because libsecret's own lookup answers
// a locked item exactly like a missing one.
//
// Every call is asynchronous on the calling thread's main context, so a keyring that prompts
// or answers slowly never stops the window from drawing or from answering other calls.
#include <libsecret/secret.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "common/glib_handle.hpp"
#include "common/result.hpp"

namespace brassmoor {

inline constexpr std::string_view k_secret_store_locked = "the keyring that holds the launcher's secrets is locked";

struct SecretEntry {
  std::string service;
  std::string user;
};

using SecretReadDone = std::function<void(Result<std::optional<std::string>>)>;
using SecretDone = std::function<void(Status)>;

// One connection to the Secret Service with its encrypted session, opened on first use and
// kept; opened again only after the service went away (or an operation on it failed).
// Operations run one at a time in the order they were asked for, so a read after a write of
// the same entry sees the write. Use it from one thread, the one whose main context runs.
class SecretKeyring {
 public:
  SecretKeyring();
  ~SecretKeyring();
  SecretKeyring(const SecretKeyring&) = delete;
  SecretKeyring& operator=(const SecretKeyring&) = delete;

  void read(SecretEntry entry, SecretReadDone done);
  void write(SecretEntry entry, std::string secret, SecretDone done);
  // Deleting an entry that does not exist succeeds.
  void remove(SecretEntry entry, SecretDone done);

  struct State;

 private:
  std::shared_ptr<State> m_state;
};

// A private connection to the Secret Service with an encrypted session (blocking; for tests
// and tools that need a handle of their own).
Result<GObjectPtr<SecretService>> open_secret_service();

}  // namespace brassmoor
