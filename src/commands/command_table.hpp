#pragma once
// The backend command table: every command the page can call by name.
#include "ipc/ipc.hpp"

namespace brassmoor {

// The one dispatcher over every backend command. Answers (or hands the call to a task) and
// returns true for a name of the table; returns false, answering nothing, for any other.
bool invoke_handler(const CommandHost& host, IpcCall call);

}  // namespace brassmoor
