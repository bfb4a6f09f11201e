#include "platform/process.hpp"

// spawn_detached: a tool started through posix_spawn in a session of its own, and reaped by a
// thread of ours whenever it ends.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>

#include <system_error>
#include <thread>

#include "common/file_io.hpp"
#include "platform/spawn_parts.hpp"

extern char** environ;

namespace brassmoor {

namespace {

using spawn_parts::make_argv;
using spawn_parts::wait_for;

// One of posix_spawn's objects, made with `Init` and freed with `Destroy` when it was made.
template <typename T, auto Init, auto Destroy>
class SpawnObject {
 public:
  SpawnObject() : m_rc(Init(&m_value)) {}
  ~SpawnObject() {
    if (m_rc == 0) Destroy(&m_value);
  }
  SpawnObject(const SpawnObject&) = delete;
  SpawnObject& operator=(const SpawnObject&) = delete;

  // posix_spawn's own result of making it: 0, or the errno.
  int init_error() const { return m_rc; }
  T* get() { return &m_value; }

 private:
  T m_value{};
  int m_rc;
};

using SpawnActions =
    SpawnObject<posix_spawn_file_actions_t, ::posix_spawn_file_actions_init, ::posix_spawn_file_actions_destroy>;
using SpawnAttr = SpawnObject<posix_spawnattr_t, ::posix_spawnattr_init, ::posix_spawnattr_destroy>;

// A launched tool starts in a session of its own, with no blocked signals and default
// dispositions: what the launcher ignores or blocks for its own threads (SIGPIPE, say) is no
// business of a tool's.
int prepare_detached_attr(SpawnAttr& attr) {
  if (attr.init_error() != 0) return attr.init_error();
  sigset_t none;
  sigset_t all;
  sigemptyset(&none);
  sigfillset(&all);
  const short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSID;
  if (int rc = ::posix_spawnattr_setflags(attr.get(), flags); rc != 0) return rc;
  if (int rc = ::posix_spawnattr_setsigmask(attr.get(), &none); rc != 0) return rc;
  return ::posix_spawnattr_setsigdefault(attr.get(), &all);
}

// glibc reports a failed chdir or exec in the child as posix_spawn's own result.
Result<pid_t> spawn(const std::filesystem::path& program, const std::vector<std::string>& args, SpawnActions& actions,
                    SpawnAttr& attr) {
  const std::string program_text = program.string();
  auto argv = make_argv(program_text, args);
  pid_t pid = -1;
  if (int rc = ::posix_spawn(&pid, program_text.c_str(), actions.get(), attr.get(), argv.data(), environ); rc != 0) {
    return fail(io_error_text(rc));
  }
  return pid;
}

}  // namespace

Result<pid_t> spawn_detached(const DetachedSpawn& request) {
  SpawnActions actions;
  if (actions.init_error() != 0) return fail(io_error_text(actions.init_error()));
  SpawnAttr attr;
  if (int rc = prepare_detached_attr(attr); rc != 0) return fail(io_error_text(rc));
  for (int rc : {::posix_spawn_file_actions_addopen(actions.get(), 1, "/dev/null", O_WRONLY, 0),
                 ::posix_spawn_file_actions_adddup2(actions.get(), request.stderr_fd, 2),
                 ::posix_spawn_file_actions_addchdir_np(actions.get(), request.cwd.c_str()),
                 ::posix_spawn_file_actions_addclosefrom_np(actions.get(), 3)}) {
    if (rc != 0) return fail(io_error_text(rc));
  }

  TRY(pid, spawn(request.program, request.args, actions, attr));

  // The caller answers at once; this thread collects the exit status whenever the tool ends,
  // so the process table keeps no zombie. If no thread can be made, the child still runs and
  // is reaped by init once the launcher exits.
  try {
    std::thread([child = pid] { (void)wait_for(child); }).detach();
  } catch (const std::system_error&) {
  }
  return pid;
}

}  // namespace brassmoor
