#!/usr/bin/env bash
# netns_launcher_test.sh TARVORUN FAKE_RANK, run by netns_hosts.sh: six ranks on three hosts,
# then four ranks on this host and two others. Each rank must run inside its host's namespace,
# find that host's address in MPI_COMNIC and rank 0's in MPI_ROOTHOST, reach rank 0 there, and
# get its arguments intact. Ranks on this host, named as localhost or by this host's name
# (which may resolve to loopback), are handed this host's address on the bridge.
set -euo pipefail
tarvorun=$1
fake_rank=$2
IFS=, read -r -a hosts <<<"$TARVO_NETNS_HOSTS"
payload=("a b" "it's" "" '"q" $HOME `x`' 'back\slash')

TARVO_ROOT=$(mktemp -d)
export TARVO_ROOT
trap 'rm -rf "$TARVO_ROOT"' EXIT

hex() { printf '%s' "$1" | od -An -tx1 -v | tr -d ' \n'; }

failures=0
expect_line() {
  if ! grep -qxF -- "$1" <<<"$out"; then
    echo "missing line: $1 ($2)" >&2
    failures=$((failures + 1))
  fi
}

# run_job NPROC LISTED ADDRESS...: a job on the comma-separated LISTED hosts, whose entry i
# must be handed ADDRESS i.
run_job() {
  local nproc=$1 listed=$2
  shift 2
  local addresses=("$@")
  set +e
  out=$("$tarvorun" -n "$nproc" --hosts "$listed" --remote-start "$TARVO_NETNS_REMOTE_START" \
    --timeout 60 "$fake_rank" 0:listen "0:accept:$((nproc - 1))" others:connect all:env \
    all:bind-comnic all:args -- "${payload[@]}")
  local status=$?
  set -e
  if [ "$status" -ne 0 ]; then
    echo "tarvorun --hosts $listed exited with $status; its output:" >&2
    echo "$out" >&2
    failures=$((failures + 1))
    return
  fi
  for ((rank = 0; rank < nproc; rank++)); do
    local address=${addresses[rank % ${#addresses[@]}]}
    expect_line "R$rank env $(hex "MPI_COMNIC=$address")" "rank $rank advertises its host"
    expect_line "R$rank env $(hex "MPI_ROOTHOST=${addresses[0]}")" "rank $rank knows rank 0's host"
    expect_line "R$rank env $(hex "MPI_IPROC=$rank")" "rank $rank knows its rank"
    expect_line "R$rank env $(hex "MPI_NPROC=$nproc")" "rank $rank knows the job size"
    expect_line "R$rank comnic-local yes" "rank $rank runs in the namespace of $address"
    expect_line "R$rank argc ${#payload[@]}" "rank $rank has every argument"
    for i in "${!payload[@]}"; do
      expect_line "R$rank arg $i $(hex "${payload[i]}")" "rank $rank argument $i"
    done
    [ "$rank" -gt 0 ] && expect_line "R0 heard $rank" "rank $rank reached rank 0"
  done
  if [ "$failures" -ne 0 ]; then
    echo "$failures checks failed for --hosts $listed; tarvorun's output:" >&2
    echo "$out" >&2
  fi
}

run_job 6 "$TARVO_NETNS_HOSTS" "${hosts[@]}"
this=$TARVO_NETNS_THIS_HOST
run_job 4 "localhost,${hosts[0]},$(hostname),${hosts[1]}" "$this" "${hosts[0]}" "$this" "${hosts[1]}"

[ "$failures" -eq 0 ] || exit 1
echo "ranks on ${TARVO_NETNS_HOSTS} and beside them on this host: environment, placement," \
  "arguments and connections right"
