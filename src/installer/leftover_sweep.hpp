#pragma once
// Removes what only a crash can leave behind: unfinished downloads, work folders and moved-
// aside old versions of an extraction, version folders an install put in place but never
// recorded, the work folders of derivations, and the temporary files of the showcase
// downloads and the cache. Run once at start-up, off the window's thread.
//
// It removes only what it can prove is its own. A version folder goes only while it carries
// the installer's mark (k_unrecorded_mark_prefix) and installs.json, read once, does not list
// it: a folder without the mark stays whatever the registry says. No link is followed and no
// folder entered through one; a linked tools/ or slug folder is left alone with one line on
// stderr. Nothing in use is touched: a tool folder whose lock another install holds (this
// process or another) is skipped whole, and a temporary file or work folder is removed only
// when nobody holds its lock.
#include "platform/app.hpp"

namespace brassmoor {

// The sweep itself, on the calling thread; every failure is skipped over.
void sweep_leftovers(const App& app);

// Runs sweep_leftovers on a thread of its own at low priority and returns at once.
void start_leftover_sweep(App app);

}  // namespace brassmoor
