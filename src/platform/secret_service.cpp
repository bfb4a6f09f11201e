#define SECRET_API_SUBJECT_TO_CHANGE 1  // the D-Bus path calls: one method call each
#include "platform/secret_service.hpp"

#include <gio/gio.h>

#include <deque>

#include "common/file_io.hpp"
#include "common/start_up_trace.hpp"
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

using HashTablePtr = CHandle<GHashTable, g_hash_table_unref>;
using SecretValuePtr = CHandle<SecretValue, secret_value_unref>;

HashTablePtr entry_attributes(const SecretEntry& entry) {
  HashTablePtr table(g_hash_table_new_full(g_str_hash, g_str_equal, g_free, g_free));
  g_hash_table_insert(table.get(), g_strdup("service"), g_strdup(entry.service.c_str()));
  g_hash_table_insert(table.get(), g_strdup("user"), g_strdup(entry.user.c_str()));
  return table;
}

std::string owner_of(SecretService* service) {
  GCharPtr owner(g_dbus_proxy_get_name_owner(G_DBUS_PROXY(service)));
  return owner ? std::string(owner.get()) : std::string();
}

// One call on the keyring, from its start to its answer: what was asked, what has been found
// on the way, and whom to answer. Each step below owns it while it runs and hands it to the
// next through libsecret's one callback pointer; `finish` is the one place that answers.
struct Call {
  enum class Kind { read, write, remove };

  Kind kind;
  std::shared_ptr<SecretKeyring::State> state;
  SecretEntry entry;
  std::string secret;     // write: the value to store
  std::string item_path;  // read: the matching item, empty when there is none
  SecretReadDone read_done;
  SecretDone done;
};

using CallPtr = std::unique_ptr<Call>;

CallPtr take_call(gpointer data) { return CallPtr(static_cast<Call*>(data)); }

void call_start(CallPtr call);

}  // namespace

struct SecretKeyring::State {
  GObjectPtr<SecretService> service;
  std::string service_owner;                // the daemon's unique bus name when the session was opened
  GObjectPtr<SecretCollection> collection;  // the default collection, once looked up
  bool collection_known = false;
  std::deque<CallPtr> queue;
  bool busy = false;

  void enqueue(CallPtr call) {
    queue.push_back(std::move(call));
    if (!busy) run_next();
  }

  void run_next() {
    if (queue.empty()) {
      busy = false;
      return;
    }
    busy = true;
    CallPtr call = std::move(queue.front());
    queue.pop_front();
    call_start(std::move(call));
  }

  // After a failure the connection may be what failed: the next operation opens a new one.
  void forget() {
    service.reset();
    service_owner.clear();
    collection.reset();
    collection_known = false;
  }
};

namespace {

void finish(CallPtr call, Result<std::optional<std::string>> result) {
  std::shared_ptr<SecretKeyring::State> state = std::move(call->state);
  if (!result && result.error() != k_secret_store_locked) state->forget();
  if (call->kind == Call::Kind::read) {
    trace_point("keyring read answered");
    call->read_done(std::move(result));
  } else if (result) {
    call->done(ok());
  } else {
    call->done(fail(std::move(result).error()));
  }
  call.reset();
  state->run_next();
}

void fail_call(CallPtr call, std::string message) { finish(std::move(call), fail(std::move(message))); }

// The steps, in the order they run (callbacks of libsecret in brackets):
//   call_start → [on_service_opened] → service_ready
//     read:          → [on_searched] → look_up_default(false)
//     write, remove: → look_up_default(true)
//   look_up_default → [on_alias_read] → [on_collection_made] → default_ready
//     read: → [on_secret_got]    write: → [on_stored]    remove: → [on_cleared]
//   every step that fails, and every last step → finish
void service_ready(CallPtr call);
void on_service_opened(GObject* source, GAsyncResult* result, gpointer data);
void on_searched(GObject* source, GAsyncResult* result, gpointer data);
void look_up_default(CallPtr call, bool look_again);
void on_alias_read(GObject* source, GAsyncResult* result, gpointer data);
void on_collection_made(GObject* source, GAsyncResult* result, gpointer data);
void default_ready(CallPtr call);
void on_secret_got(GObject* source, GAsyncResult* result, gpointer data);
void on_stored(GObject* source, GAsyncResult* result, gpointer data);
void on_cleared(GObject* source, GAsyncResult* result, gpointer data);

void call_start(CallPtr call) {
  SecretKeyring::State& state = *call->state;
  // A daemon that exited, or was started again under another bus name, holds no session of
  // ours any more.
  if (state.service && (state.service_owner.empty() || owner_of(state.service.get()) != state.service_owner)) {
    state.forget();
  }
  if (state.service) return service_ready(std::move(call));
  secret_service_open(SECRET_TYPE_SERVICE, nullptr, SECRET_SERVICE_OPEN_SESSION, nullptr, on_service_opened,
                      call.release());
}

void on_service_opened(GObject*, GAsyncResult* result, gpointer data) {
  CallPtr call = take_call(data);
  GErrorSlot error;
  GObjectPtr<SecretService> opened(secret_service_open_finish(result, error.out()));
  if (error.is_set() || !opened) return fail_call(std::move(call), error.text());
  SecretKeyring::State& state = *call->state;
  trace_point("keyring session opened");
  state.service = std::move(opened);
  state.service_owner = owner_of(state.service.get());
  service_ready(std::move(call));
}

void service_ready(CallPtr call) {
  if (call->kind != Call::Kind::read) return look_up_default(std::move(call), true);
  auto attributes = entry_attributes(call->entry);
  SecretService* service = call->state->service.get();
  // One method call: the daemon lists matching items, locked ones apart.
  secret_service_search_for_dbus_paths(service, credential_schema(), attributes.get(), nullptr, on_searched,
                                       call.release());
}

void on_searched(GObject*, GAsyncResult* result, gpointer data) {
  CallPtr call = take_call(data);
  GErrorSlot error;
  gchar** unlocked_out = nullptr;
  gchar** locked_out = nullptr;
  secret_service_search_for_dbus_paths_finish(call->state->service.get(), result, &unlocked_out, &locked_out,
                                              error.out());
  GStrvPtr unlocked(unlocked_out);
  GStrvPtr locked(locked_out);
  if (error.is_set()) return fail_call(std::move(call), error.text());
  if (locked && locked.get()[0] != nullptr) return fail_call(std::move(call), std::string(k_secret_store_locked));
  if (unlocked && unlocked.get()[0] != nullptr) call->item_path = unlocked.get()[0];
  // Its answer came after every change signal sent before it, so the lock state of the
  // default collection is current here.
  look_up_default(std::move(call), false);
}

// The default collection (none when there is none yet). `look_again` asks the daemon which
// collection the alias names now; otherwise the one found before is used. Its lock state is
// kept current by the daemon's change signals.
void look_up_default(CallPtr call, bool look_again) {
  SecretKeyring::State& state = *call->state;
  if (state.collection_known && !look_again) return default_ready(std::move(call));
  secret_service_read_alias_dbus_path(state.service.get(), SECRET_COLLECTION_DEFAULT, nullptr, on_alias_read,
                                      call.release());
}

void on_alias_read(GObject*, GAsyncResult* result, gpointer data) {
  CallPtr call = take_call(data);
  SecretKeyring::State& state = *call->state;
  GErrorSlot error;
  GCharPtr path(secret_service_read_alias_dbus_path_finish(state.service.get(), result, error.out()));
  if (error.is_set()) return fail_call(std::move(call), error.text());
  if (!path) {
    state.collection.reset();
    state.collection_known = true;
    return default_ready(std::move(call));
  }
  if (state.collection &&
      g_strcmp0(g_dbus_proxy_get_object_path(G_DBUS_PROXY(state.collection.get())), path.get()) == 0) {
    return default_ready(std::move(call));
  }
  secret_collection_new_for_dbus_path(state.service.get(), path.get(), SECRET_COLLECTION_NONE, nullptr,
                                      on_collection_made, call.release());
}

void on_collection_made(GObject*, GAsyncResult* result, gpointer data) {
  CallPtr call = take_call(data);
  GErrorSlot error;
  GObjectPtr<SecretCollection> found(secret_collection_new_for_dbus_path_finish(result, error.out()));
  if (error.is_set() || !found) return fail_call(std::move(call), error.text());
  SecretKeyring::State& state = *call->state;
  state.collection = std::move(found);
  state.collection_known = true;
  default_ready(std::move(call));
}

// Entries go to the default collection. If it is locked we answer with an error instead of
// asking the daemon to unlock it, as the launcher has always done.
void default_ready(CallPtr call) {
  SecretKeyring::State& state = *call->state;
  if (state.collection && secret_collection_get_locked(state.collection.get())) {
    return fail_call(std::move(call), std::string(k_secret_store_locked));
  }
  SecretService* service = state.service.get();
  switch (call->kind) {
    case Call::Kind::read: {
      if (call->item_path.empty()) return finish(std::move(call), std::optional<std::string>{});
      const std::string path = call->item_path;
      secret_service_get_secret_for_dbus_path(service, path.c_str(), nullptr, on_secret_got, call.release());
      return;
    }
    case Call::Kind::write: {
      auto attributes = entry_attributes(call->entry);
      SecretValuePtr value(secret_value_new(call->secret.data(), static_cast<gssize>(call->secret.size()), "text/plain"));
      const std::string label = call->entry.service + " " + call->entry.user;
      // An item with the same attributes in the collection is replaced, not duplicated. A
      // default collection that does not exist yet makes the daemon prompt for a new
      // keyring: the answer waits for the user, the window does not.
      secret_service_store(service, credential_schema(), attributes.get(), SECRET_COLLECTION_DEFAULT, label.c_str(),
                           value.get(), nullptr, on_stored, call.release());
      return;
    }
    case Call::Kind::remove: {
      auto attributes = entry_attributes(call->entry);
      secret_service_clear(service, credential_schema(), attributes.get(), nullptr, on_cleared, call.release());
      return;
    }
  }
}

void on_secret_got(GObject*, GAsyncResult* result, gpointer data) {
  CallPtr call = take_call(data);
  GErrorSlot error;
  SecretValuePtr value(secret_service_get_secret_for_dbus_path_finish(call->state->service.get(), result, error.out()));
  if (error.is_set()) return fail_call(std::move(call), error.text());
  if (!value) return fail_call(std::move(call), std::string(k_secret_store_locked));
  gsize length = 0;
  const gchar* bytes = secret_value_get(value.get(), &length);
  std::string text(bytes, length);
  // Another program may have stored bytes under our attributes; only text goes back.
  if (!is_valid_utf8(text)) return fail_call(std::move(call), std::string(k_invalid_utf8_text));
  finish(std::move(call), std::optional<std::string>{std::move(text)});
}

void on_stored(GObject*, GAsyncResult* result, gpointer data) {
  CallPtr call = take_call(data);
  GErrorSlot error;
  if (!secret_service_store_finish(call->state->service.get(), result, error.out())) {
    return fail_call(std::move(call), error.is_set() ? error.text() : std::string("the secret was not stored"));
  }
  finish(std::move(call), std::optional<std::string>{});
}

void on_cleared(GObject*, GAsyncResult* result, gpointer data) {
  CallPtr call = take_call(data);
  GErrorSlot error;
  // FALSE without an error means nothing matched: deleting nothing succeeds.
  secret_service_clear_finish(call->state->service.get(), result, error.out());
  if (error.is_set()) return fail_call(std::move(call), error.text());
  finish(std::move(call), std::optional<std::string>{});
}

}  // namespace

Result<GObjectPtr<SecretService>> open_secret_service() {
  GErrorSlot error;
  GObjectPtr<SecretService> service(
      secret_service_open_sync(SECRET_TYPE_SERVICE, nullptr, SECRET_SERVICE_OPEN_SESSION, nullptr, error.out()));
  if (error.is_set() || !service) return fail(error.text());
  return service;
}

SecretKeyring::SecretKeyring() : m_state(std::make_shared<State>()) {}

SecretKeyring::~SecretKeyring() = default;

void SecretKeyring::read(SecretEntry entry, SecretReadDone done) {
  trace_point("keyring read asked");
  auto call = std::make_unique<Call>(Call{Call::Kind::read, m_state, std::move(entry)});
  call->read_done = std::move(done);
  m_state->enqueue(std::move(call));
}

void SecretKeyring::write(SecretEntry entry, std::string secret, SecretDone done) {
  auto call = std::make_unique<Call>(Call{Call::Kind::write, m_state, std::move(entry), std::move(secret)});
  call->done = std::move(done);
  m_state->enqueue(std::move(call));
}

void SecretKeyring::remove(SecretEntry entry, SecretDone done) {
  auto call = std::make_unique<Call>(Call{Call::Kind::remove, m_state, std::move(entry)});
  call->done = std::move(done);
  m_state->enqueue(std::move(call));
}

}  // namespace brassmoor
