// The program's own lines on standard error, one home for all of them: each
// is "Name: what happened", Name being that of the program's executable file,
// written whole in one write. A line that cannot be written at once (a pipe whose
// reader has gone or stopped reading, a closed stream) is dropped: it never
// ends the program or holds it up.
#pragma once

namespace diagnostics {

// One line of the program's own.
void say(const char* format, ...) __attribute__((format(printf, 1, 2)));

// One line, then the process ends at once with status 1: nothing else runs,
// exit handlers included.
[[noreturn]] void fatal(const char* format, ...) __attribute__((format(printf, 1, 2)));

// The name the lines begin with, where it is not this process's executable's
// (the sound service speaks for the program that started it). Before the
// first line.
void setProgramName(const char* name);
// That name.
const char* programName();

// Where the lines go, where it is not standard error (a copy of it, kept
// where a process's standard error is given to others); before the first
// line.
void setDescriptor(int fd);

}  // namespace diagnostics
