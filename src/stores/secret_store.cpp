#include "stores/secret_store.hpp"

#include "common/name_rule.hpp"
#include "platform/app.hpp"
#include "platform/secret_service.hpp"

namespace brassmoor {

namespace {

// The key is checked before the Secret Service is reached at all.
Result<SecretEntry> secret_entry(std::string_view key) {
  if (auto valid = validate_store_key(key); !valid) return fail(std::move(valid).error());
  return SecretEntry{std::string(k_app_identifier), std::string(key)};
}

}  // namespace

Result<std::optional<std::string>> secret_get(std::string_view key) {
  auto entry = secret_entry(key);
  if (!entry) return fail(std::move(entry).error());
  return secret_entry_read(*entry);
}

Status secret_set(std::string_view key, std::string_view value) {
  auto entry = secret_entry(key);
  if (!entry) return fail(std::move(entry).error());
  return secret_entry_write(*entry, value);
}

Status secret_delete(std::string_view key) {
  auto entry = secret_entry(key);
  if (!entry) return fail(std::move(entry).error());
  return secret_entry_delete(*entry);
}

}  // namespace brassmoor
