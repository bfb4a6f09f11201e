#pragma once
// Descriptors 0-2 are the standard streams, whatever opened the program. A starter that closed
// them would otherwise see the program's first files take their numbers: a tool started with
// the program's standard input would read a data file, and a stray write to standard output
// would land in a socket.

namespace brassmoor {

// Opens /dev/null on each of descriptors 0, 1 and 2 that is closed; the others stay as they
// are. Called first thing in main, before anything opens a file. Where /dev/null cannot be
// opened the descriptor stays closed: nothing better is at hand so early.
void open_missing_standard_streams();

}  // namespace brassmoor
