#!/usr/bin/env bash
# netns_transport_test.sh TARVORUN TRANSPORT_RANK, run by netns_hosts.sh: six ranks on three
# hosts exchange data between every pair, and the program's arguments arrive intact.
set -euo pipefail
tarvorun=$1
transport_rank=$2
nproc=6
payload=("a b" "it's" '"q" $HOME `x`' "")

TARVO_ROOT=$(mktemp -d)
export TARVO_ROOT
trap 'rm -rf "$TARVO_ROOT"' EXIT

hex() { printf '%s' "$1" | od -An -tx1 -v | tr -d ' \n'; }

set +e
out=$("$tarvorun" -n "$nproc" --hosts "$TARVO_NETNS_HOSTS" \
  --remote-start "$TARVO_NETNS_REMOTE_START" --timeout 90 \
  "$transport_rank" all:init all:args all:mesh:4 "all:sockets:$((nproc - 1))" all:end \
  -- "${payload[@]}" 2>&1)
status=$?
set -e

failures=0
expect_line() {
  if ! grep -qxF -- "$1" <<<"$out"; then
    echo "missing line: $1" >&2
    failures=$((failures + 1))
  fi
}
[ "$status" -eq 0 ] || { echo "tarvorun exited with $status" >&2; failures=$((failures + 1)); }
for ((rank = 0; rank < nproc; rank++)); do
  expect_line "R$rank mesh done"
  expect_line "R$rank sockets $((nproc - 1))"
  expect_line "R$rank end 0"
  expect_line "R$rank argc ${#payload[@]}"
  for i in "${!payload[@]}"; do
    expect_line "R$rank arg $i $(hex "${payload[i]}")"
  done
done
if [ "$failures" -ne 0 ]; then
  echo "$failures checks failed; the job's output:" >&2
  echo "$out" >&2
  exit 1
fi
echo "six ranks on ${TARVO_NETNS_HOSTS}: every pair exchanged data, arguments intact"
