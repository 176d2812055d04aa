# The publisher's site: its logrotate snippet is tested with Debian's logrotate; its tracker is
# Debian's opentracker, told of a new whitelist by inotifywait. Sourced by scripts/deps.sh.
apt_install logrotate opentracker inotify-tools
