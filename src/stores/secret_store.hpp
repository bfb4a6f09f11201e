#pragma once
// Secrets in the Secret Service: service = the application identifier, user = the key. Each
// call answers through `done`, later, on the caller's main context; a key that breaks the
// store-key rule, or a value past the size rule, is answered at once, before the Secret Service
// is reached at all.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "common/result.hpp"
#include "platform/secret_service.hpp"

namespace brassmoor {

// The largest secret value, in bytes of its UTF-8 text. A token travels in an HTTP header,
// which servers cap at 8 to 16 KiB, so 64 KiB is far above any real one; past it the value
// would only slow the keyring, which rewrites its whole file on every change, and far past it
// (tens of MiB) it would not fit one D-Bus message at all.
inline constexpr std::size_t k_secret_value_max_bytes = 64 * 1024;

void secret_get(SecretKeyring& keyring, std::string_view key, SecretReadDone done);
void secret_set(SecretKeyring& keyring, std::string_view key, std::string_view value, SecretDone done);
void secret_delete(SecretKeyring& keyring, std::string_view key, SecretDone done);

}  // namespace brassmoor
