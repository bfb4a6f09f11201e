/*
 * Each command checks the key, and for a write the value's size, then hands the keyring an entry
 * of the application identifier and the key, together with the callback; a refusal calls done
 * directly instead.
 */
#include "stores/secret_store.hpp"

#include <string>

#include "common/name_rule.hpp"
#include "platform/app.hpp"

namespace brassmoor {

namespace {

Result<SecretEntry> secret_entry(std::string_view key) {
  TRY_OK(validate_store_key(key));
  return SecretEntry{std::string(k_app_identifier), std::string(key)};
}

}  // namespace

void secret_get(SecretKeyring& keyring, std::string_view key, SecretReadDone done) {
  auto entry = secret_entry(key);
  // Returning the done call ends the function, so the keyring is never reached with a bad key.
  if (!entry) return done(fail(std::move(entry).error()));
  keyring.read(std::move(entry).value(), std::move(done));
}

void secret_set(SecretKeyring& keyring, std::string_view key, std::string_view value, SecretDone done) {
  auto entry = secret_entry(key);
  if (!entry) return done(fail(std::move(entry).error()));
  // The bound is on bytes, not characters: a value of 65,537 bytes is refused, with both counts in
  // the message.
  if (value.size() > k_secret_value_max_bytes) {
    return done(fail("secret value too large: " + std::to_string(value.size()) + " bytes, at most " +
                     std::to_string(k_secret_value_max_bytes)));
  }
  keyring.write(std::move(entry).value(), std::string(value), std::move(done));
}

void secret_delete(SecretKeyring& keyring, std::string_view key, SecretDone done) {
  auto entry = secret_entry(key);
  if (!entry) return done(fail(std::move(entry).error()));
  keyring.remove(std::move(entry).value(), std::move(done));
}

}  // namespace brassmoor
