#!/usr/bin/env bash
# Regenerates the README's screenshots (docs/screenshots) from a headless demo run.
set -euo pipefail
source "$(dirname "$0")/lib.sh"
NORR_DEMO_HEADLESS=1 NORR_DEMO_SIZE=${NORR_DEMO_SIZE:-67108864} "$NORR_ROOT/scripts/demo.sh"
screens=$NORR_BUILD/demo/screens
out=$NORR_ROOT/docs/screenshots
mkdir -p "$out"
# The windows are centred on the 1280x1024 screen: keep the part around them.
convert "$screens/1-start-panel.png" -crop 420x220+430+402 +repage "$out/1-start-panel.png"
for f in 2-download-window 3-downloading 4-install-prompt 6-quit-prompt; do
  convert "$screens/$f.png" -crop 700x460+290+290 +repage "$out/$f.png"
done
log "screenshots in $out"
