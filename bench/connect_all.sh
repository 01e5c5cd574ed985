#!/usr/bin/env bash
# Jobs of many ranks that connect every pair (bench/connect_all.c), TARVO beside Open MPI:
# per count of ranks the job's wall time (start-up to exit), rank 0's time to connect every
# pair, the peak resident set per rank (largest and mean), and the largest count of
# descriptors and threads of one rank after the all-to-all; "threads_peak" is the most
# threads one rank was seen with while the job ran, "median_peak" the largest median over
# the ranks (both sampled every 0.05 s; rank 0 serves the others' queries, and usually has
# the most).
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

# "MOST MEDIAN": the most threads one process named NAME (the program's file name) has now,
# and the median over those processes.
threads_now() {
  awk -v name="$1" '/^Name:/ { n = $2 } /^Threads:/ && n == name { t[k++] = $2 }
    END {
      if (k == 0) { print 0, 0; exit }
      for (i = 1; i < k; i++) for (j = i; j > 0 && t[j - 1] > t[j]; j--) {
        x = t[j]; t[j] = t[j - 1]; t[j - 1] = x
      }
      print t[k - 1], t[int(k / 2)]
    }' /proc/[0-9]*/status 2>/dev/null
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
  local begin end peak=0 median_peak=0 most median
  begin=$(date +%s.%N)
  "${command[@]}" </dev/null >"$log" 2>"$log.err" &
  local job=$!
  while kill -0 "$job" 2>/dev/null; do
    read -r most median <<<"$(threads_now "$lib")"
    ((most > peak)) && peak=$most
    ((median > median_peak)) && median_peak=$median
    sleep 0.05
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
  printf '%s %s %s %s\n' "$(echo "$end - $begin" | bc)" "$peak" "$median_peak" "$row"
}

label() { [ "$1" = tarvo ] && echo TARVO || echo "Open MPI"; }

summary=$out/summary.txt
{
  echo "# connect_all: MPI_Barrier then MPI_Alltoall of 1 byte (every pair connects), one host"
  printf '# %-8s %6s %8s %10s %11s %11s %8s %8s %12s %14s %4s\n' library ranks wall_s \
    connect_s rss_max_kb rss_mean_kb fds_max threads threads_peak median_peak run
} | tee "$summary"
for ranks in $counts; do
  for ((n = 1; n <= runs; n++)); do
    for lib in "${libs[@]}"; do
      note "$(label "$lib") on $ranks ranks, run $n of $runs"
      if result=$(run "$lib" "$ranks" "$n"); then
        read -r wall peak median_peak _ _ connect rss_max rss_mean fds threads <<<"$result"
        printf '  %-8s %6s %8.2f %10s %11s %11s %8s %8s %12s %14s %4s\n' "$lib" "$ranks" \
          "$wall" "$connect" "$rss_max" "$rss_mean" "$fds" "$threads" "$peak" "$median_peak" \
          "$n" | tee -a "$summary"
      else
        printf '  %-8s %6s %8s\n' "$lib" "$ranks" failed | tee -a "$summary"
        [ "$lib" = tarvo ] && status=1
      fi
    done
  done
done
note "Logs and this summary: $out"
exit $status
