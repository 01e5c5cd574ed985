#!/usr/bin/env bash
# Runs a benchmark rank on one processor, the same for both libraries: rank r (MPI_IPROC
# under tarvorun, OMPI_COMM_WORLD_RANK under Open MPI) on processor
# (BENCH_PIN_FIRST + r) mod the processors this host has (BENCH_PIN_FIRST default 0).
rank=${MPI_IPROC:-${OMPI_COMM_WORLD_RANK:-0}}
cpu=$(((${BENCH_PIN_FIRST:-0} + rank) % $(nproc)))
exec taskset -c "$cpu" "$@"
