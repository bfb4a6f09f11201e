// Runs against the real Secret Service of the test session (scripts/test-session.sh: a private
// bus with an unlocked gnome-keyring). The cases that need another bus, a dead one or a keyring
// of their own that they may lock, re-run this binary in a child process with that environment.
#include "stores/secret_store.hpp"

#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <vector>

#include "platform/process.hpp"
#include "platform/secret_service.hpp"
#include "stores/cache_store.hpp"
#include "support/temp_home.hpp"

namespace brassmoor {
namespace {

namespace fs = std::filesystem;
using testing::TempHome;

// The store answers on the main context; these wait for the answer by running it.
template <typename T>
T run_until_answered(const std::function<void(std::function<void(T)>)>& start) {
  std::optional<T> answer;
  start([&answer](T value) { answer.emplace(std::move(value)); });
  while (!answer) g_main_context_iteration(nullptr, TRUE);
  return std::move(*answer);
}

SecretKeyring& keyring() {
  static SecretKeyring shared;  // one connection for the whole test process, as in the program
  return shared;
}

Result<std::optional<std::string>> secret_get(std::string_view key, SecretKeyring& in = keyring()) {
  return run_until_answered<Result<std::optional<std::string>>>(
      [key, &in](auto done) { brassmoor::secret_get(in, key, std::move(done)); });
}

Status secret_set(std::string_view key, std::string_view value) {
  return run_until_answered<Status>(
      [key, value](auto done) { brassmoor::secret_set(keyring(), key, value, std::move(done)); });
}

Status secret_delete(std::string_view key) {
  return run_until_answered<Status>([key](auto done) { brassmoor::secret_delete(keyring(), key, std::move(done)); });
}

// Straight to the keyring, past the store's own rules.
Status keyring_write(std::string_view key, std::string value) {
  return run_until_answered<Status>([key, &value](auto done) {
    keyring().write(SecretEntry{"studio.brassmoor.launcher", std::string(key)}, std::move(value), std::move(done));
  });
}

// Tests of one run share the session's keyring and run in parallel: keys carry the pid.
std::string unique_key(const std::string& name) { return "t" + std::to_string(::getpid()) + "-" + name; }

std::optional<std::string> inner_role() {
  if (const char* role = std::getenv("BRASSMOOR_SECRET_TEST_ROLE")) return std::string(role);
  return std::nullopt;
}

// Re-runs only the current test in a child with the inner role set: `prelude` is shell text
// run first (it sets variables), `launcher` the command words that start this binary (a
// private bus, say).
void run_inner(const std::string& role, const std::string& prelude, const std::string& launcher = "") {
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  const std::string filter = std::string(info->test_suite_name()) + "." + info->name();
  const std::string script = prelude + "\nexport BRASSMOOR_SECRET_TEST_ROLE=" + role + "\nexec " + launcher +
                             " \"$0\" --gtest_filter=" + filter + " 1>&2";
  const fs::path self = fs::read_symlink("/proc/self/exe");
  auto outcome = run_to_completion("/bin/sh", {"-c", script, self.string()}, fs::temp_directory_path());
  ASSERT_TRUE(outcome) << outcome.error();
  EXPECT_EQ(outcome->exit_code, 0) << outcome->standard_error;
  EXPECT_NE(outcome->standard_error.find("[  PASSED  ] 1 test"), std::string::npos) << outcome->standard_error;
}

// A home of its own for a child with a bus and a keyring of its own.
std::string own_home_prelude(const TempHome& home) {
  const std::string root = home.root().string();
  return "export HOME='" + root + "' XDG_DATA_HOME='" + root + "/data' XDG_RUNTIME_DIR='" + root + "/run'\n" +
         "mkdir -p \"$XDG_DATA_HOME\" \"$XDG_RUNTIME_DIR\" && chmod 700 \"$XDG_RUNTIME_DIR\"";
}

// A private bus whose gnome-keyring holds an unlocked login keyring.
const std::string k_own_unlocked_keyring =
    "dbus-run-session -- /bin/sh -c 'printf pass | gnome-keyring-daemon --unlock --components=secrets "
    "--daemonize >/dev/null 2>&1; exec \"$0\" \"$@\"'";

// The gnome-keyring daemon that serves this process's session bus (others run beside it).
std::optional<pid_t> own_keyring_daemon() {
  const char* bus = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  if (bus == nullptr) return std::nullopt;
  const std::string wanted = std::string("DBUS_SESSION_BUS_ADDRESS=") + bus;
  for (const auto& entry : fs::directory_iterator("/proc")) {
    const std::string name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream comm(entry.path() / "comm");
    std::string command;
    if (!std::getline(comm, command) || command != "gnome-keyring-d") continue;
    std::ifstream environ(entry.path() / "environ", std::ios::binary);
    std::string variable;
    while (std::getline(environ, variable, '\0')) {
      if (variable == wanted) return static_cast<pid_t>(std::stol(name));
    }
  }
  return std::nullopt;
}

// Keeps the daemon stopped while it lives; whatever fails, it is let go again.
class StoppedDaemon {
 public:
  explicit StoppedDaemon(pid_t pid) : m_pid(pid) { ::kill(m_pid, SIGSTOP); }
  ~StoppedDaemon() { resume(); }
  StoppedDaemon(const StoppedDaemon&) = delete;
  StoppedDaemon& operator=(const StoppedDaemon&) = delete;
  void resume() {
    if (std::exchange(m_stopped, false)) ::kill(m_pid, SIGCONT);
  }

 private:
  pid_t m_pid;
  bool m_stopped = true;
};

using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// Counts the main context's turns every 100 ms while it lives: a count that grew while a call
// waited shows that the context ran meanwhile.
class MainContextTicks {
 public:
  MainContextTicks()
      : m_source(g_timeout_add(
            100, +[](gpointer data) -> gboolean { return ++*static_cast<guint*>(data), G_SOURCE_CONTINUE; }, &m_ticks)) {}
  ~MainContextTicks() { g_source_remove(m_source); }
  MainContextTicks(const MainContextTicks&) = delete;
  MainContextTicks& operator=(const MainContextTicks&) = delete;
  guint count() const { return m_ticks; }

 private:
  guint m_ticks = 0;
  guint m_source;
};

// Once a stopped daemon runs again, its first answer ends the failing at once: reads `key`
// until then (for at most a minute); every answer before it is the time-out.
Result<std::optional<std::string>> read_once_the_daemon_answers(SecretKeyring& in, std::string_view key) {
  Result<std::optional<std::string>> again = fail("not tried");
  const auto resumed = Clock::now();
  while (!(again = secret_get(key, in)) && seconds_since(resumed) < 60) {
    EXPECT_EQ(again.error(), keyring_timeout_text());
    if (again.error() != keyring_timeout_text()) break;
    g_main_context_iteration(nullptr, TRUE);
  }
  return again;
}

// Counts the method calls this process sends to the Secret Service's objects on the session
// bus (every one of them lives under /org/freedesktop/secrets), from the bus's own thread.
class SecretServiceCalls {
 public:
  SecretServiceCalls() {
    GErrorSlot error;
    m_bus = GObjectPtr<GDBusConnection>(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, error.out()));
    EXPECT_TRUE(m_bus) << error.text();
    if (m_bus) m_filter = g_dbus_connection_add_filter(m_bus.get(), &SecretServiceCalls::seen, &m_count, nullptr);
  }
  ~SecretServiceCalls() {
    if (m_bus) g_dbus_connection_remove_filter(m_bus.get(), m_filter);
  }
  SecretServiceCalls(const SecretServiceCalls&) = delete;
  SecretServiceCalls& operator=(const SecretServiceCalls&) = delete;

  int take() { return m_count.exchange(0); }

 private:
  static GDBusMessage* seen(GDBusConnection*, GDBusMessage* message, gboolean incoming, gpointer data) {
    const char* path = g_dbus_message_get_path(message);
    if (!incoming && g_dbus_message_get_message_type(message) == G_DBUS_MESSAGE_TYPE_METHOD_CALL && path != nullptr &&
        g_str_has_prefix(path, "/org/freedesktop/secrets")) {
      ++*static_cast<std::atomic<int>*>(data);
    }
    return message;
  }

  GObjectPtr<GDBusConnection> m_bus;
  guint m_filter = 0;
  std::atomic<int> m_count{0};
};

TEST(SecretStore, SetGetDeleteRoundTrip) {
  const std::string key = unique_key("token");
  auto absent = secret_get(key);
  ASSERT_TRUE(absent) << absent.error();
  EXPECT_FALSE(absent->has_value());
  EXPECT_TRUE(secret_delete(key)) << "deleting what was never set succeeds";

  const std::string value = "eyJhbGciOi.J9\n\xE2\x9C\x93 with blanks";
  ASSERT_TRUE(secret_set(key, "first value"));
  ASSERT_TRUE(secret_set(key, value));  // replaces, not duplicates
  auto stored = secret_get(key);
  ASSERT_TRUE(stored) << stored.error();
  EXPECT_EQ(stored->value_or("<null>"), value);

  ASSERT_TRUE(secret_delete(key));
  auto gone = secret_get(key);
  ASSERT_TRUE(gone) << gone.error();
  EXPECT_FALSE(gone->has_value()) << "one delete removes the key's only entry";
  EXPECT_TRUE(secret_delete(key));
}

TEST(SecretStore, EmptyValueIsAValue) {
  const std::string key = unique_key("empty");
  ASSERT_TRUE(secret_set(key, ""));
  auto stored = secret_get(key);
  ASSERT_TRUE(stored) << stored.error();
  EXPECT_EQ(stored->value_or("<null>"), "");
  ASSERT_TRUE(secret_delete(key));
}

TEST(SecretStore, CacheAndSecretsWithTheSameKeyStaySeparate) {
  TempHome home;
  const std::string key = unique_key("shared");
  ASSERT_TRUE(secret_set(key, "the secret"));
  ASSERT_TRUE(cache_set(home.app(), key, "the cached value"));
  EXPECT_EQ(secret_get(key)->value_or("<null>"), "the secret");

  ASSERT_TRUE(cache_delete(home.app(), key));
  EXPECT_EQ(secret_get(key)->value_or("<null>"), "the secret");
  ASSERT_TRUE(cache_set(home.app(), key, "again"));
  ASSERT_TRUE(secret_delete(key));
  EXPECT_EQ(cache_get(home.app(), key)->value_or("<null>"), "again");
  // The secret never reached a file of ours.
  for (const auto& file : fs::recursive_directory_iterator(home.root())) {
    if (file.is_regular_file()) {
      EXPECT_EQ(file.path().filename(), key + ".json");
    }
  }
}

TEST(SecretStore, InvalidKeysNeverReachTheStore) {
  for (const std::string& key : {std::string(), std::string("Api-token"), std::string("a/b"), std::string(65, 'a')}) {
    EXPECT_EQ(secret_get(key).error(), "invalid store key: " + key);
    EXPECT_EQ(secret_set(key, "v").error(), "invalid store key: " + key);
    EXPECT_EQ(secret_delete(key).error(), "invalid store key: " + key);
  }
}

TEST(SecretStore, ValuesPastTheSizeRuleAreRefusedBeforeTheKeyring) {
  const std::string key = unique_key("size");
  const std::string largest(k_secret_value_max_bytes, 'a');
  ASSERT_TRUE(secret_set(key, largest));
  EXPECT_EQ(secret_get(key)->value_or("<null>"), largest);

  ASSERT_TRUE(secret_set(key, "the old value"));
  struct Case {
    std::size_t bytes;
    const char* fault;
  };
  for (const Case& row : {Case{k_secret_value_max_bytes + 1, "one byte past the rule"},
                          Case{64u << 20, "a value the bus would refuse as one message"}}) {
    SCOPED_TRACE(row.fault);
    const auto started = Clock::now();
    Status refused = secret_set(key, std::string(row.bytes, 'v'));
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), "secret value too large: " + std::to_string(row.bytes) + " bytes, at most 65536");
    EXPECT_LT(seconds_since(started), 2.0) << "refused without asking the keyring";
    EXPECT_EQ(secret_get(key)->value_or("<null>"), "the old value");
  }
  // The key rule still comes first.
  EXPECT_EQ(secret_set("Bad", std::string(k_secret_value_max_bytes + 1, 'v')).error(), "invalid store key: Bad");
  ASSERT_TRUE(secret_delete(key));
}

// Past the store's rule, straight to the keyring: the bus drops the connection over a message
// too large for it. The process lives on and the call answers; the old value stays.
TEST(SecretStore, ABusThatDropsTheConnectionDoesNotEndTheProcess) {
  if (inner_role() == "bus-drop") {
    const std::string key = std::getenv("BRASSMOOR_SECRET_TEST_KEY");
    ASSERT_TRUE(secret_set(key, "the old value"));
    GErrorSlot error;
    GObjectPtr<GDBusConnection> bus(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, error.out()));
    ASSERT_TRUE(bus) << error.text();
    bool closed = false;
    g_signal_connect_after(bus.get(), "closed", G_CALLBACK(+[](GDBusConnection*, gboolean, GError*, gpointer data) {
                             *static_cast<bool*>(data) = true;
                           }),
                           &closed);

    Status dropped = keyring_write(key, std::string(64u << 20, 'v'));
    EXPECT_FALSE(dropped);
    // GLib's own handler of the closed signal runs before this one: had it ended the process,
    // nothing below would run.
    while (!closed) g_main_context_iteration(nullptr, TRUE);
    // Later calls answer too.
    auto later = secret_get(key);
    EXPECT_TRUE(!later || later->value_or("<null>") == "the old value");
    return;
  }
  const std::string key = unique_key("dropped");
  run_inner("bus-drop", "export BRASSMOOR_SECRET_TEST_KEY=" + key);
  EXPECT_EQ(secret_get(key)->value_or("<null>"), "the old value");
  ASSERT_TRUE(secret_delete(key));
}

// A daemon that stops answering (SIGSTOP): each call answers within the bound with GLib's
// time-out text, the calls queued behind the first do not wait the bound out again, nor does
// the next call, and the main context keeps running throughout. Once the daemon runs again,
// calls work again and nothing was lost.
TEST(SecretStore, AStoppedKeyringAnswersWithinTheBoundOnce) {
  if (inner_role() == "stopped") {
    ASSERT_TRUE(secret_set("kept", "value before the stop"));
    auto daemon = own_keyring_daemon();
    ASSERT_TRUE(daemon) << "no gnome-keyring-daemon on this bus";
    StoppedDaemon stopped(*daemon);

    std::optional<MainContextTicks> ticks(std::in_place);
    const auto started = Clock::now();
    std::vector<std::optional<std::string>> errors(3);
    std::vector<double> answered_at(3);
    std::vector<guint> ticks_at(3);
    auto note = [&](std::size_t index, const std::string& error) {
      errors[index] = error;
      answered_at[index] = seconds_since(started);
      ticks_at[index] = ticks->count();
    };
    brassmoor::secret_get(keyring(), "kept", [&](auto got) { note(0, got ? "<answered>" : got.error()); });
    brassmoor::secret_set(keyring(), "kept", "new", [&](Status set) { note(1, set ? "<stored>" : set.error()); });
    brassmoor::secret_delete(keyring(), "kept", [&](Status gone) { note(2, gone ? "<deleted>" : gone.error()); });
    while (!errors[0] || !errors[1] || !errors[2]) g_main_context_iteration(nullptr, TRUE);

    const double bound = std::chrono::duration<double>(k_keyring_answer_bound).count();
    for (std::size_t i = 0; i < 3; ++i) {
      SCOPED_TRACE(i);
      EXPECT_EQ(errors[i].value_or(""), keyring_timeout_text());
      // Generous: D-Bus's own limit, which applied before, is 25 s per call.
      EXPECT_LT(answered_at[i], bound + 8.0);
      // The queued ones answered with the first, not a bound later.
      EXPECT_LT(answered_at[i] - answered_at[0], bound / 2);
    }
    EXPECT_GE(ticks_at[0], 3u) << "the main context ran while the call waited";

    // The next call does not wait the bound out again.
    const auto next = Clock::now();
    EXPECT_EQ(secret_get("kept").error(), keyring_timeout_text());
    EXPECT_LT(seconds_since(next), bound / 2);
    ticks.reset();

    stopped.resume();
    const auto again = read_once_the_daemon_answers(keyring(), "kept");
    ASSERT_TRUE(again) << again.error();
    // The write and the delete failed in the queue: they never reached the daemon.
    EXPECT_EQ(again->value_or("<null>"), "value before the stop");
    ASSERT_TRUE(secret_set("kept", "after the stop"));
    EXPECT_EQ(secret_get("kept")->value_or("<null>"), "after the stop");
    return;
  }
  TempHome home;
  run_inner("stopped", own_home_prelude(home), k_own_unlocked_keyring);
}

// A keyring made on first use: the daemon asks the user for the new keyring's password in a
// prompt of its own. The user takes longer than the bound to answer; the call waits for them.
TEST(SecretStore, APromptForANewKeyringIsNotCutShortByTheBound) {
  const double bound = std::chrono::duration<double>(k_keyring_answer_bound).count();
  if (inner_role() == "prompt") {
    // The user: waits for the prompt's window, takes their time (longer than the bound),
    // then chooses and confirms a password.
    const std::string user = "xdotool search --sync --class gcr-prompter >/dev/null && sleep " +
                             std::to_string(static_cast<int>(bound) + 3) +
                             " && xdotool type pass && xdotool key Tab && xdotool type pass && xdotool key Return";
    auto driver = spawn_detached(DetachedSpawn{"/bin/sh", {"-c", user}, fs::temp_directory_path(), STDERR_FILENO});
    ASSERT_TRUE(driver) << driver.error();
    const auto started = Clock::now();
    Status stored = secret_set("first", "the first secret");
    ASSERT_TRUE(stored) << stored.error();
    EXPECT_GT(seconds_since(started), bound) << "the prompt was open longer than the bound";
    EXPECT_EQ(secret_get("first")->value_or("<null>"), "the first secret");
    return;
  }
  // A display, a bus and a daemon of its own, with no keyring yet; the daemon starts its
  // prompter on that display.
  TempHome home;
  run_inner("prompt", own_home_prelude(home),
            "xvfb-run -a -s '-screen 0 1024x768x24' dbus-run-session -- /bin/sh -c 'gnome-keyring-daemon "
            "--components=secrets --daemonize >/dev/null 2>&1; exec \"$0\" \"$@\"'");
}

// A keyring warmed up at start: the first read asks the daemon only its own question (the
// search, and the secret when there is one), where a cold keyring first opens its session and
// finds the default collection. The answers are the same either way.
TEST(SecretStore, AWarmedUpKeyringAsksOnlyTheReadsOwnQuestions) {
  const std::string present = unique_key("warm-present");
  const std::string absent = unique_key("warm-absent");
  ASSERT_TRUE(secret_set(present, "the stored token"));
  SecretServiceCalls calls;
  struct Case {
    const char* name;
    bool warmed;
  };
  int cold_first_read = 0;
  for (const Case row : {Case{"cold", false}, Case{"warmed up", true}}) {
    SCOPED_TRACE(row.name);
    SecretKeyring fresh;  // a session of its own, as a new launcher has
    if (row.warmed) {
      Status warmed = run_until_answered<Status>([&fresh](auto done) { fresh.warm_up(std::move(done)); });
      ASSERT_TRUE(warmed) << warmed.error();
    }
    calls.take();
    auto read = [&fresh](const std::string& key) {
      return run_until_answered<Result<std::optional<std::string>>>(
          [&](auto done) { brassmoor::secret_get(fresh, key, std::move(done)); });
    };
    auto missing = read(absent);
    ASSERT_TRUE(missing) << missing.error();
    EXPECT_FALSE(missing->has_value());
    const int first_read = calls.take();
    auto found = read(present);
    ASSERT_TRUE(found) << found.error();
    EXPECT_EQ(found->value_or("<null>"), "the stored token");
    const int second_read = calls.take();
    if (!row.warmed) {
      cold_first_read = first_read;
      continue;
    }
    EXPECT_EQ(first_read, 1) << "the search only";
    EXPECT_EQ(second_read, 2) << "the search and the secret";
    EXPECT_GT(cold_first_read, first_read) << "a cold keyring opens its session with its first call";
  }
  ASSERT_TRUE(secret_delete(present));
}

// A warm-up into a daemon that does not answer (SIGSTOP) costs the bound once: the page's
// read, asked while it waits, answers with the same time-out text no later than a cold read
// would, and the main context runs meanwhile. Once the daemon answers, so do calls again.
TEST(SecretStore, AWarmUpIntoAStoppedKeyringMakesNoCallWaitLonger) {
  if (inner_role() == "stopped-warm-up") {
    ASSERT_TRUE(secret_set("kept", "value before the stop"));
    auto daemon = own_keyring_daemon();
    ASSERT_TRUE(daemon) << "no gnome-keyring-daemon on this bus";
    SecretKeyring fresh;
    StoppedDaemon stopped(*daemon);
    std::optional<Status> warmed;
    fresh.warm_up([&warmed](Status status) { warmed = std::move(status); });

    // The page asks two seconds later, while the warm-up waits.
    std::optional<MainContextTicks> ticks(std::in_place);
    while (ticks->count() < 20) g_main_context_iteration(nullptr, TRUE);
    const auto asked = Clock::now();
    std::optional<Result<std::optional<std::string>>> read;
    brassmoor::secret_get(fresh, "kept", [&read](auto got) { read.emplace(std::move(got)); });
    while (!read || !warmed) g_main_context_iteration(nullptr, TRUE);
    const double waited = seconds_since(asked);
    const guint ticked = ticks->count();
    ticks.reset();

    const double bound = std::chrono::duration<double>(k_keyring_answer_bound).count();
    EXPECT_EQ(warmed->error(), keyring_timeout_text());
    ASSERT_FALSE(*read);
    EXPECT_EQ(read->error(), keyring_timeout_text());
    // A cold read waits the whole bound from its own start; one that waited the warm-up's
    // bound out and then its own would take two seconds more than that.
    EXPECT_LT(waited, bound + 1.0);
    EXPECT_GE(ticked, 30u) << "the main context ran while the warm-up waited";

    stopped.resume();
    const auto again = read_once_the_daemon_answers(fresh, "kept");
    ASSERT_TRUE(again) << again.error();
    EXPECT_EQ(again->value_or("<null>"), "value before the stop");
    return;
  }
  TempHome home;
  run_inner("stopped-warm-up", own_home_prelude(home), k_own_unlocked_keyring);
}

// A warm-up changes no answer where there is no Secret Service to reach, or where the keyring
// is locked: the calls after it answer exactly as a cold keyring's do.
TEST(SecretStore, AWarmUpChangesNoAnswerOfAnAbsentOrLockedKeyring) {
  const auto answers = [](SecretKeyring& keyring, const std::string& key) {
    std::vector<std::string> texts;
    auto text = [](const auto& result) { return result ? std::string("<ok>") : result.error(); };
    texts.push_back(text(run_until_answered<Result<std::optional<std::string>>>(
        [&](auto done) { brassmoor::secret_get(keyring, key, std::move(done)); })));
    texts.push_back(
        text(run_until_answered<Status>([&](auto done) { brassmoor::secret_set(keyring, key, "v", std::move(done)); })));
    texts.push_back(
        text(run_until_answered<Status>([&](auto done) { brassmoor::secret_delete(keyring, key, std::move(done)); })));
    return texts;
  };
  const auto cold_and_warmed = [&answers](const std::string& key) {
    SecretKeyring cold;
    const auto cold_answers = answers(cold, key);
    SecretKeyring warmed;
    (void)run_until_answered<Status>([&warmed](auto done) { warmed.warm_up(std::move(done)); });
    EXPECT_EQ(answers(warmed, key), cold_answers);
    return cold_answers;
  };
  if (inner_role() == "warm-dead-bus") {
    const std::string error = "Could not connect: No such file or directory";
    EXPECT_EQ(cold_and_warmed("api-token"), (std::vector<std::string>{error, error, error}));
    return;
  }
  if (inner_role() == "warm-locked") {
    ASSERT_TRUE(secret_set("kept", "value before locking"));
    auto service = open_secret_service();
    ASSERT_TRUE(service) << service.error();
    GErrorSlot error;
    GObjectPtr<SecretCollection> login(secret_collection_for_alias_sync(service->get(), SECRET_COLLECTION_DEFAULT,
                                                                        SECRET_COLLECTION_NONE, nullptr, error.out()));
    ASSERT_TRUE(login) << error.text();
    GList objects{login.get(), nullptr, nullptr};
    ASSERT_EQ(secret_service_lock_sync(service->get(), &objects, nullptr, nullptr, error.out()), 1) << error.text();
    const std::string locked(k_secret_store_locked);
    EXPECT_EQ(cold_and_warmed("kept"), (std::vector<std::string>{locked, locked, locked}));
    return;
  }
  TempHome dead;
  run_inner("warm-dead-bus", "export DBUS_SESSION_BUS_ADDRESS=unix:path=" + (dead.root() / "no-bus").string());
  TempHome own;
  run_inner("warm-locked", own_home_prelude(own), k_own_unlocked_keyring);
}

TEST(SecretStore, NoSecretServiceReachableIsTheStoresError) {
  if (inner_role() == "dead-bus") {
    const std::string error = "Could not connect: No such file or directory";
    EXPECT_EQ(secret_get("api-token").error(), error);
    EXPECT_EQ(secret_set("api-token", "v").error(), error);
    EXPECT_EQ(secret_delete("api-token").error(), error);
    EXPECT_EQ(secret_get("Bad").error(), "invalid store key: Bad");
    return;
  }
  TempHome home;
  run_inner("dead-bus", "export DBUS_SESSION_BUS_ADDRESS=unix:path=" + (home.root() / "no-bus").string());
}

TEST(SecretStore, LockedKeyringIsAnErrorNotNoValue) {
  if (inner_role() == "locked") {
    const std::string kept = "kept";
    ASSERT_TRUE(secret_set(kept, "value before locking"));
    ASSERT_EQ(secret_get(kept)->value_or("<null>"), "value before locking");

    auto service = open_secret_service();
    ASSERT_TRUE(service) << service.error();
    GErrorSlot error;
    GObjectPtr<SecretCollection> login(secret_collection_for_alias_sync(service->get(), SECRET_COLLECTION_DEFAULT,
                                                                        SECRET_COLLECTION_NONE, nullptr, error.out()));
    ASSERT_TRUE(login) << error.text();
    GList objects{login.get(), nullptr, nullptr};
    ASSERT_EQ(secret_service_lock_sync(service->get(), &objects, nullptr, nullptr, error.out()), 1) << error.text();

    const std::string locked(k_secret_store_locked);
    EXPECT_EQ(secret_get(kept).error(), locked);
    EXPECT_EQ(secret_get("never-set").error(), locked);
    // Neither a write nor a delete waits on an unlock prompt.
    EXPECT_EQ(secret_set(kept, "new").error(), locked);
    EXPECT_EQ(secret_delete(kept).error(), locked);
    return;
  }
  // A keyring of its own on a bus of its own: locking the shared one would fail parallel tests.
  TempHome home;
  run_inner("locked", own_home_prelude(home), k_own_unlocked_keyring);
}

}  // namespace
}  // namespace brassmoor
