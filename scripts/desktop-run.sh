#!/usr/bin/env bash
# Runs a command (a test that drives Wine itself) on the desktop ctest gave it.
set -euo pipefail
source "$(dirname "$0")/lib.sh"
source "$(dirname "$0")/wine-env.sh"
desktop_env
exec "$@"
