# WebRTC peers gather no candidates on loopback: give the private namespace a second interface
# (a veth pair, both ends here) so the agent and the test phone reach each other without leaving
# it. Only inside a namespace of our own: the shared network is never touched.
if [ "$(ip -o link show | wc -l)" -eq 1 ] && ip link add qnet0 type veth peer name qnet1 2>/dev/null; then
  ip addr add 198.18.0.1/24 dev qnet0
  ip link set qnet0 up
  ip link set qnet1 up
  export QUORBIT_TEST_PEER_ADDRESS=198.18.0.1
fi
