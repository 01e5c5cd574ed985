#!/usr/bin/env bash
# Builds the benchmark programs against TARVO and against Open MPI, runs the two alternately
# on this host over TCP, and prints per size both figures (the median of the runs) and
# TARVO's divided by Open MPI's: one table per program (and routine) and count of ranks.
# pingpong, bandwidth and strided run on 2 ranks, barrier, allreduce and collectives on 2, 4,
# 8 and 16.
#
#   bench/run.sh [PROGRAM...]   default: pingpong bandwidth barrier allreduce strided collectives
#
# Environment:
#   BENCH_RUNS     runs of each program with each library (default 5)
#   BENCH_TIME     seconds of timed work per size and run (default 0.2)
#   BENCH_TIMEOUT  seconds after which a run is ended (default 300)
#   TARVO_BUILD    TARVO's build directory (default build)
#   BENCH_RANKS    counts of ranks for barrier, allreduce, collectives (default "2 4 8 16")
#   BENCH_COLLECTIVES  routines of collectives (default "reduce allreduce bcast alltoall")
#   BENCH_PIN      1: rank r of either library runs on processor BENCH_PIN_FIRST + r (pin.sh)
#
# Programs, logs and each run's table land in $TARVO_BUILD/bench. A program that needs
# routines TARVO does not export yet is reported as not available for TARVO and runs with
# Open MPI alone. The exit code is 1 when a build or a run failed (a failed result check
# included), else 0.
set -uo pipefail
# Plain ASCII compiler messages (parsed below) and a decimal point in every figure.
export LC_ALL=C
cd "$(dirname "$0")/.." || exit 1

programs=("$@")
((${#programs[@]})) || programs=(pingpong bandwidth barrier allreduce strided collectives)
runs=${BENCH_RUNS:-5}
seconds=${BENCH_TIME:-0.2}
timeout=${BENCH_TIMEOUT:-300}
build=${TARVO_BUILD:-build}
out=$build/bench
coll_ranks=${BENCH_RANKS:-2 4 8 16}
pinned=${BENCH_PIN:-0}
cflags=(-O2 -std=c11 -Wall -Wextra -Werror)
# What every program links beside its own file.
common=(bench/bench.c bench/sweep.c)
status=0

note() { printf '%s\n' "$*" >&2; }

# Debian's Open MPI, installed as .ci/run installs packages. Its own wrapper names are used,
# so no other library behind mpicc or mpirun is picked up.
openmpi_cc=mpicc.openmpi
openmpi_run=mpirun.openmpi
install_openmpi() {
  command -v "$openmpi_cc" >/dev/null && command -v "$openmpi_run" >/dev/null && return 0
  local sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo -n"
  note "Installing Open MPI (openmpi-bin, libopenmpi-dev)..."
  export DEBIAN_FRONTEND=noninteractive
  $sudo apt-get update -q >&2 &&
    $sudo apt-get install -y -q --no-install-recommends openmpi-bin libopenmpi-dev >&2 &&
    command -v "$openmpi_cc" >/dev/null && command -v "$openmpi_run" >/dev/null
}

openmpi_flags=(--bind-to none --mca pml ob1 --mca btl "tcp,self" --mca btl_tcp_if_include lo
  --mca oob_tcp_if_include lo)
[ "$(id -u)" -eq 0 ] && openmpi_flags+=(--allow-run-as-root)

# rank_counts PROGRAM: the counts of ranks it runs on.
rank_counts() {
  case $1 in
    barrier | allreduce | collectives) echo "$coll_ranks" ;;
    *) echo 2 ;;
  esac
}

# The release library and the launcher.
build_tarvo_library() {
  if [ ! -f "$build/CMakeCache.txt" ]; then
    local generator="Unix Makefiles"
    command -v ninja >/dev/null && generator=Ninja
    cmake -S . -B "$build" -G "$generator" >&2 || return 1
  fi
  cmake --build "$build" -j "$(nproc)" --target tarvo_tcp tarvorun >&2
}

# build_tarvo PROGRAM: prints "ok", "missing NAME...", "undeclared NAME..." or "error"; the log
# is in
# $out/tarvo/PROGRAM.log. Missing routines are found by linking, so a routine that mpi.h
# does not declare yet is compiled as an implicit call and named by the linker.
build_tarvo() {
  local p=$1 dir=$out/tarvo
  local log=$dir/$p.log objects=() lenient=0
  : >"$log"
  for source in "${common[@]}" "bench/$p.c"; do
    local object
    object=$dir/$(basename "$source" .c).$p.o
    if ! cc "${cflags[@]}" -Iinclude -c "$source" -o "$object" 2>>"$log"; then
      lenient=1
      cc "${cflags[@]}" -Wno-error=implicit-function-declaration -Iinclude \
        -c "$source" -o "$object" 2>>"$log" || { echo error; return; }
    fi
    objects+=("$object")
  done
  if cc -o "$dir/$p" "${objects[@]}" -L"$build/lib" -ltarvo_tcp \
    -Wl,-rpath,"$(cd "$build/lib" && pwd)" 2>>"$log"; then
    if ((lenient)); then
      # Linked, yet it needed implicit declarations: mpi.h lags behind the exports.
      echo "undeclared $(sed -n "s/.*implicit declaration of function .\([A-Za-z_0-9]*\).*/\1/p" \
        "$log" | sort -u | paste -sd ' ')"
    else
      echo ok
    fi
    return
  fi
  local missing
  missing=$(sed -n "s/.*undefined reference to \`\([A-Za-z_0-9]*\)'.*/\1/p" "$log" | sort -u |
    paste -sd ' ')
  if [ -n "$missing" ]; then echo "missing $missing"; else echo error; fi
}

build_openmpi() {
  local p=$1 dir=$out/openmpi
  "$openmpi_cc" "${cflags[@]}" -o "$dir/$p" "${common[@]}" "bench/$p.c" 2>"$dir/$p.log" &&
    echo ok || echo error
}

# variants PROGRAM: the routines a program measures one table each (its -c option), or "-".
variants() {
  case $1 in
    collectives) echo "${BENCH_COLLECTIVES:-reduce allreduce bcast alltoall}" ;;
    *) echo - ;;
  esac
}

# run_once LIBRARY PROGRAM VARIANT RANKS N: one run; its table goes to
# $out/results/NAME.RANKS.LIBRARY.N, NAME being PROGRAM or PROGRAM-VARIANT.
run_once() {
  local lib=$1 p=$2 variant=$3 ranks=$4 n=$5
  local name=$p option=()
  [ "$variant" = - ] || { name=$p-$variant; option=(-c "$variant"); }
  local table=$out/results/$name.$ranks.$lib.$n
  local command pin=()
  ((pinned)) && pin=(bench/pin.sh)
  if [ "$lib" = tarvo ]; then
    command=("$build/bin/tarvorun" -n "$ranks" --timeout "$timeout" "${pin[@]}" "$out/tarvo/$p")
  else
    local flags=("${openmpi_flags[@]}")
    [ "$(nproc)" -ge "$ranks" ] || flags+=(--oversubscribe)
    command=(timeout -k 10 "$timeout" "$openmpi_run" "${flags[@]}" -np "$ranks" "${pin[@]}"
      "$out/openmpi/$p")
  fi
  "${command[@]}" -t "$seconds" "${option[@]}" </dev/null >"$table" 2>"$table.err"
  local code=$?
  if [ "$code" -ne 0 ] || ! grep -q '^[0-9]' "$table"; then
    note "$p on $ranks ranks: $(label "$lib") run $n failed (exit code $code); its last lines:"
    tail -n 5 "$table.err" "$table" >&2
    return 1
  fi
}

label() { [ "$1" = tarvo ] && echo TARVO || echo "Open MPI"; }

mkdir -p "$out/tarvo" "$out/openmpi" "$out/results"
build_tarvo_library || { note "TARVO's library did not build"; exit 1; }
have_openmpi=1
install_openmpi || { have_openmpi=0; note "Open MPI is not available; TARVO runs alone."; }

# measure PROGRAM VARIANT RANKS: the alternating runs of the libraries in libs, then the
# table; notes holds the program's own lines for it.
measure() {
  local p=$1 variant=$2 ranks=$3 n lib
  local name=$p
  [ "$variant" = - ] || name=$p-$variant
  local -a rows=() lines=("${notes[@]}")
  local -A failed=()
  for ((n = 1; n <= runs; n++)); do
    for lib in "${libs[@]}"; do
      [ -n "${failed[$lib]:-}" ] && continue
      note "$name on $ranks ranks: $(label "$lib") run $n of $runs"
      run_once "$lib" "$p" "$variant" "$ranks" "$n" || failed[$lib]=1
    done
  done

  # A library with a failed run shows no figures for this program.
  for lib in "${libs[@]}"; do
    if [ -n "${failed[$lib]:-}" ]; then
      lines+=("$(label "$lib"): a run failed, figures withheld; see $out/results/$name.$ranks.$lib.*")
      status=1
    else
      rows+=("$lib")
    fi
  done

  local title="" unit="" better=""
  if ((${#rows[@]})); then
    title=$(sed -n '1s/^# //p' "$out/results/$name.$ranks.${rows[0]}.1")
    unit=$(sed -n 's/^# unit //p' "$out/results/$name.$ranks.${rows[0]}.1")
  fi
  case $unit in
    usec) better="lower is better" ;;
    MB/s) better="higher is better" ;;
  esac
  {
    echo "# $name: ${title:-no run, $ranks ranks}"
    [ -n "$unit" ] && echo "# figures in $unit, $better; median of $runs runs per library," \
      "TARVO and Open MPI alternating; ratio = TARVO / Open MPI"
    for line in "${lines[@]}"; do echo "# $line"; done
    for lib in "${rows[@]}"; do
      for ((n = 1; n <= runs; n++)); do
        grep '^[0-9]' "$out/results/$name.$ranks.$lib.$n" | sed "s/^/$lib /"
      done
    done | awk -v unit="${unit//\//_per_}" -f bench/compare.awk
    echo
  } | tee -a "$summary"
}

summary=$out/results/summary.txt
: >"$summary"
for p in "${programs[@]}"; do
  [ -f "bench/$p.c" ] || { note "no benchmark program bench/$p.c"; status=1; continue; }
  rm -f "$out/results/$p".* "$out/results/$p"-*
  libs=()
  notes=()
  tarvo=$(build_tarvo "$p")
  case $tarvo in
    ok) libs+=(tarvo) ;;
    missing*) notes+=("TARVO: not available yet, routines missing: ${tarvo#missing }") ;;
    undeclared*)
      notes+=("TARVO: build failed, include/mpi.h does not declare ${tarvo#undeclared }")
      status=1
      ;;
    *)
      notes+=("TARVO: build failed, see $out/tarvo/$p.log")
      status=1
      ;;
  esac
  if ((have_openmpi)); then
    if [ "$(build_openmpi "$p")" = ok ]; then
      libs+=(openmpi)
    else
      notes+=("Open MPI: build failed, see $out/openmpi/$p.log")
      status=1
    fi
  else
    notes+=("Open MPI: not installed")
  fi

  for ranks in $(rank_counts "$p"); do
    for variant in $(variants "$p"); do
      measure "$p" "$variant" "$ranks"
    done
  done
done
note "Tables of every run and this summary: $out/results"
exit $status
