# The swarm's network tests: namespaces, routers that masquerade (iproute2, iptables), the
# publisher's kind of tracker (opentracker) and the BitTorrent software users run beside ours
# (transmission-daemon, qbittorrent-nox). Sourced by scripts/deps.sh.
apt_install iproute2 iptables opentracker transmission-daemon qbittorrent-nox
