#!/usr/bin/env bash
# Jobs of many ranks that connect every pair (bench/connect_all.c), TARVO beside Open MPI:
# per count of ranks the job's wall time (start-up to exit), rank 0's time to connect every
# pair, the peak resident set per rank (largest and mean), and the largest count of
# descriptors and threads of one rank after the all-to-all; "threads_peak" is the most
# threads one rank was seen with while the job ran (sampled every 0.1 s).
#
#   bench/connect_all.sh              counts of ranks from CONNECT_RANKS
#
# Environment:
#   CONNECT_RANKS   counts of ranks (default "64 128 256 512")
#   CONNECT_RUNS    runs per library and count (default 1)
#   BENCH_TIMEOUT   seconds after which a run is ended (default 300)
#   TARVO_BUILD     TARVO's build directory (default build)
#   CONNECT_OPENMPI 0 to leave Open MPI out (default 1)
#
# Open MPI is installed as bench/run.sh installs it; without it TARVO runs alone. The exit
# code is 1 when a build or a TARVO run failed.
set -uo pipefail
export LC_ALL=C
cd "$(dirname "$0")/.." || exit 1

counts=${CONNECT_RANKS:-64 128 256 512}
runs=${CONNECT_RUNS:-1}
timeout=${BENCH_TIMEOUT:-300}
build=${TARVO_BUILD:-build}
out=$build/bench/connect_all
cflags=(-O2 -std=c11 -Wall -Wextra -Werror)
sources=(bench/bench.c bench/connect_all.c)
status=0
mkdir -p "$out"
note() { printf '%s\n' "$*" >&2; }

cmake --build "$build" -j 4 --target tarvo_tcp tarvorun >&2 || exit 1
cc "${cflags[@]}" -D_DEFAULT_SOURCE -Iinclude -o "$out/tarvo" "${sources[@]}" \
  -L"$build/lib" -ltarvo_tcp -Wl,-rpath,"$(cd "$build/lib" && pwd)" || exit 1
libs=(tarvo)
openmpi_flags=(--bind-to none --oversubscribe --mca pml ob1 --mca btl "tcp,self"
  --mca btl_tcp_if_include lo --mca oob_tcp_if_include lo)
[ "$(id -u)" -eq 0 ] && openmpi_flags+=(--allow-run-as-root)
if [ "${CONNECT_OPENMPI:-1}" = 1 ] && command -v mpicc.openmpi >/dev/null &&
  mpicc.openmpi "${cflags[@]}" -D_DEFAULT_SOURCE -o "$out/openmpi" "${sources[@]}"; then
  libs+=(openmpi)
else
  note "Open MPI left out (not installed, not built, or CONNECT_OPENMPI=0)"
fi

# The most threads any process running PROGRAM has, now.
threads_now() {
  local program=$1 most=0 pid n
  for pid in /proc/[0-9]*; do
    [ "$(readlink "$pid/exe" 2>/dev/null)" = "$program" ] || continue
    n=$(sed -n 's/^Threads:[[:space:]]*//p' "$pid/status" 2>/dev/null)
    [ -n "$n" ] && ((n > most)) && most=$n
  done
  echo "$most"
}

# run LIBRARY RANKS N: prints "wall_s threads_peak" and the program's row, or fails.
run() {
  local lib=$1 ranks=$2 n=$3 program log
  program=$(cd "$out" && pwd)/$lib
  log=$out/$lib.$ranks.$n
  local command
  if [ "$lib" = tarvo ]; then
    command=("$build/bin/tarvorun" -n "$ranks" --timeout "$timeout" "$program")
  else
    command=(timeout -k 10 "$timeout" mpirun.openmpi "${openmpi_flags[@]}" -np "$ranks"
      "$program")
  fi
  local begin end peak=0 now
  begin=$(date +%s.%N)
  "${command[@]}" </dev/null >"$log" 2>"$log.err" &
  local job=$!
  while kill -0 "$job" 2>/dev/null; do
    now=$(threads_now "$program")
    ((now > peak)) && peak=$now
    sleep 0.1
  done
  wait "$job"
  local code=$?
  end=$(date +%s.%N)
  local row
  row=$(grep '^[0-9]' "$log")
  if [ "$code" -ne 0 ] || [ -z "$row" ]; then
    note "$(label "$lib") on $ranks ranks, run $n: failed (exit code $code); see $log.err"
    tail -n 3 "$log.err" >&2
    return 1
  fi
  printf '%s %s %s\n' "$(echo "$end - $begin" | bc)" "$peak" "$row"
}

label() { [ "$1" = tarvo ] && echo TARVO || echo "Open MPI"; }

summary=$out/summary.txt
{
  echo "# connect_all: MPI_Barrier then MPI_Alltoall of 1 byte (every pair connects), one host"
  printf '# %-8s %6s %8s %10s %12s %9s %13s %8s %8s %12s\n' library ranks wall_s connect_s \
    rss_max_kb rss_mean_kb fds_max threads threads_peak run
} | tee "$summary"
for ranks in $counts; do
  for ((n = 1; n <= runs; n++)); do
    for lib in "${libs[@]}"; do
      note "$(label "$lib") on $ranks ranks, run $n of $runs"
      if result=$(run "$lib" "$ranks" "$n"); then
        read -r wall peak _ _ connect rss_max rss_mean fds threads <<<"$result"
        printf '  %-8s %6s %8.2f %10s %12s %9s %13s %8s %8s %12s\n' "$lib" "$ranks" "$wall" \
          "$connect" "$rss_max" "$rss_mean" "$fds" "$threads" "$peak" "$n" | tee -a "$summary"
      else
        printf '  %-8s %6s %8s\n' "$lib" "$ranks" failed | tee -a "$summary"
        [ "$lib" = tarvo ] && status=1
      fi
    done
  done
done
note "Logs and this summary: $out"
exit $status
