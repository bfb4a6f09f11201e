#include "program/start_up.hpp"

#include <pthread.h>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <optional>
#include <string>

#include "common/disk_ledger.hpp"
#include "common/file_io.hpp"
#include "common/start_up_trace.hpp"
#include "config/app_context.hpp"
#include "installer/leftover_sweep.hpp"
#include "platform/folders.hpp"
#include "platform/session_bus.hpp"
#include "commands/command_table.hpp"
#include "shell/builder.hpp"
#include "shell/services/default_services.hpp"

namespace brassmoor::program {

namespace {

[[noreturn]] void fatal_error(const std::string& text) {
  std::fprintf(stderr, "fatal error: %s\n", text.c_str());
  std::fflush(stderr);
  std::exit(k_fatal_exit_code);
}

struct ConfigThread {
  std::optional<config::AppContext> context;
  std::string error;
};

void* build_configuration(void* data) {
  auto* out = static_cast<ConfigThread*>(data);
  try {
    auto context = config::build_app_context(config::EmbeddedAssets(config::embedded_asset_table()));
    if (context) {
      out->context.emplace(std::move(context).value());
    } else {
      out->error = std::move(context).error();
    }
  } catch (const std::exception& error) {
    out->error = error.what();
  } catch (...) {
    out->error = "unknown failure";
  }
  return nullptr;
}

// The configuration is assembled on a thread of its own with a fixed 8 MiB stack, so its
// size never depends on the main thread's limit; the main thread waits for it.
config::AppContext build_context_on_start_up_thread() {
  ConfigThread result;
  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  int status = pthread_attr_setstacksize(&attributes, k_config_thread_stack_bytes);
  pthread_t thread{};
  if (status == 0) status = pthread_create(&thread, &attributes, build_configuration, &result);
  pthread_attr_destroy(&attributes);
  if (status != 0) {
    fatal_error("unable to create thread with 8MiB stack: " + io_error_text(status));
  }
  pthread_join(thread, nullptr);
  if (!result.context) {
    std::fprintf(stderr, "creating the generated application configuration failed: %s\n", result.error.c_str());
    std::fflush(stderr);
    std::exit(k_fatal_exit_code);
  }
  return std::move(*result.context);
}

// The per-user folders exist, private, before the web view starts: its processes would
// otherwise make the missing base folders (~/.cache first) with the usual 0755. Then every
// launcher of this user shares one disk ledger in the data folder. A failure here is left
// for the commands, which make the folders themselves and report their own errors.
void prepare_user_folders(const App& app) {
  (void)make_user_folders(app);
  if (auto data_dir = resolve_app_data_dir(app)) (void)share_disk_ledger(*data_dir / k_shared_ledger_folder);
}

}  // namespace

void run() {
  const SessionBusHold session_bus;  // no closed bus connection ends the launcher
  shell::Builder builder;
  builder.services(shell::make_default_services).invoke_handler(&brassmoor::invoke_handler).setup([] {
    start_leftover_sweep(App{});
    return ok();
  });
  prepare_user_folders(App{});
  config::AppContext context = build_context_on_start_up_thread();
  trace_point("configuration built");
  Status status = builder.run(std::move(context));
  if (!status) fatal_error("error while running the application: " + status.error());
}

}  // namespace brassmoor::program
