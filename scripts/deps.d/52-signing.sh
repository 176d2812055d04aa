# Authenticode on the build machine: norr-publish --signer checks installers with osslsigncode
# and openssl, and the tests sign their own programs with them. Sourced by scripts/deps.sh.
apt_install osslsigncode openssl
