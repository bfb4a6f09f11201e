#pragma once
// Secrets in the Secret Service: service = the application identifier, user = the key. Each
// call answers through `done`, later, on the caller's main context; a key that breaks the
// store-key rule is answered at once, before the Secret Service is reached at all.
#include <optional>
#include <string>
#include <string_view>

#include "common/result.hpp"
#include "platform/secret_service.hpp"

namespace brassmoor {

void secret_get(SecretKeyring& keyring, std::string_view key, SecretReadDone done);
void secret_set(SecretKeyring& keyring, std::string_view key, std::string_view value, SecretDone done);
void secret_delete(SecretKeyring& keyring, std::string_view key, SecretDone done);

}  // namespace brassmoor
