#!/usr/bin/env bash
# netns_launcher_test.sh TARVORUN FAKE_RANK, run by netns_hosts.sh: six ranks on three hosts.
# Each rank must run inside its host's namespace, find that host's address in MPI_COMNIC and
# rank 0's in MPI_ROOTHOST, reach rank 0 there, and get its arguments intact.
set -euo pipefail
tarvorun=$1
fake_rank=$2
nproc=6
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

set +e
out=$("$tarvorun" -n "$nproc" --hosts "$TARVO_NETNS_HOSTS" \
  --remote-start "$TARVO_NETNS_REMOTE_START" --timeout 60 \
  "$fake_rank" 0:listen "0:accept:$((nproc - 1))" others:connect all:env all:bind-comnic \
  all:args -- "${payload[@]}")
status=$?
set -e
if [ "$status" -ne 0 ]; then
  echo "tarvorun exited with $status; its output:" >&2
  echo "$out" >&2
  exit 1
fi

for ((rank = 0; rank < nproc; rank++)); do
  host=${hosts[rank % ${#hosts[@]}]}
  expect_line "R$rank env $(hex "MPI_COMNIC=$host")" "rank $rank advertises its host"
  expect_line "R$rank env $(hex "MPI_ROOTHOST=${hosts[0]}")" "rank $rank knows rank 0's host"
  expect_line "R$rank env $(hex "MPI_IPROC=$rank")" "rank $rank knows its rank"
  expect_line "R$rank env $(hex "MPI_NPROC=$nproc")" "rank $rank knows the job size"
  expect_line "R$rank comnic-local yes" "rank $rank runs in the namespace of $host"
  expect_line "R$rank argc ${#payload[@]}" "rank $rank has every argument"
  for i in "${!payload[@]}"; do
    expect_line "R$rank arg $i $(hex "${payload[i]}")" "rank $rank argument $i"
  done
  [ "$rank" -gt 0 ] && expect_line "R0 heard $rank" "rank $rank reached rank 0"
done

if [ "$failures" -ne 0 ]; then
  echo "$failures checks failed; tarvorun's output:" >&2
  echo "$out" >&2
  exit 1
fi
echo "ranks on ${TARVO_NETNS_HOSTS}: environment, placement, arguments and connections right"
