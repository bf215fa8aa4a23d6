// What the limits a user sets (ulimit) mean to a process of the program's:
// for its lines, for the stacks of its threads, and for memory that runs out.
#pragma once

#include <string>

namespace limits {

// A soft limit (getrlimit's), RLIM_INFINITY where there is none.
unsigned long long softLimit(int resource);

// How many threads and processes the system runs now, all users' together;
// -1 where that cannot be read.
long tasksOfSystem();

// Why a thread or process could not be started (the error pthread_create or
// posix_spawn gave), for a line: the limit it ran into, where one did.
std::string whyNoTask(int error);

// Whether the address space is limited (RLIMIT_AS).
bool addressSpaceLimited();

// Where the address space is limited, the threads started from now on
// reserve 1 MiB each for their stacks rather than the 8 MiB of the stack
// limit, and allocate from the one heap rather than each from a 64 MiB
// arena of its own: none of the program's threads, nor Qt's, nor libpulse's,
// uses more than a few dozen KiB of stack, and a handful of arenas and
// stacks would take more room than the rest of the window.
void reserveLittleWhereAddressSpaceIsLimited();

// Memory that runs out (a std::bad_alloc that reaches the end of a thread)
// ends the process with one line and status 1, not an abort.
void endWithALineWhenMemoryRunsOut();

}  // namespace limits
