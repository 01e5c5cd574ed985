#!/usr/bin/env bash
# consumer_test.sh BUILD_DIR: installs the build into a fresh prefix, moves the prefix (the
# install must not depend on where it was put), builds consumer.c against it through
# pkg-config, the mpicc wrapper (release and debug library), find_package(tarvo) and FindMPI
# with MPI_HOME, and runs each program under the installed tarvorun on 2 ranks.
set -euo pipefail
build=$1
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export TARVO_ROOT=$work/state

cmake --install "$build" --prefix "$work/installed" >/dev/null
mv "$work/installed" "$work/prefix"
prefix=$work/prefix

failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

# Runs program on 2 ranks and checks what each rank says.
run_job() {
  local how=$1 program=$2 out
  if ! out=$("$prefix/bin/tarvorun" -n 2 --timeout 60 "$program" 2>&1); then
    fail "$how: the job failed: $out"
    return
  fi
  for line in "R0 of 2 MPI 1.2" "R1 of 2 MPI 1.2" "R0 sum 1"; do
    grep -qxF "$line" <<<"$out" || fail "$how: no line \"$line\" in: $out"
  done
}

# The library a program was linked with, as the dynamic loader resolves it.
expect_library() {
  local how=$1 program=$2 library=$3 libraries
  # Read whole first: grep -q would stop at the first match and fail ldd on a closed pipe.
  libraries=$(ldd "$program")
  grep -qF "$prefix/lib/$library.so" <<<"$libraries" ||
    fail "$how: $program does not use $prefix/lib/$library.so: $libraries"
}

# pkg-config
PKG_CONFIG_PATH=$prefix/lib/pkgconfig
export PKG_CONFIG_PATH
# shellcheck disable=SC2046 # the flags are separate words
cc -o "$work/by_pkg_config" "$here/consumer.c" $(pkg-config --cflags --libs tarvo) \
  -Wl,-rpath,"$prefix/lib"
expect_library pkg-config "$work/by_pkg_config" libtarvo_tcp
run_job pkg-config "$work/by_pkg_config"

# The wrapper, linking in one step and in two, and with the debug library.
"$prefix/bin/mpicc" -o "$work/by_mpicc" "$here/consumer.c"
expect_library mpicc "$work/by_mpicc" libtarvo_tcp
run_job mpicc "$work/by_mpicc"
"$prefix/bin/mpicc" -Wall -Werror -c -o "$work/consumer.o" "$here/consumer.c"
"$prefix/bin/mpicc" -tarvo-debug -o "$work/by_mpicc_debug" "$work/consumer.o"
expect_library "mpicc -tarvo-debug" "$work/by_mpicc_debug" libtarvo_tcpd
run_job "mpicc -tarvo-debug" "$work/by_mpicc_debug"
TARVO_DEBUG=1 "$prefix/bin/mpicc" -o "$work/by_mpicc_debug_variable" "$work/consumer.o"
expect_library "TARVO_DEBUG=1 mpicc" "$work/by_mpicc_debug_variable" libtarvo_tcpd

# CMake, both ways.
for finds in package mpi; do
  options=(-DCONSUMER_FINDS=$finds)
  if [ "$finds" = package ]; then
    options+=(-DCMAKE_PREFIX_PATH="$prefix")
  else
    options+=(-DMPI_HOME="$prefix")
  fi
  if ! log=$(cmake -S "$here" -B "$work/cmake_$finds" "${options[@]}" 2>&1 &&
    cmake --build "$work/cmake_$finds" 2>&1); then
    fail "CMake finding $finds: $log"
    continue
  fi
  expect_library "CMake finding $finds" "$work/cmake_$finds/consumer" libtarvo_tcp
  run_job "CMake finding $finds" "$work/cmake_$finds/consumer"
done

if [ "$failures" -ne 0 ]; then
  echo "$failures checks failed" >&2
  exit 1
fi
echo "the installed tree works through pkg-config, mpicc, find_package(tarvo) and FindMPI"
