#pragma once
// Removes what only a crash can leave behind: unfinished downloads, work folders and moved-
// aside old versions of an extraction, version folders the registry does not list, and the
// temporary files of the showcase downloads and the cache. Run once at start-up, off the
// window's thread.
//
// Nothing in use is touched: a tool folder whose lock another install holds (this process
// or another) is skipped whole, and a temporary file is removed only when nobody holds its
// lock. Only names of our own making are looked at.
#include "platform/app.hpp"

namespace brassmoor {

// The sweep itself, on the calling thread; every failure is skipped over.
void sweep_leftovers(const App& app);

// Runs sweep_leftovers on a thread of its own at low priority and returns at once.
void start_leftover_sweep(App app);

}  // namespace brassmoor
