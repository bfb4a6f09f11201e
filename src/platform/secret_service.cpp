#define SECRET_API_SUBJECT_TO_CHANGE 1  // the D-Bus path calls: one method call each
#include "platform/secret_service.hpp"

#include <gio/gio.h>

#include <deque>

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

using HashTablePtr = CHandle<GHashTable, g_hash_table_unref>;
using SecretValuePtr = CHandle<SecretValue, secret_value_unref>;

HashTablePtr entry_attributes(const SecretEntry& entry) {
  HashTablePtr table(g_hash_table_new_full(g_str_hash, g_str_equal, g_free, g_free));
  g_hash_table_insert(table.get(), g_strdup("service"), g_strdup(entry.service.c_str()));
  g_hash_table_insert(table.get(), g_strdup("user"), g_strdup(entry.user.c_str()));
  return table;
}

// libsecret's callbacks carry one pointer; this one owns the rest of the operation.
using Resume = std::function<void(GObject* source, GAsyncResult* result)>;

gpointer then(Resume resume) { return new Resume(std::move(resume)); }

void resume(GObject* source, GAsyncResult* result, gpointer data) {
  std::unique_ptr<Resume> next(static_cast<Resume*>(data));
  (*next)(source, result);
}

std::string owner_of(SecretService* service) {
  GCharPtr owner(g_dbus_proxy_get_name_owner(G_DBUS_PROXY(service)));
  return owner ? std::string(owner.get()) : std::string();
}

}  // namespace

struct SecretKeyring::State : std::enable_shared_from_this<SecretKeyring::State> {
  using Operation = std::function<void(std::function<void()> finished)>;

  GObjectPtr<SecretService> service;
  std::string service_owner;  // the daemon's unique bus name when the session was opened
  GObjectPtr<SecretCollection> collection;  // the default collection, once looked up
  bool collection_known = false;
  std::deque<Operation> queue;
  bool busy = false;

  void enqueue(Operation operation) {
    queue.push_back(std::move(operation));
    if (!busy) run_next();
  }

  void run_next() {
    if (queue.empty()) {
      busy = false;
      return;
    }
    busy = true;
    Operation operation = std::move(queue.front());
    queue.pop_front();
    operation([self = shared_from_this()] { self->run_next(); });
  }

  // After a failure the connection may be what failed: the next operation opens a new one.
  void forget() {
    service.reset();
    service_owner.clear();
    collection.reset();
    collection_known = false;
  }

  void with_service(std::function<void(Result<SecretService*>)> next) {
    // A daemon that exited, or was started again under another bus name, holds no session of
    // ours any more.
    if (service && (service_owner.empty() || owner_of(service.get()) != service_owner)) forget();
    if (service) {
      next(service.get());
      return;
    }
    secret_service_open(SECRET_TYPE_SERVICE, nullptr, SECRET_SERVICE_OPEN_SESSION, nullptr, resume,
                        then([self = shared_from_this(), next](GObject*, GAsyncResult* result) {
                          GErrorSlot error;
                          GObjectPtr<SecretService> opened(secret_service_open_finish(result, error.out()));
                          if (error.is_set() || !opened) {
                            next(fail(error.text()));
                            return;
                          }
                          self->service = std::move(opened);
                          self->service_owner = owner_of(self->service.get());
                          next(self->service.get());
                        }));
  }

  // The default collection (null when there is none yet). `look_again` asks the daemon which
  // collection the alias names now; otherwise the one found before is used. Its lock state is
  // kept current by the daemon's change signals.
  void with_default_collection(bool look_again, std::function<void(Result<SecretCollection*>)> next) {
    if (collection_known && !look_again) {
      next(collection.get());
      return;
    }
    secret_service_read_alias_dbus_path(
        service.get(), SECRET_COLLECTION_DEFAULT, nullptr, resume,
        then([self = shared_from_this(), next](GObject*, GAsyncResult* result) {
          GErrorSlot error;
          GCharPtr path(secret_service_read_alias_dbus_path_finish(self->service.get(), result, error.out()));
          if (error.is_set()) {
            next(fail(error.text()));
            return;
          }
          if (!path) {
            self->collection.reset();
            self->collection_known = true;
            next(static_cast<SecretCollection*>(nullptr));
            return;
          }
          if (self->collection && g_strcmp0(g_dbus_proxy_get_object_path(G_DBUS_PROXY(self->collection.get())), path.get()) == 0) {
            next(self->collection.get());
            return;
          }
          secret_collection_new_for_dbus_path(
              self->service.get(), path.get(), SECRET_COLLECTION_NONE, nullptr, resume,
              then([self, next](GObject*, GAsyncResult* made) {
                GErrorSlot make_error;
                GObjectPtr<SecretCollection> found(secret_collection_new_for_dbus_path_finish(made, make_error.out()));
                if (make_error.is_set() || !found) {
                  next(fail(make_error.text()));
                  return;
                }
                self->collection = std::move(found);
                self->collection_known = true;
                next(self->collection.get());
              }));
        }));
  }

  // Entries go to the default collection. If it is locked we answer with an error instead of
  // asking the daemon to unlock it, as the launcher has always done.
  void with_unlocked_default(bool look_again, std::function<void(Status)> next) {
    with_default_collection(look_again, [next](Result<SecretCollection*> found) {
      if (!found) {
        next(fail(std::move(found).error()));
      } else if (*found != nullptr && secret_collection_get_locked(*found)) {
        next(fail(std::string(k_secret_store_locked)));
      } else {
        next(ok());
      }
    });
  }
};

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
  m_state->enqueue([state = m_state, entry = std::move(entry), done = std::move(done)](std::function<void()> finished) {
    auto answer = [state, done, finished](Result<std::optional<std::string>> result) {
      if (!result && result.error() != k_secret_store_locked) state->forget();
      done(std::move(result));
      finished();
    };
    state->with_service([state, entry, answer](Result<SecretService*> service) {
      if (!service) return answer(fail(std::move(service).error()));
      auto attributes = entry_attributes(entry);
      // One method call: the daemon lists matching items, locked ones apart.
      secret_service_search_for_dbus_paths(
          *service, credential_schema(), attributes.get(), nullptr, resume,
          then([state, answer](GObject*, GAsyncResult* result) {
            GErrorSlot error;
            gchar** unlocked_out = nullptr;
            gchar** locked_out = nullptr;
            secret_service_search_for_dbus_paths_finish(state->service.get(), result, &unlocked_out, &locked_out,
                                                        error.out());
            GStrvPtr unlocked(unlocked_out);
            GStrvPtr locked(locked_out);
            if (error.is_set()) return answer(fail(error.text()));
            if (locked && locked.get()[0] != nullptr) return answer(fail(std::string(k_secret_store_locked)));
            // Its answer came after every change signal sent before it, so the lock state of
            // the default collection is current here.
            state->with_unlocked_default(false, [state, answer, path = unlocked && unlocked.get()[0] != nullptr
                                                                             ? std::string(unlocked.get()[0])
                                                                             : std::string()](Status usable) {
              if (!usable) return answer(fail(std::move(usable).error()));
              if (path.empty()) return answer(std::optional<std::string>{});
              secret_service_get_secret_for_dbus_path(
                  state->service.get(), path.c_str(), nullptr, resume,
                  then([state, answer](GObject*, GAsyncResult* got) {
                    GErrorSlot get_error;
                    SecretValuePtr value(
                        secret_service_get_secret_for_dbus_path_finish(state->service.get(), got, get_error.out()));
                    if (get_error.is_set()) return answer(fail(get_error.text()));
                    if (!value) return answer(fail(std::string(k_secret_store_locked)));
                    gsize length = 0;
                    const gchar* bytes = secret_value_get(value.get(), &length);
                    std::string text(bytes, length);
                    // Another program may have stored bytes under our attributes; only text goes back.
                    if (!is_valid_utf8(text)) return answer(fail(k_invalid_utf8_text));
                    answer(std::optional<std::string>{std::move(text)});
                  }));
            });
          }));
    });
  });
}

void SecretKeyring::write(SecretEntry entry, std::string secret, SecretDone done) {
  m_state->enqueue([state = m_state, entry = std::move(entry), secret = std::move(secret),
                    done = std::move(done)](std::function<void()> finished) {
    auto answer = [state, done, finished](Status result) {
      if (!result && result.error() != k_secret_store_locked) state->forget();
      done(std::move(result));
      finished();
    };
    state->with_service([state, entry, secret, answer](Result<SecretService*> service) {
      if (!service) return answer(fail(std::move(service).error()));
      state->with_unlocked_default(true, [state, entry, secret, answer](Status usable) {
        if (!usable) return answer(std::move(usable));
        auto attributes = entry_attributes(entry);
        SecretValuePtr value(secret_value_new(secret.data(), static_cast<gssize>(secret.size()), "text/plain"));
        const std::string label = entry.service + " " + entry.user;
        // An item with the same attributes in the collection is replaced, not duplicated. A
        // default collection that does not exist yet makes the daemon prompt for a new
        // keyring: the answer waits for the user, the window does not.
        secret_service_store(state->service.get(), credential_schema(), attributes.get(), SECRET_COLLECTION_DEFAULT,
                             label.c_str(), value.get(), nullptr, resume,
                             then([state, answer](GObject*, GAsyncResult* result) {
                               GErrorSlot error;
                               if (!secret_service_store_finish(state->service.get(), result, error.out())) {
                                 return answer(fail(error.is_set() ? error.text() : std::string("the secret was not stored")));
                               }
                               answer(ok());
                             }));
      });
    });
  });
}

void SecretKeyring::remove(SecretEntry entry, SecretDone done) {
  m_state->enqueue([state = m_state, entry = std::move(entry), done = std::move(done)](std::function<void()> finished) {
    auto answer = [state, done, finished](Status result) {
      if (!result && result.error() != k_secret_store_locked) state->forget();
      done(std::move(result));
      finished();
    };
    state->with_service([state, entry, answer](Result<SecretService*> service) {
      if (!service) return answer(fail(std::move(service).error()));
      state->with_unlocked_default(true, [state, entry, answer](Status usable) {
        if (!usable) return answer(std::move(usable));
        auto attributes = entry_attributes(entry);
        secret_service_clear(state->service.get(), credential_schema(), attributes.get(), nullptr, resume,
                             then([state, answer](GObject*, GAsyncResult* result) {
                               GErrorSlot error;
                               // FALSE without an error means nothing matched: deleting nothing succeeds.
                               secret_service_clear_finish(state->service.get(), result, error.out());
                               if (error.is_set()) return answer(fail(error.text()));
                               answer(ok());
                             }));
      });
    });
  });
}

}  // namespace brassmoor
