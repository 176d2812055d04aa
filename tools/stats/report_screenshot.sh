#!/bin/sh
# Takes a screenshot of a page of the statistics report with headless Chromium.
#   report_screenshot.sh DB_OR_REPORT_DIR OUT.png [PAGE]
# DB_OR_REPORT_DIR: a report folder written by norr-stats --report, or a statistics database
# (the report is then written into a temporary folder first, with NORR_STATS or the
# norr-stats of build/dist). PAGE: the page's file name in the report (default index.html;
# "game" takes the game page of all versions with the most finished downloads).
# SIZE: the window, width,height (default 1180,2300).
# Chromium is not among the project's dependencies: apt-get install chromium
set -eu
here=$(cd "$(dirname "$0")" && pwd)
usage() { echo "usage: $0 DB_OR_REPORT_DIR OUT.png [PAGE]" >&2; exit 2; }
[ $# -ge 2 ] && [ $# -le 3 ] || usage
source=$1 out=$2 page=${3:-index.html}
SIZE=${SIZE:-1180,2300}

browser=$(command -v chromium || command -v chromium-browser || command -v google-chrome || true)
if [ -z "$browser" ]; then
  echo "report_screenshot.sh: no Chromium found; install it with: apt-get install chromium" >&2
  exit 2
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
if [ -d "$source" ]; then
  report=$(cd "$source" && pwd)
elif [ -f "$source" ]; then
  stats=${NORR_STATS:-$here/../../build/dist/norr-stats}
  [ -x "$stats" ] || { echo "report_screenshot.sh: no norr-stats at $stats (set NORR_STATS)" >&2; exit 2; }
  report=$work/report
  "$stats" --db "$source" --report "$report" >/dev/null
else
  echo "report_screenshot.sh: $source is neither a report folder nor a database" >&2
  exit 2
fi
[ -f "$report/index.html" ] || { echo "report_screenshot.sh: no index.html in $report" >&2; exit 2; }

if [ "$page" = game ]; then
  # The index lists games by name; the busiest game's page of all versions is the fullest.
  page=$(grep -o 'href="game-[^"]*-all-[^"]*\.html"' "$report/index.html" | head -n 1 |
         sed 's/^href="//; s/"$//')
  [ -n "$page" ] || { echo "report_screenshot.sh: the report has no game page" >&2; exit 2; }
fi
[ -f "$report/$page" ] || { echo "report_screenshot.sh: no page $page in $report" >&2; exit 2; }

case $out in /*) ;; *) out=$(pwd)/$out ;; esac
# Chromium refuses its sandbox to root; the page is our own file and runs no script.
sandbox=
[ "$(id -u)" = 0 ] && sandbox=--no-sandbox
"$browser" --headless --disable-gpu $sandbox --hide-scrollbars --force-device-scale-factor=1 \
  --user-data-dir="$work/profile" --window-size="$SIZE" --screenshot="$out" \
  "file://$report/$page" >"$work/browser.log" 2>&1 || {
  cat "$work/browser.log" >&2
  echo "report_screenshot.sh: Chromium failed" >&2
  exit 1
}
[ -s "$out" ] || { cat "$work/browser.log" >&2; echo "report_screenshot.sh: no screenshot written" >&2; exit 1; }
echo "$out"
