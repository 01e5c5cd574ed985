#!/usr/bin/env bash
# consumer_test.sh BUILD_DIR: installs the build into a fresh prefix, moves the prefix (the
# install must not depend on where it was put), builds consumer.c against it through
# pkg-config, the mpicc wrapper (release and debug library, and the commands and flags its
# show options print), find_package(tarvo) and FindMPI with MPI_HOME, and runs each program
# under the installed tarvorun (or its names mpiexec and mpirun) on 2 ranks; builds the
# Fortran program of tests/fortran with mpif77 and mpif90 and with the flags they show, and
# runs it on 4. Checks the wrappers' one-line answers and refusals besides.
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

# Runs program on 2 ranks, under the installed launcher of that name (default tarvorun), and
# checks what each rank says.
run_job() {
  local how=$1 program=$2 launcher=${3:-tarvorun} out
  if ! out=$("$prefix/bin/$launcher" -n 2 --timeout 60 "$program" 2>&1); then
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

# tarvorun's other names start the job as tarvorun does.
for launcher in mpiexec mpirun; do
  run_job "$launcher" "$work/by_mpicc" "$launcher"
done

# The words a wrapper prints for a show option, into the array `words`; a failing wrapper
# is a failed check.
show_words() {
  local out
  if ! out=$("$prefix/bin/$1" "${@:2}" 2>&1); then
    fail "$1 $2: $out"
    return 1
  fi
  read -ra words <<<"$out"
}

# Runs a build command; a failing build is a failed check.
build() {
  local how=$1 log
  shift
  if ! log=$("$@" 2>&1); then
    fail "$how: the program does not build: $log"
    return 1
  fi
}

# Every show option prints the same in either spelling, in every wrapper.
for name in mpicc mpif77 mpif90; do
  for spellings in "-show --showme" "-showme:compile --showme:compile" \
    "-showme:link --showme:link"; do
    read -r one other <<<"$spellings"
    show_words "$name" "$one" -o prog prog.c || continue
    shown=${words[*]}
    show_words "$name" "$other" -o prog prog.c || continue
    [ "$shown" = "${words[*]}" ] || fail "$name: $one prints \"$shown\", $other \"${words[*]}\""
  done
done

# The wrappers' one-line answers and refusals: arguments, exit status, the stream the line goes
# to and the line, a row each; nothing goes to the other stream.
version=$(pkg-config --modversion tarvo)
for name in mpicc mpif77 mpif90; do
  while IFS='|' read -r arguments status stream line; do
    read -ra words <<<"$arguments"
    code=0
    "$prefix/bin/$name" "${words[@]}" >"$work/answer.out" 2>"$work/answer.err" || code=$?
    said=$(cat "$work/answer.out" "$work/answer.err")
    other=err
    [ "$stream" = err ] && other=out
    [ "$code" = "$status" ] && [ "$(cat "$work/answer.$stream")" = "$line" ] &&
      [ ! -s "$work/answer.$other" ] ||
      fail "$name $arguments: expected \"$line\" on $stream, exit $status; exit $code: $said"
  done <<ROWS
--showme:version|0|out|TARVO $version
-showme:version|0|out|TARVO $version
--showme:incdirs|0|out|$prefix/include
-showme:libdirs|0|out|$prefix/lib
-tarvo-debug --showme:libdirs|0|out|$prefix/lib
--showme:libs|1|err|$name: unknown option --showme:libs (the -showme: words are compile, link, incdirs, libdirs and version)
-showme:|1|err|$name: unknown option -showme: (the -showme: words are compile, link, incdirs, libdirs and version)
|1|err|$name: no input files
-tarvo-debug|1|err|$name: no input files
ROWS
done
[ -f "$prefix/include/mpi.h" ] && [ -f "$prefix/lib/libtarvo_tcp.so" ] ||
  fail "the shown directories do not hold mpi.h and libtarvo_tcp.so"

# What mpicc shows builds the program: the whole command, and the flags in two steps.
if show_words mpicc --showme -o "$work/by_showme" "$here/consumer.c" &&
  build "mpicc --showme" "${words[@]}"; then
  expect_library "mpicc --showme" "$work/by_showme" libtarvo_tcp
  run_job "mpicc --showme" "$work/by_showme"
fi
how="mpicc --showme:compile, --showme:link"
if show_words mpicc --showme:compile && compile=("${words[@]}") &&
  show_words mpicc --showme:link && link=("${words[@]}") &&
  build "$how" cc "${compile[@]}" -c -o "$work/by_showme_flags.o" "$here/consumer.c" &&
  build "$how" cc -o "$work/by_showme_flags" "$work/by_showme_flags.o" "${link[@]}"; then
  expect_library "$how" "$work/by_showme_flags" libtarvo_tcp
  run_job "$how" "$work/by_showme_flags"
fi

# The scientific program of tests/fortran checks its own results on 4 ranks.
science=$here/../fortran/science.f
run_science() {
  local how=$1 program=$2 log
  expect_library "$how" "$program" libtarvo_tcp
  if ! log=$("$prefix/bin/tarvorun" -n 4 --timeout 60 "$program" 2>&1); then
    fail "$how: the job failed: $log"
  fi
}

# The Fortran wrappers: the program as fixed form through mpif77 and as free form through
# mpif90, and through gfortran with the flags each shows.
for wrapper in mpif77 "mpif90 -ffree-form"; do
  read -ra options <<<"$wrapper"
  name=${options[0]}
  options=("${options[@]:1}")
  build "$name" "$prefix/bin/$name" "${options[@]}" -o "$work/by_$name" "$science" &&
    run_science "$name" "$work/by_$name"
  how="$name --showme:compile, --showme:link"
  show_words "$name" --showme:compile && compile=("${words[@]}") &&
    show_words "$name" --showme:link && link=("${words[@]}") &&
    build "$how" gfortran "${compile[@]}" "${options[@]}" -o "$work/by_${name}_flags" \
      "$science" "${link[@]}" &&
    run_science "$how" "$work/by_${name}_flags"
done

# CMake, both ways.
for finds in package mpi; do
  options=("-DCONSUMER_FINDS=$finds")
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
echo "the installed tree works through pkg-config, the wrappers, find_package(tarvo) and FindMPI"
