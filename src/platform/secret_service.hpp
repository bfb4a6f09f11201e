#pragma once
// Entries of the desktop's Secret Service (gnome-keyring, KWallet...) through libsecret,
// addressed by the pair (service, user) in one schema of ours. "No such entry" is an empty
// answer, never an error; a locked keyring is an error, because libsecret's own lookup answers
// a locked item exactly like a missing one.
//
// Every call is asynchronous on the calling thread's main context, so a keyring that prompts
// or answers slowly never stops the window from drawing or from answering other calls.
#include <libsecret/secret.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "common/glib_handle.hpp"
#include "common/result.hpp"

namespace brassmoor {

inline constexpr std::string_view k_secret_store_locked = "the keyring that holds the launcher's secrets is locked";

// How long one call may wait for a Secret Service that does not answer. A healthy daemon
// answers in milliseconds; four seconds leaves room for a busy machine and still lets the start
// reach its next screen quickly. Time the user spends in a prompt of the keyring's own (a new
// keyring's password) does not count.
inline constexpr std::chrono::seconds k_keyring_answer_bound{4};

// The text of a call that ran out of its bound: GLib's own for a D-Bus call that timed out.
std::string keyring_timeout_text();

struct SecretEntry {
  std::string service;
  std::string user;
};

using SecretReadDone = std::function<void(Result<std::optional<std::string>>)>;
using SecretDone = std::function<void(Status)>;

// One connection to the Secret Service with its encrypted session, opened on first use and
// kept; opened again only after the daemon went away or the bus closed the connection, never
// merely because a call failed. Operations run one at a time in the order they were asked
// for, so a read after a write of the same entry sees the write. Each answers within
// `k_keyring_answer_bound`; once one has run out of it, the calls waiting behind it and every
// new one fail at once with the same text until the daemon answers again, so a stopped daemon
// costs the bound once, not once per call. Use it from one thread, the one whose main context
// runs.
class SecretKeyring {
 public:
  SecretKeyring();
  ~SecretKeyring();
  SecretKeyring(const SecretKeyring&) = delete;
  SecretKeyring& operator=(const SecretKeyring&) = delete;

  // Opens the connection and its session and finds the default collection now, ahead of the
  // first call, so that call asks the daemon only its own question. It runs as a call of its
  // own, first in the queue and with the same bound: a call asked meanwhile waits behind it, a
  // failure is left for the next call to meet again, and a time-out is the one the calls
  // behind it share. `done`, if given, hears how it went.
  void warm_up(SecretDone done = {});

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
