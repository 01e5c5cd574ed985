#!/usr/bin/env bash
# netns_hosts.sh COMMAND [ARGS...]
#
# Runs COMMAND with three network namespaces standing in for three hosts, each with an address
# of its own on one bridge, which this host reaches at an address of its own on the bridge.
# COMMAND finds the hosts' addresses, comma-separated, in TARVO_NETNS_HOSTS, this host's on
# the bridge in TARVO_NETNS_THIS_HOST, and in TARVO_NETNS_REMOTE_START a tarvorun
# --remote-start that runs a rank inside the namespace of its host. Exits with COMMAND's code,
# or 77 (skipped) where namespaces cannot be made. The namespaces and the bridge are removed
# again however COMMAND ends.
set -u

# Interface names have at most 15 characters; the process id keeps concurrent runs apart.
tag="tv$$"
subnet="10.$((($$ >> 8) % 200 + 50)).$(($$ % 250 + 1))"
bridge="${tag}br"
namespaces=()

cleanup() {
  # Deleting the host side of each pair takes the namespace side with it at once; a namespace
  # itself goes only when the kernel gets round to it.
  for i in "${!namespaces[@]}"; do
    ip link del "${tag}h$((i + 1))" 2>/dev/null
    ip netns del "${namespaces[i]}" 2>/dev/null
  done
  ip link del "$bridge" 2>/dev/null
}
trap cleanup EXIT
trap 'exit 130' INT TERM HUP

skip() {
  echo "SKIP: network namespaces cannot be made here: $1" >&2
  exit 77
}

command -v ip >/dev/null || skip "the ip command (iproute2) is missing"
ip link add "$bridge" type bridge 2>/dev/null || skip "cannot create a bridge (needs root)"
ip link set "$bridge" up || skip "cannot bring the bridge up"
ip addr add "$subnet.254/24" dev "$bridge" || skip "cannot give the bridge an address"

hosts=()
for i in 1 2 3; do
  address="$subnet.$i"
  ns="$tag-$address"
  ip netns add "$ns" 2>/dev/null || skip "ip netns add failed"
  namespaces+=("$ns")
  ip link add "${tag}h$i" type veth peer name "${tag}n$i" 2>/dev/null || skip "no veth pairs"
  ip link set "${tag}h$i" master "$bridge" up &&
    ip link set "${tag}n$i" netns "$ns" &&
    ip -n "$ns" link set lo up &&
    ip -n "$ns" addr add "$address/24" dev "${tag}n$i" &&
    ip -n "$ns" link set "${tag}n$i" up || skip "cannot wire namespace $ns"
  hosts+=("$address")
done

TARVO_NETNS_HOSTS=$(IFS=,; echo "${hosts[*]}")
TARVO_NETNS_THIS_HOST="$subnet.254"
TARVO_NETNS_REMOTE_START="ip netns exec $tag-{host}"
export TARVO_NETNS_HOSTS TARVO_NETNS_THIS_HOST TARVO_NETNS_REMOTE_START
"$@"
status=$?
# A command's own 77 must not pass for a skip.
[ "$status" -eq 77 ] && status=1
exit "$status"
