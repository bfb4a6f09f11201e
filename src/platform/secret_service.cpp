#include "platform/secret_service.hpp"

#include <gio/gio.h>

#include "common/io_error.hpp"
#include "common/utf8.hpp"

namespace brassmoor {

namespace {

const SecretSchema* credential_schema() {
  static const SecretSchema schema = [] {
    SecretSchema built{};
    built.name = "studio.brassmoor.launcher.Credential";
    built.flags = SECRET_SCHEMA_NONE;
    built.attributes[0] = {"service", SECRET_SCHEMA_ATTRIBUTE_STRING};
    built.attributes[1] = {"user", SECRET_SCHEMA_ATTRIBUTE_STRING};
    return built;
  }();
  return &schema;
}

struct HashTableUnref {
  void operator()(GHashTable* table) const {
    if (table != nullptr) g_hash_table_unref(table);
  }
};
using HashTablePtr = std::unique_ptr<GHashTable, HashTableUnref>;

struct SecretValueUnref {
  void operator()(SecretValue* value) const {
    if (value != nullptr) secret_value_unref(value);
  }
};
using SecretValuePtr = std::unique_ptr<SecretValue, SecretValueUnref>;

// A list of SecretItem references, each released with the list.
struct ItemListFree {
  void operator()(GList* list) const { g_list_free_full(list, g_object_unref); }
};
using ItemListPtr = std::unique_ptr<GList, ItemListFree>;

HashTablePtr entry_attributes(const SecretEntry& entry) {
  HashTablePtr table(g_hash_table_new_full(g_str_hash, g_str_equal, g_free, g_free));
  g_hash_table_insert(table.get(), g_strdup("service"), g_strdup(entry.service.c_str()));
  g_hash_table_insert(table.get(), g_strdup("user"), g_strdup(entry.user.c_str()));
  return table;
}

// Entries go to the default collection. If it is locked we answer with an error instead of
// asking the daemon to unlock it: its password prompt would block the window's thread.
Status require_unlocked_default(SecretService* service) {
  GErrorSlot error;
  GObjectPtr<SecretCollection> collection(
      secret_collection_for_alias_sync(service, SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE, nullptr, error.out()));
  if (error.is_set()) return fail(error.text());
  if (collection && secret_collection_get_locked(collection.get())) return fail(std::string(k_secret_store_locked));
  return ok();
}

Result<GObjectPtr<SecretService>> open_unlocked() {
  auto service = open_secret_service();
  if (!service) return service;
  if (auto unlocked = require_unlocked_default(service->get()); !unlocked) return fail(std::move(unlocked).error());
  return service;
}

}  // namespace

std::string GErrorSlot::text() const {
  if (m_error == nullptr) return {};
  GError* copy = g_error_copy(m_error);
  g_dbus_error_strip_remote_error(copy);
  std::string message = copy->message != nullptr ? copy->message : "";
  g_error_free(copy);
  return message;
}

Result<GObjectPtr<SecretService>> open_secret_service() {
  GErrorSlot error;
  GObjectPtr<SecretService> service(
      secret_service_open_sync(SECRET_TYPE_SERVICE, nullptr, SECRET_SERVICE_OPEN_SESSION, nullptr, error.out()));
  if (error.is_set() || !service) return fail(error.text());
  return service;
}

Result<std::optional<std::string>> secret_entry_read(const SecretEntry& entry) {
  auto service = open_unlocked();
  if (!service) return fail(std::move(service).error());
  auto attributes = entry_attributes(entry);

  GErrorSlot error;
  // Without SECRET_SEARCH_UNLOCK locked items are listed too (without their secret), which is
  // how a locked item is told apart from a missing one.
  ItemListPtr items(secret_service_search_sync(service->get(), credential_schema(), attributes.get(),
                                               static_cast<SecretSearchFlags>(SECRET_SEARCH_ALL | SECRET_SEARCH_LOAD_SECRETS),
                                               nullptr, error.out()));
  if (error.is_set()) return fail(error.text());

  for (GList* node = items.get(); node != nullptr; node = node->next) {
    if (secret_item_get_locked(SECRET_ITEM(node->data))) return fail(std::string(k_secret_store_locked));
  }
  if (!items) return std::optional<std::string>{};

  auto* item = SECRET_ITEM(items->data);
  SecretValuePtr value(secret_item_get_secret(item));
  if (!value) {
    GErrorSlot load_error;
    if (!secret_item_load_secret_sync(item, nullptr, load_error.out())) return fail(load_error.text());
    value.reset(secret_item_get_secret(item));
    if (!value) return fail(std::string(k_secret_store_locked));
  }
  gsize length = 0;
  const gchar* bytes = secret_value_get(value.get(), &length);
  std::string text(bytes, length);
  // Another program may have stored bytes under our attributes; only text goes back.
  if (!is_valid_utf8(text)) return fail(k_invalid_utf8_text);
  return std::optional<std::string>{std::move(text)};
}

Status secret_entry_write(const SecretEntry& entry, std::string_view secret) {
  auto service = open_unlocked();
  if (!service) return fail(std::move(service).error());
  auto attributes = entry_attributes(entry);
  SecretValuePtr value(secret_value_new(secret.data(), static_cast<gssize>(secret.size()), "text/plain"));
  const std::string label = entry.service + " " + entry.user;
  GErrorSlot error;
  // An item with the same attributes in the collection is replaced, not duplicated.
  if (!secret_service_store_sync(service->get(), credential_schema(), attributes.get(), SECRET_COLLECTION_DEFAULT,
                                 label.c_str(), value.get(), nullptr, error.out())) {
    return fail(error.text());
  }
  return ok();
}

Status secret_entry_delete(const SecretEntry& entry) {
  auto service = open_unlocked();
  if (!service) return fail(std::move(service).error());
  auto attributes = entry_attributes(entry);
  GErrorSlot error;
  // FALSE without an error means nothing matched: deleting nothing succeeds.
  secret_service_clear_sync(service->get(), credential_schema(), attributes.get(), nullptr, error.out());
  if (error.is_set()) return fail(error.text());
  return ok();
}

}  // namespace brassmoor
