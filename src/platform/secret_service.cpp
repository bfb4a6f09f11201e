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

// The Secret Service's names on the bus, fixed by its D-Bus interface.
constexpr const char* k_secret_bus_name = "org.freedesktop.secrets";
constexpr const char* k_secret_object_path = "/org/freedesktop/secrets";
constexpr const char* k_secret_interface = "org.freedesktop.Secret.Service";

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
// next through libsecret's one callback pointer; `finish` is the one place that ends it. A
// call that ran out of its bound has been answered already (`answered`) and only unwinds.
struct Call {
  enum class Kind { warm_up, read, write, remove };

  Kind kind;
  std::shared_ptr<SecretKeyring::State> state;
  SecretEntry entry;
  std::string secret;     // write: the value to store
  std::string item_path;  // read: the matching item, empty when there is none
  SecretReadDone read_done;
  SecretDone done;
  GObjectPtr<GCancellable> cancellable = GObjectPtr<GCancellable>(g_cancellable_new());
  guint watchdog = 0;  // the timer of its bound while it runs, 0 while a prompt is open
  bool answered = false;

  // The one answer a call gives; later ones are dropped.
  void answer(Result<std::optional<std::string>> result) {
    if (std::exchange(answered, true)) return;
    if (kind == Kind::read) {
      trace_point("keyring read answered");
      read_done(std::move(result));
    } else if (result) {
      done(ok());
    } else {
      done(fail(std::move(result).error()));
    }
  }

  void stop_watchdog() {
    if (watchdog != 0) g_source_remove(std::exchange(watchdog, 0));
  }
};

using CallPtr = std::unique_ptr<Call>;

CallPtr take_call(gpointer data) { return CallPtr(static_cast<Call*>(data)); }

void call_start(CallPtr call);
void arm_watchdog(Call& call);
void start_probe(const std::shared_ptr<SecretKeyring::State>& state);

}  // namespace

struct SecretKeyring::State : std::enable_shared_from_this<SecretKeyring::State> {
  GObjectPtr<GDBusConnection> bus;  // the session bus, held so its settings stay
  GObjectPtr<SecretService> service;
  std::string service_owner;                // the daemon's unique bus name when the session was opened
  GObjectPtr<SecretCollection> collection;  // the default collection, once looked up
  bool collection_known = false;
  std::deque<CallPtr> queue;
  Call* running = nullptr;  // the call between its start and its finish; owned by its step
  // A call ran out of its bound and the daemon has not answered anything since: calls fail at
  // once instead of waiting the bound out again. The probe's answer ends it.
  bool unanswered = false;
  GObjectPtr<GCancellable> probe_cancellable;

  ~State() {
    if (probe_cancellable) g_cancellable_cancel(probe_cancellable.get());
    forget();
  }

  void enqueue(CallPtr call) {
    if (unanswered) return call->answer(fail(keyring_timeout_text()));
    queue.push_back(std::move(call));
    if (running == nullptr) run_next();
  }

  void run_next() {
    if (queue.empty()) return;
    CallPtr call = std::move(queue.front());
    queue.pop_front();
    running = call.get();
    arm_watchdog(*call);
    call_start(std::move(call));
  }

  // The running call ran out of its bound: it answers now and unwinds when libsecret lets go
  // of it; the calls behind it would only wait the same bound out again.
  void running_timed_out() {
    // Set first: a caller that asks again from within its answer fails at once too.
    unanswered = true;
    // Its later steps are refused before they reach the bus.
    g_cancellable_cancel(running->cancellable.get());
    running->answer(fail(keyring_timeout_text()));
    std::deque<CallPtr> waiting = std::move(queue);
    queue.clear();
    for (CallPtr& call : waiting) call->answer(fail(keyring_timeout_text()));
    start_probe(shared_from_this());
  }

  void answered_again() {
    unanswered = false;
    if (running == nullptr) run_next();
  }

  // The daemon went away or the bus closed our connection: the next call opens a new session.
  void forget() {
    if (service) g_object_set_qdata(G_OBJECT(service.get()), prompt_watch_quark(), nullptr);
    service.reset();
    service_owner.clear();
    collection.reset();
    collection_known = false;
  }

  static GQuark prompt_watch_quark() { return g_quark_from_static_string("brassmoor-keyring-state"); }

  // A prompt of the keyring's own is open: the user answers it in their own time.
  void prompt_opened() {
    if (running != nullptr) running->stop_watchdog();
  }
  void prompt_closed() {
    if (running != nullptr && !running->answered) arm_watchdog(*running);
  }
};

namespace {

// Our proxy of the Secret Service differs from libsecret's in one thing: it tells the keyring
// when a prompt of the daemon's own opens and closes, so that the time a user spends typing a
// new keyring's password is not held against the call's bound.
struct KeyringService {
  SecretService parent;
};
struct KeyringServiceClass {
  SecretServiceClass parent_class;
};

G_DEFINE_TYPE(KeyringService, keyring_service, SECRET_TYPE_SERVICE)

SecretKeyring::State* watching_state(SecretService* service) {
  return static_cast<SecretKeyring::State*>(
      g_object_get_qdata(G_OBJECT(service), SecretKeyring::State::prompt_watch_quark()));
}

struct PromptRelay {
  GAsyncReadyCallback callback;
  gpointer user_data;
};

void on_prompt_closed(GObject* source, GAsyncResult* result, gpointer data) {
  std::unique_ptr<PromptRelay> relay(static_cast<PromptRelay*>(data));
  if (auto* state = watching_state(SECRET_SERVICE(source))) state->prompt_closed();
  relay->callback(source, result, relay->user_data);
}

void keyring_service_prompt_async(SecretService* self, SecretPrompt* prompt, const GVariantType* return_type,
                                  GCancellable* cancellable, GAsyncReadyCallback callback, gpointer user_data) {
  if (auto* state = watching_state(self)) state->prompt_opened();
  SECRET_SERVICE_CLASS(keyring_service_parent_class)
      ->prompt_async(self, prompt, return_type, cancellable, on_prompt_closed, new PromptRelay{callback, user_data});
}

void keyring_service_class_init(KeyringServiceClass* klass) {
  SECRET_SERVICE_CLASS(klass)->prompt_async = keyring_service_prompt_async;
}

void keyring_service_init(KeyringService*) {}

void finish(CallPtr call, Result<std::optional<std::string>> result) {
  std::shared_ptr<SecretKeyring::State> state = std::move(call->state);
  call->stop_watchdog();
  call->answer(std::move(result));
  call.reset();
  state->running = nullptr;
  if (!state->unanswered) state->run_next();
}

gboolean on_watchdog(gpointer data) {
  auto* call = static_cast<Call*>(data);
  call->watchdog = 0;
  call->state->running_timed_out();
  return G_SOURCE_REMOVE;
}

void arm_watchdog(Call& call) {
  call.stop_watchdog();
  const auto bound = std::chrono::duration_cast<std::chrono::milliseconds>(k_keyring_answer_bound);
  call.watchdog = g_timeout_add(static_cast<guint>(bound.count()), on_watchdog, &call);
}

// Asks the daemon something harmless with no time limit: any answer, or the bus's word that
// the daemon is gone, means calls may try again.
void on_probe_answered(GObject* source, GAsyncResult* result, gpointer data) {
  std::unique_ptr<std::weak_ptr<SecretKeyring::State>> weak(static_cast<std::weak_ptr<SecretKeyring::State>*>(data));
  GErrorSlot error;
  CHandle<GVariant, g_variant_unref> reply(g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, error.out()));
  // Cancelled only by a keyring that is going away.
  if (auto state = weak->lock()) state->answered_again();
}

void start_probe(const std::shared_ptr<SecretKeyring::State>& state) {
  if (!state->bus || g_dbus_connection_is_closed(state->bus.get())) return state->answered_again();
  state->probe_cancellable = GObjectPtr<GCancellable>(g_cancellable_new());
  const char* name = state->service ? g_dbus_proxy_get_name(G_DBUS_PROXY(state->service.get())) : k_secret_bus_name;
  g_dbus_connection_call(state->bus.get(), name, k_secret_object_path, k_secret_interface, "ReadAlias",
                         g_variant_new("(s)", "default"), nullptr, G_DBUS_CALL_FLAGS_NO_AUTO_START, G_MAXINT,
                         state->probe_cancellable.get(), on_probe_answered,
                         new std::weak_ptr<SecretKeyring::State>(state));
}

void fail_call(CallPtr call, std::string message) { finish(std::move(call), fail(std::move(message))); }

// The steps, in the order they run (callbacks of GIO and libsecret in brackets):
//   call_start → [on_bus_got] → open_session → [on_service_opened] → service_ready
//     read:          → [on_searched] → look_up_default(false)
//     warm_up, write, remove: → look_up_default(true)
//   look_up_default → [on_alias_read] → [on_collection_made] → default_ready
//     warm_up: → finish    read: → [on_secret_got]    write: → [on_stored]    remove: → [on_cleared]
//   every step that fails, and every last step → finish
void on_bus_got(GObject* source, GAsyncResult* result, gpointer data);
void open_session(CallPtr call);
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
  // ours any more; neither does a connection the bus has closed.
  if (state.service && (state.service_owner.empty() || owner_of(state.service.get()) != state.service_owner ||
                        g_dbus_connection_is_closed(g_dbus_proxy_get_connection(G_DBUS_PROXY(state.service.get()))))) {
    state.forget();
  }
  if (state.bus && g_dbus_connection_is_closed(state.bus.get())) state.bus.reset();
  if (state.service) return service_ready(std::move(call));
  if (!state.bus) {
    GCancellable* cancellable = call->cancellable.get();
    return g_bus_get(G_BUS_TYPE_SESSION, cancellable, on_bus_got, call.release());
  }
  open_session(std::move(call));
}

void on_bus_got(GObject*, GAsyncResult* result, gpointer data) {
  CallPtr call = take_call(data);
  GErrorSlot error;
  GObjectPtr<GDBusConnection> bus(g_bus_get_finish(result, error.out()));
  if (error.is_set() || !bus) return fail_call(std::move(call), error.text());
  // GLib ends the whole process when the bus closes its shared connection, for instance
  // over a message too large for it; here that is one failed call.
  g_dbus_connection_set_exit_on_close(bus.get(), FALSE);
  call->state->bus = std::move(bus);
  open_session(std::move(call));
}

// The session with the daemon: its own step, so that a call which only opens it could run
// ahead of the first real one.
void open_session(CallPtr call) {
  GCancellable* cancellable = call->cancellable.get();
  // libsecret takes the shared session connection, the one held in `bus`.
  secret_service_open(keyring_service_get_type(), nullptr, SECRET_SERVICE_OPEN_SESSION, cancellable, on_service_opened,
                      call.release());
}

void on_service_opened(GObject*, GAsyncResult* result, gpointer data) {
  CallPtr call = take_call(data);
  GErrorSlot error;
  GObjectPtr<SecretService> opened(secret_service_open_finish(result, error.out()));
  if (error.is_set() || !opened) return fail_call(std::move(call), error.text());
  SecretKeyring::State& state = *call->state;
  trace_point("keyring session opened");
  g_dbus_connection_set_exit_on_close(g_dbus_proxy_get_connection(G_DBUS_PROXY(opened.get())), FALSE);
  g_object_set_qdata(G_OBJECT(opened.get()), SecretKeyring::State::prompt_watch_quark(), &state);
  state.service = std::move(opened);
  state.service_owner = owner_of(state.service.get());
  service_ready(std::move(call));
}

void service_ready(CallPtr call) {
  if (call->kind != Call::Kind::read) return look_up_default(std::move(call), true);
  auto attributes = entry_attributes(call->entry);
  SecretService* service = call->state->service.get();
  // One method call: the daemon lists matching items, locked ones apart.
  GCancellable* cancellable = call->cancellable.get();
  secret_service_search_for_dbus_paths(service, credential_schema(), attributes.get(), cancellable, on_searched,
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
  GCancellable* cancellable = call->cancellable.get();
  secret_service_read_alias_dbus_path(state.service.get(), SECRET_COLLECTION_DEFAULT, cancellable, on_alias_read,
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
  GCancellable* cancellable = call->cancellable.get();
  secret_collection_new_for_dbus_path(state.service.get(), path.get(), SECRET_COLLECTION_NONE, cancellable,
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
  // Warmed up: whether the collection is locked is the answer of the call that needs it.
  if (call->kind == Call::Kind::warm_up) return finish(std::move(call), std::optional<std::string>{});
  SecretKeyring::State& state = *call->state;
  if (state.collection && secret_collection_get_locked(state.collection.get())) {
    return fail_call(std::move(call), std::string(k_secret_store_locked));
  }
  SecretService* service = state.service.get();
  GCancellable* cancellable = call->cancellable.get();
  switch (call->kind) {
    case Call::Kind::warm_up:
      return;  // finished above
    case Call::Kind::read: {
      if (call->item_path.empty()) return finish(std::move(call), std::optional<std::string>{});
      const std::string path = call->item_path;
      secret_service_get_secret_for_dbus_path(service, path.c_str(), cancellable, on_secret_got, call.release());
      return;
    }
    case Call::Kind::write: {
      auto attributes = entry_attributes(call->entry);
      SecretValuePtr value(secret_value_new(call->secret.data(), static_cast<gssize>(call->secret.size()), "text/plain"));
      const std::string label = call->entry.service + " " + call->entry.user;
      // An item with the same attributes in the collection is replaced, not duplicated. A
      // default collection that does not exist yet makes the daemon prompt for a new
      // keyring: the answer waits for the user (the bound stops while the prompt is open),
      // the window does not.
      secret_service_store(service, credential_schema(), attributes.get(), SECRET_COLLECTION_DEFAULT, label.c_str(),
                           value.get(), cancellable, on_stored, call.release());
      return;
    }
    case Call::Kind::remove: {
      auto attributes = entry_attributes(call->entry);
      secret_service_clear(service, credential_schema(), attributes.get(), cancellable, on_cleared, call.release());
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

std::string keyring_timeout_text() { return g_dgettext("glib20", "Timeout was reached"); }

Result<GObjectPtr<SecretService>> open_secret_service() {
  GErrorSlot error;
  GObjectPtr<SecretService> service(
      secret_service_open_sync(SECRET_TYPE_SERVICE, nullptr, SECRET_SERVICE_OPEN_SESSION, nullptr, error.out()));
  if (error.is_set() || !service) return fail(error.text());
  return service;
}

SecretKeyring::SecretKeyring() : m_state(std::make_shared<State>()) {}

SecretKeyring::~SecretKeyring() = default;

void SecretKeyring::warm_up(SecretDone done) {
  trace_point("keyring warm-up asked");
  auto call = std::make_unique<Call>(Call{Call::Kind::warm_up, m_state, SecretEntry{}});
  call->done = [done = std::move(done)](Status status) {
    trace_point("keyring warm-up answered");
    if (done) done(std::move(status));
  };
  m_state->enqueue(std::move(call));
}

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
