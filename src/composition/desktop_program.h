#pragma once

// One run of the desktop program: reads its command line, starts the demo when asked, hands a
// second start over to the running one, builds the AppComposition, loads the root view and runs
// the event loop. Returns the exit code: 0, 1 when the program could not start, 2 for a misused
// command line. The application's name and version are set before.
int runDesktopProgram(int argc, char *argv[]);
