# The download engine's native build (Debian's libcurl), its benchmark peers (nginx, aria2c,
# curl) and the tools its tests use (a lying seed: libtorrent's Python bindings; Samba's
# ntlm_auth, which Wine's NTLM package runs). Sourced by scripts/deps.sh.
apt_install libcurl4-openssl-dev nginx-light aria2 curl python3 python3-libtorrent time bc winbind
