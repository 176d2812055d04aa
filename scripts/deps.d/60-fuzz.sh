# Native fuzzing of the packed-resource decoder: clang with libFuzzer and the sanitizer
# runtimes, and the native googletest. Sourced by scripts/deps.sh as root; installs only what
# is missing.
apt_install clang-14 libclang-rt-14-dev libgtest-dev libgmock-dev
