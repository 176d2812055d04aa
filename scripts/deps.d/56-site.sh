# The publisher's site: its logrotate snippet is tested with Debian's logrotate. Sourced by
# scripts/deps.sh.
apt_install logrotate
