#!/usr/bin/env bash
# Keeps the code that only builds on one system inside src/platform/ (and the programs' main
# files), so the rest of the tree compiles unchanged on Windows and Android.
#
#   check_portability.sh <source dir>     checks the tree; lists every finding, exits 1 on any
#   check_portability.sh --self-test      checks this script against a small tree of its own
#
# A finding is a preprocessor condition on the system (Q_OS_*, _WIN32, __ANDROID__, __linux__,
# __APPLE__ ...), an include of a system's own header (windows.h, unistd.h, sys/*.h, jni.h,
# linux/*.h, the toolkit's D-Bus and JNI headers ...) in C++ code, or Qt.platform.os in a view.
# Compiler and processor conditions (__clang__, Q_CC_*, Q_PROCESSOR_*) are not findings: they
# say nothing about the system.
set -euo pipefail
export LC_ALL=C

# Where platform code belongs.
allowed_everywhere=(
  src/platform/
  src/main.cpp
  cli/main.cpp
)

# Files outside src/platform/ that use one system's interfaces today, each with its reason. An
# entry that no longer has a finding fails the check too, so the list only ever shrinks.
allow_list=(
  # The durable write itself: open/fsync/fchmod/rename of POSIX, the directory fsync and the
  # owner-only folders. It is the file-system layer every save goes through, and it lives in
  # core because core may not depend on the platform library (which brings the keyring and
  # D-Bus along). A Windows build gives it a second body (FlushFileBuffers, MoveFileExW with
  # MOVEFILE_WRITE_THROUGH, an owner-only DACL), see docs/platforms.md.
  "src/core/durable_file.cpp"
  # A helper process of the vault tests: setrlimit(RLIMIT_FSIZE) makes a real write fail half
  # way, which no portable call can do.
  "tests/vault/vault_save_helper.cpp"
  # Checks the permission bits (umask, chmod) the durable write promises, which exist on POSIX
  # only.
  "tests/core/tst_core.cpp"
  # A failed save in the test process itself: setrlimit(RLIMIT_FSIZE) makes the write of the
  # temporary file fail, which no portable call can do (its name is random, so nothing can be
  # put in its way).
  "tests/vault/tst_vault_repository.cpp"
  # The owner and mode the agent must keep on services.yaml (chown, stat), which exist on POSIX
  # only.
  "tests/agent/tst_agent_attacks.cpp"
  # The raw TCP peer of the tests plays what no well-behaved server does (a half-sent answer,
  # a full receive buffer, a reset); it needs the socket calls beneath QTcpSocket.
  "tests/support/test_http_server.cpp"
  # Tests of the Linux implementations of src/platform/ themselves (D-Bus services, the keyring).
  "tests/platform/"
  # The keyring of those tests runs on a private D-Bus session.
  "tests/support/test_keyring.h"
)

condition_pattern='^[[:space:]]*#[[:space:]]*(if|ifdef|ifndef|elif|elifdef|elifndef)([^A-Za-z0-9_].*)?[^A-Za-z0-9_](Q_OS_[A-Z0-9_]+|_WIN32|_WIN64|WIN32|_WINDOWS|__MINGW32__|__MINGW64__|__CYGWIN__|__ANDROID__|ANDROID|__ANDROID_API__|__linux__|__linux|linux|__gnu_linux__|__unix__|__unix|unix|__APPLE__|__MACH__|TARGET_OS_[A-Z_]+|__FreeBSD__|__OpenBSD__|__NetBSD__|_POSIX_VERSION|_POSIX_C_SOURCE)([^A-Za-z0-9_]|$)'
# Headers of one system (or of the toolkit's modules for one system).
header_names='windows\.h|winsock2?\.h|ws2tcpip\.h|winbase\.h|winuser\.h|winerror\.h|wincrypt\.h|dpapi\.h|shlobj\.h|shellapi\.h|shlwapi\.h|objbase\.h|combaseapi\.h|io\.h|direct\.h|process\.h|winrt/[^>"]*|wrl/[^>"]*|wrl\.h|unistd\.h|fcntl\.h|poll\.h|dlfcn\.h|pwd\.h|grp\.h|pthread\.h|termios\.h|dirent\.h|ifaddrs\.h|netdb\.h|spawn\.h|syslog\.h|sys/[^>"]*|linux/[^>"]*|asm/[^>"]*|netinet/[^>"]*|arpa/[^>"]*|net/if[^>"]*|jni\.h|android/[^>"]*|QJniObject|QJniEnvironment|QtCore/qjni[^>"]*|QtCore/private/qandroid[^>"]*|QtCore/qt_windows\.h|qt_windows\.h|QWinEventNotifier|QtDBus[^>"]*|QDBus[A-Za-z]*'
include_pattern="^[[:space:]]*#[[:space:]]*include[[:space:]]*[<\"]($header_names)[>\"]"
qml_pattern='Qt\.platform\.os'

# Prints every finding under $1 as "path:line: text", paths relative to $1.
find_all() {
  local root=$1
  (
    cd "$root"
    local folders=()
    for folder in src cli tests bench fuzz tools; do
      [ -d "$folder" ] && folders+=("$folder")
    done
    ((${#folders[@]})) || exit 0
    grep -rnHE --include='*.cpp' --include='*.cc' --include='*.cxx' --include='*.c' \
      --include='*.h' --include='*.hpp' --include='*.hh' --include='*.hxx' --include='*.inl' \
      -e "$condition_pattern" -e "$include_pattern" "${folders[@]}" || true
    [ -d qml ] && { grep -rnHE --include='*.qml' --include='*.js' -e "$qml_pattern" qml || true; }
    for folder in "${folders[@]}"; do
      grep -rnHE --include='*.qml' --include='*.js' -e "$qml_pattern" "$folder" || true
    done
  ) | sort -t: -k1,1 -k2,2n -u
}

matches_prefix() { # path, prefixes...
  local path=$1
  shift
  local prefix
  for prefix in "$@"; do
    if [[ "$prefix" == */ ]]; then
      [[ "$path" == "$prefix"* ]] && return 0
    else
      [[ "$path" == "$prefix" ]] && return 0
    fi
  done
  return 1
}

# Checks the tree at $1 against the two lists; prints the findings, returns 1 when any.
check_tree() {
  local root=$1
  local failed=0 line path entry
  local -A used=()
  while IFS= read -r line; do
    [ -n "$line" ] || continue
    path=${line%%:*}
    if matches_prefix "$path" "${allowed_everywhere[@]}"; then
      continue
    fi
    local listed=""
    for entry in "${allow_list[@]}"; do
      if matches_prefix "$path" "$entry"; then
        listed=$entry
        break
      fi
    done
    if [ -n "$listed" ]; then
      used[$listed]=1
      continue
    fi
    echo "not portable: $line"
    failed=1
  done < <(find_all "$root")
  for entry in "${allow_list[@]}"; do
    if [ -z "${used[$entry]:-}" ]; then
      echo "allowed, yet portable now (take it off the allow-list): $entry"
      failed=1
    fi
  done
  return $failed
}

self_test() {
  tree=$(mktemp -d)
  trap 'rm -rf "$tree"' EXIT
  mkdir -p "$tree"/src/core "$tree"/src/platform "$tree"/src/vault "$tree"/tests/support "$tree"/qml "$tree"/cli
  cat >"$tree/src/core/conditions.cpp" <<'CODE'
#ifdef _WIN32
#endif
#if defined(Q_OS_ANDROID) || 1
#endif
#  if !defined(__linux__)
#endif
#elif __APPLE__
#if defined(__clang__) && Q_PROCESSOR_X86_64
#endif
// #ifdef _WIN32 in a comment, and Q_OS_WIN in code, are not conditions
const bool windowsLike = Q_OS_WINDOWS_LIKE;
#ifdef Q_OS_WIN_EXTRA_CHECK_NAME_THAT_IS_STILL_Q_OS
#endif
#ifdef MY_linux_FLAG
#endif
CODE
  cat >"$tree/src/vault/headers.cpp" <<'CODE'
#include <unistd.h>
#include "sys/stat.h"
  #  include <windows.h>
#include <QJniObject>
#include <QtDBus/QDBusConnection>
#include "net/http_server.h"
#include <cstdio>
#include <QDir>
CODE
  printf '#include <sys/socket.h>\n' >"$tree/tests/support/allowed_peer.cpp"
  printf '#include <unistd.h>\n#ifdef Q_OS_WIN\n#endif\n' >"$tree/src/platform/anything.cpp"
  printf '#ifdef _WIN32\n#endif\n' >"$tree/cli/main.cpp"
  printf 'Item { visible: Qt.platform.os === "android" }\n' >"$tree/qml/View.qml"

  local expected actual
  expected=$(cat <<'LIST'
not portable: qml/View.qml:1:Item { visible: Qt.platform.os === "android" }
not portable: src/core/conditions.cpp:1:#ifdef _WIN32
not portable: src/core/conditions.cpp:3:#if defined(Q_OS_ANDROID) || 1
not portable: src/core/conditions.cpp:5:#  if !defined(__linux__)
not portable: src/core/conditions.cpp:7:#elif __APPLE__
not portable: src/core/conditions.cpp:12:#ifdef Q_OS_WIN_EXTRA_CHECK_NAME_THAT_IS_STILL_Q_OS
not portable: src/vault/headers.cpp:1:#include <unistd.h>
not portable: src/vault/headers.cpp:2:#include "sys/stat.h"
not portable: src/vault/headers.cpp:3:  #  include <windows.h>
not portable: src/vault/headers.cpp:4:#include <QJniObject>
not portable: src/vault/headers.cpp:5:#include <QtDBus/QDBusConnection>
allowed, yet portable now (take it off the allow-list): tests/unused/
LIST
)
  allow_list=("tests/support/allowed_peer.cpp" "tests/unused/")
  actual=$(check_tree "$tree") && {
    echo "self-test: a tree with findings passed"
    return 1
  }
  if [ "$actual" != "$expected" ]; then
    echo "self-test: the findings differ from the expected ones"
    diff <(echo "$expected") <(echo "$actual") || true
    return 1
  fi
  # The same tree without its findings passes.
  rm "$tree/src/core/conditions.cpp" "$tree/src/vault/headers.cpp" "$tree/qml/View.qml"
  allow_list=("tests/support/allowed_peer.cpp")
  if ! actual=$(check_tree "$tree"); then
    echo "self-test: a clean tree failed:"
    echo "$actual"
    return 1
  fi
  echo "self-test: passed"
}

if [ "${1:-}" = "--self-test" ]; then
  self_test
  exit
fi
root=${1:?usage: check_portability.sh <source dir> | --self-test}
if check_tree "$root"; then
  echo "portability: no platform code outside src/platform/ and the main files, besides the allow-list"
else
  exit 1
fi
