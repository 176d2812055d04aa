# norr-stats, the publisher's statistics report: Debian's SQLite (zlib is already in). Sourced
# by scripts/deps.sh.
apt_install libsqlite3-dev
