#pragma once

// Which process turns its core dumps off.
enum class CoreDumpScope {
    // A process without the web engine (the command line, the agent): nothing of it is dumped
    // (PR_SET_DUMPABLE 0), and /proc/PID/mem and ptrace are closed to other processes of the
    // same user.
    WholeProcess,
    // The program with the web engine. The engine's sandbox puts every page process into new user
    // and PID namespaces, which a process that is not dumpable cannot set up (the child's
    // /proc/self/setgroups and uid_map belong to root then): pages would never load. So it stays
    // dumpable, and no core holds its memory in another way.
    BesideWebEngine,
};

// Turns core dumps off for this process, first thing in main(): a crash of the unlocked program
// would otherwise write the passwords, the agent token and the vault key to disk. On Linux, in
// both scopes: RLIMIT_CORE 0 (no core file; kept by child processes, the web engine's included)
// and a coredump_filter of 0 (should a crash handler behind a pipe write a core regardless of the
// limit, it holds no memory mapping: no heap, no stack contents); for WholeProcess also
// PR_SET_DUMPABLE 0. True when every step took effect.
bool disableCoreDumps(CoreDumpScope scope = CoreDumpScope::WholeProcess);
