// Runs against the real Secret Service of the test session (scripts/test-session.sh: a private
// bus with an unlocked gnome-keyring). The cases that need another bus, a dead one or a keyring
// of their own that they may lock, re-run this binary in a child process with that environment.
#include "stores/secret_store.hpp"

#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <optional>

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

Result<std::optional<std::string>> secret_get(std::string_view key) {
  return run_until_answered<Result<std::optional<std::string>>>(
      [key](auto done) { brassmoor::secret_get(keyring(), key, std::move(done)); });
}

Status secret_set(std::string_view key, std::string_view value) {
  return run_until_answered<Status>(
      [key, value](auto done) { brassmoor::secret_set(keyring(), key, value, std::move(done)); });
}

Status secret_delete(std::string_view key) {
  return run_until_answered<Status>([key](auto done) { brassmoor::secret_delete(keyring(), key, std::move(done)); });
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
  const std::string root = home.root().string();
  run_inner("locked",
            "export HOME='" + root + "' XDG_DATA_HOME='" + root + "/data' XDG_RUNTIME_DIR='" + root + "/run'\n" +
                "mkdir -p \"$XDG_DATA_HOME\" \"$XDG_RUNTIME_DIR\" && chmod 700 \"$XDG_RUNTIME_DIR\"",
            "dbus-run-session -- /bin/sh -c 'printf pass | gnome-keyring-daemon --unlock --components=secrets "
            "--daemonize >/dev/null 2>&1; exec \"$0\" \"$@\"'");
}

}  // namespace
}  // namespace brassmoor
