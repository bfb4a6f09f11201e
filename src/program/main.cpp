#include <cstdlib>

#include "common/standard_streams.hpp"
#include "common/start_up_trace.hpp"
#include "config/build_settings.hpp"
#include "program/start_up.hpp"

int main() {
  // Before anything opens a file, so that none of the program's files is a standard stream.
  brassmoor::open_missing_standard_streams();
  brassmoor::trace_point("main");
  // Either variable makes WebKit open a remote-inspector port on the user's session. Only the
  // automation test build keeps them: that is how WebKitWebDriver reaches the program.
  if constexpr (!brassmoor::config::k_automation_build) {
    unsetenv("WEBKIT_INSPECTOR_SERVER");
    unsetenv("WEBKIT_INSPECTOR_HTTP_SERVER");
  }
  brassmoor::program::run();
  return 0;
}
