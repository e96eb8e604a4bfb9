#pragma once

// Turns core dumps off for this process, first thing in main(): a crash of the unlocked program
// would otherwise write the passwords, the agent token and the vault key to disk, and a process
// of the same user could read them from its memory. On Linux: PR_SET_DUMPABLE 0 (no core file,
// and /proc/PID/mem and ptrace only for root) and RLIMIT_CORE 0 (kept by child processes, such as
// the web engine's). True when both took effect.
bool disableCoreDumps();
