#!/usr/bin/env bash
# Draws the program's skin (PNG resources 101-139, the fallback web picture and icon 119) with
# ImageMagick and the WenQuanYi Zen Hei font (GPL with a font-embedding exception).
# The generated files are committed; run this only to change the art:
#   tools/skinart/make_skin.sh            (writes resources/skin/*.png and resources/icon119.ico)
set -euo pipefail

ROOT=$(cd "$(dirname "$0")/../.." && pwd)
OUT=$ROOT/resources/skin
TMP=$(mktemp -d)
trap 'rm -rf "$TMP"' EXIT
mkdir -p "$OUT"

FONT=/usr/share/fonts/truetype/wqy/wqy-zenhei.ttc
[ -f "$FONT" ] || { echo "fonts-wqy-zenhei is needed" >&2; exit 1; }
command -v convert >/dev/null || { echo "ImageMagick is needed" >&2; exit 1; }

# Palette: a dark-blue frame, a lighter blue title band, light dialog bodies, a green action accent.
NAVY_DARK='#0b213d'
NAVY='#12345c'
NAVY_LIGHT='#1b4677'
BAND_TOP='#3a86d4'
BAND_BOTTOM='#2566ad'
BODY='#f3f6fa'
BODY_EDGE='#d5deea'
KEY='#00ffff'

# Reproducible output: no timestamps or tool comments inside the PNG files.
png_out() { # FORMAT:path
  convert "$1" -strip -define png:exclude-chunks=date,time "$2"
}

# rounded_button W H RADIUS TOP BOTTOM BORDER TEXTCOLOR POINTSIZE CAPTION DY OUT
rounded_button() {
  local w=$1 h=$2 r=$3 top=$4 bottom=$5 border=$6 text=$7 pt=$8 caption=$9 dy=${10} out=${11}
  convert -size "${w}x${h}" "gradient:${top}-${bottom}" \
    \( -size "${w}x${h}" xc:none -fill white -draw "roundrectangle 0,0 $((w-1)),$((h-1)) $r,$r" \) \
    -alpha off -compose CopyOpacity -composite -compose Over \
    -fill none -stroke "$border" -strokewidth 1 \
    -draw "roundrectangle 0.5,0.5 $((w-1)).5,$((h-1)).5 $r,$r" \
    -stroke 'rgba(255,255,255,0.35)' -draw "line $((r)),1.5 $((w-r-1)),1.5" -stroke none \
    "$TMP/btn_base.png"
  if [ -n "$caption" ]; then
    convert "$TMP/btn_base.png" -font "$FONT" -pointsize "$pt" -gravity center \
      -fill 'rgba(0,0,0,0.35)' -annotate "+1+$((dy+1))" "$caption" \
      -fill "$text" -annotate "+0+${dy}" "$caption" "$out"
  else
    cp "$TMP/btn_base.png" "$out"
  fi
}

# strip OUT FRAME... : frames side by side as one 32-bit strip
strip() {
  local out=$1; shift
  convert "$@" +append "$TMP/strip.png"
  png_out "$TMP/strip.png" "PNG32:$out"
}

# Action button strip of the download window, 135 x 40, caption in the art.
action_strip() { # ID CAPTION FRAMES(3|4)
  local id=$1 caption=$2 frames=$3
  rounded_button 135 40 6 '#43c875' '#24984f' '#17703a' white 16 "$caption" -1 "$TMP/a0.png"
  rounded_button 135 40 6 '#5ad98b' '#2cab5b' '#17703a' white 16 "$caption" -1 "$TMP/a1.png"
  rounded_button 135 40 6 '#1f8a45' '#2aa457' '#135f31' '#e8f5ec' 16 "$caption" 0 "$TMP/a2.png"
  local list=("$TMP/a0.png" "$TMP/a1.png" "$TMP/a2.png")
  if [ "$frames" = 4 ]; then
    rounded_button 135 40 6 '#6f7f93' '#56667a' '#46556a' '#c3ccd7' 16 "$caption" -1 "$TMP/a3.png"
    list+=("$TMP/a3.png")
  fi
  strip "$OUT/$id.png" "${list[@]}"
}

# Prompt button strip, 78 x 30; primary (blue) or secondary (slate).
prompt_strip() { # ID CAPTION primary|secondary
  local id=$1 caption=$2 kind=$3 pt=14
  [ ${#caption} -ge 4 ] && pt=13
  if [ "$kind" = primary ]; then
    rounded_button 78 30 5 '#3f8fe0' '#2367b4' '#1a4f8c' white $pt "$caption" 0 "$TMP/p0.png"
    rounded_button 78 30 5 '#5aa3ec' '#2c75c4' '#1a4f8c' white $pt "$caption" 0 "$TMP/p1.png"
    rounded_button 78 30 5 '#1d5ca3' '#2a6fbb' '#163f70' '#e6eef8' $pt "$caption" 1 "$TMP/p2.png"
  else
    rounded_button 78 30 5 '#8b9ab0' '#6b7b92' '#56657a' white $pt "$caption" 0 "$TMP/p0.png"
    rounded_button 78 30 5 '#9fadc1' '#7888a0' '#56657a' white $pt "$caption" 0 "$TMP/p1.png"
    rounded_button 78 30 5 '#5f6e84' '#72829a' '#4a586c' '#eef1f5' $pt "$caption" 1 "$TMP/p2.png"
  fi
  strip "$OUT/$id.png" "$TMP/p0.png" "$TMP/p1.png" "$TMP/p2.png"
}

# Small 19 x 20 caption-bar buttons: transparent when idle, a rounded plate on hover and press.
glyph_button() { # OUT GLYPH_DRAW HOVER PRESSED
  local out=$1 glyph=$2 hover=$3 pressed=$4 i=0 plate
  for plate in none "$hover" "$pressed"; do
    convert -size 19x20 xc:none \
      \( -size 19x20 xc:none -fill "$plate" -draw "roundrectangle 0,0 18,19 4,4" \) -composite \
      -stroke white -strokewidth 1.6 -fill none -draw "$glyph" "$TMP/g$i.png"
    i=$((i+1))
  done
  strip "$out" "$TMP/g0.png" "$TMP/g1.png" "$TMP/g2.png"
}

# Check box, 9 frames of 14 x 14, fully opaque (the element is drawn without background under it).
check_frame() { # OUT FILL BORDER TICK(none|colour)
  local out=$1 fill=$2 border=$3 tick=$4
  convert -size 14x14 "xc:$fill" -fill none -stroke "$border" -strokewidth 1 -draw "rectangle 0.5,0.5 13.5,13.5" \
    "$TMP/cb.png"
  if [ "$tick" != none ]; then
    convert "$TMP/cb.png" -stroke "$tick" -strokewidth 2 -fill none -draw "polyline 3,7 6,10 11,4" "$TMP/cb.png"
  fi
  convert "$TMP/cb.png" -alpha set -channel A -evaluate set 100% +channel "$out"
}

# Panel background shared by the start panel (101) and the prompts (125): 404 x 201.
# Columns 4..47 and rows 4..146 stay uniform so that the nine-part stretch of 101 is seamless.
panel() { # OUT
  local out=$1
  convert -size 404x201 "xc:$BODY" \
    \( -size 404x46 "gradient:${BAND_TOP}-${BAND_BOTTOM}" \) -geometry +0+0 -composite \
    -fill 'rgba(255,255,255,0.18)' -draw "rectangle 0,0 403,0" \
    -fill "$BODY_EDGE" -draw "rectangle 0,46 403,46" \
    -fill '#e8eef6' -draw "rectangle 0,146 403,200" \
    -fill "$BODY_EDGE" -draw "rectangle 0,146 403,146" \
    -fill none -stroke "$NAVY" -strokewidth 3 \
    -draw "polygon 9,1 394,1 402,9 402,191 394,199 9,199 1,191 1,9" \
    -stroke "$NAVY_DARK" -strokewidth 1 \
    -draw "polygon 9,0 394,0 403,9 403,191 394,200 9,200 0,191 0,9" \
    "$TMP/panel.png"
  png_out "$TMP/panel.png" "PNG32:$out"
}

# Download-arrow emblem on a rounded tile; SIZE square.
emblem() { # OUT SIZE
  local out=$1 s=$2
  local r=$((s*18/100)) m=$((s/2))
  local shaft_l=$((s*40/100)) shaft_r=$((s*60/100)) shaft_t=$((s*18/100)) shaft_b=$((s*50/100))
  local head_l=$((s*24/100)) head_r=$((s*76/100)) head_b=$((s*72/100))
  local bar_t=$((s*78/100)) bar_b=$((s*86/100)) bar_l=$((s*22/100)) bar_r=$((s*78/100))
  convert -size "${s}x${s}" "gradient:#4aa0f0-#1c5aa6" \
    \( -size "${s}x${s}" xc:none -fill white -draw "roundrectangle 0,0 $((s-1)),$((s-1)) $r,$r" \) \
    -alpha off -compose CopyOpacity -composite -compose Over \
    -fill white -stroke none \
    -draw "rectangle $shaft_l,$shaft_t $shaft_r,$shaft_b" \
    -draw "polygon $head_l,$shaft_b $head_r,$shaft_b $m,$head_b" \
    -fill '#7df0a4' -draw "roundrectangle $bar_l,$bar_t $bar_r,$bar_b $((s/40+1)),$((s/40+1))" \
    "$out"
}

# --- panels and backgrounds -------------------------------------------------------------------
panel "$OUT/101.png"
panel "$OUT/125.png"

# 105: download window background, 24-bit; designed at the 679 x 439 client size and stored at
# 680 x 447. The areas outside the window's ten-point outline carry the colour key.
convert -size 679x439 "xc:$NAVY" \
  \( -size 679x50 "gradient:${BAND_TOP}-${BAND_BOTTOM}" \) -geometry +0+0 -composite \
  -fill 'rgba(255,255,255,0.22)' -draw "rectangle 0,0 286,0" -draw "rectangle 295,10 678,10" \
  -fill "$NAVY_DARK" -draw "rectangle 0,50 678,51" \
  -fill "$NAVY_DARK" -draw "rectangle 17,53 662,303" \
  -fill '#2a5a92' -draw "rectangle 18,54 661,302" \
  -fill '#0e2948' -draw "rectangle 0,318 678,319" \
  -fill "$NAVY_LIGHT" -draw "rectangle 0,320 678,320" \
  -fill "$NAVY_DARK" -draw "rectangle 0,402 678,438" \
  -fill '#0e2948' -draw "rectangle 0,401 678,401" \
  "$TMP/dl_body.png"
emblem "$TMP/emblem24.png" 24
convert "$TMP/dl_body.png" "$TMP/emblem24.png" -geometry +22+16 -composite \
  -fill "$KEY" -stroke none \
  -draw "polygon 0,0 7,0 0,0" \
  -draw "polygon 286,0 679,0 679,19 671,10 295,10" \
  -draw "polygon 679,411 679,439 671,439" \
  -draw "polygon 0,411 8,439 0,439" \
  "$TMP/dl_design.png"
# Scale, then re-stamp the key so that its pixels stay exactly (0, 255, 255).
convert "$TMP/dl_design.png" -resize '680x447!' \
  -fill "$KEY" -stroke none \
  -draw "polygon 287,0 680,0 680,19 672,10 296,10" \
  -draw "polygon 680,419 680,447 672,447" \
  -draw "polygon 0,419 8,447 0,447" \
  "$TMP/105.png"
png_out "$TMP/105.png" "PNG24:$OUT/105.png"

# 123: fallback picture of the web area, 640 x 245.
emblem "$TMP/emblem72.png" 72
convert -size 640x245 "gradient:#24558f-#163a66" \
  "$TMP/emblem72.png" -geometry +120+86 -composite \
  -font "$FONT" -fill white -pointsize 26 -annotate +214+118 'Norr游戏下载器' \
  -fill '#bcd3ee' -pointsize 15 -annotate +216+150 '高速下载，安全校验，下载完成即可安装' \
  "$TMP/123.png"
png_out "$TMP/123.png" "PNG32:$OUT/123.png"

# --- progress bar ---------------------------------------------------------------------------
# Fill: gradient along the height only (the middle is stretched from one column).
convert -size 419x17 "gradient:#7be49d-#23a552" \
  \( -size 419x17 xc:none -fill white -draw "roundrectangle 0,0 418,16 8,8" \) \
  -alpha off -compose CopyOpacity -composite -compose Over \
  -stroke 'rgba(255,255,255,0.45)' -draw "line 8,1.5 410,1.5" "$TMP/103.png"
png_out "$TMP/103.png" "PNG32:$OUT/103.png"
convert -size 419x17 "gradient:#081a30-#102c4e" \
  \( -size 419x17 xc:none -fill white -draw "roundrectangle 0,0 418,16 8,8" \) \
  -alpha off -compose CopyOpacity -composite -compose Over \
  -fill none -stroke '#3a6391' -strokewidth 1 -draw "roundrectangle 0.5,0.5 417.5,15.5 8,8" "$TMP/104.png"
png_out "$TMP/104.png" "PNG32:$OUT/104.png"

# --- buttons --------------------------------------------------------------------------------
glyph_button "$OUT/102.png" "line 6,6.5 13,13.5 line 13,6.5 6,13.5" '#e04848' '#b32f2f'
glyph_button "$OUT/115.png" "line 5,13.5 14,13.5" 'rgba(255,255,255,0.25)' 'rgba(0,0,0,0.25)'
glyph_button "$OUT/116.png" "rectangle 5.5,5.5 13.5,14.5" 'rgba(255,255,255,0.25)' 'rgba(0,0,0,0.25)'

action_strip 114 '开始下载' 3
action_strip 106 '继续下载' 3
action_strip 107 '暂停下载' 4
action_strip 117 '立即安装' 3

prompt_strip 126 '关闭' secondary
prompt_strip 127 '更改目录' primary
prompt_strip 128 '下载' primary
prompt_strip 129 '重新下载' primary
prompt_strip 130 '重试' primary
prompt_strip 131 '下次再装' secondary
prompt_strip 132 '装上试试' primary
prompt_strip 134 '继续' primary
prompt_strip 135 '立即安装' primary
prompt_strip 136 '反馈' primary
prompt_strip 138 '确定' primary
prompt_strip 139 '取消' secondary

# --- check box: 0-3 unticked normal/hover/pressed/disabled, 4-7 ticked, 8 unused --------------
check_frame "$TMP/c0.png" white '#5a7fa8' none
check_frame "$TMP/c1.png" white '#3a8ee6' none
check_frame "$TMP/c2.png" '#dbe7f5' '#2567ad' none
check_frame "$TMP/c3.png" '#c9ced6' '#8a94a3' none
check_frame "$TMP/c4.png" '#2f7fd0' '#1f5a9e' white
check_frame "$TMP/c5.png" '#4a98e8' '#2a72c0' white
check_frame "$TMP/c6.png" '#1f5fa6' '#174a82' '#dbe7f5'
check_frame "$TMP/c7.png" '#9aa4b2' '#7d8795' '#e6e9ee'
strip "$OUT/110.png" "$TMP"/c{0,1,2,3,4,5,6,7,4}.png

# --- marks ----------------------------------------------------------------------------------
convert -size 24x24 xc:none -fill '#f5b82e' -stroke '#c98a0c' -strokewidth 1 -draw "circle 11.5,11.5 11.5,1" \
  -stroke none -fill '#4a3000' -draw "roundrectangle 10,5 13,14 1,1" -draw "circle 11.5,17.5 11.5,16" \
  "$TMP/112.png"
png_out "$TMP/112.png" "PNG32:$OUT/112.png"

# Parts of the skin set no window draws; kept in the same style.
emblem "$TMP/e88.png" 60
convert -size 88x67 xc:none "$TMP/e88.png" -geometry +14+3 -composite "$TMP/111.png"
png_out "$TMP/111.png" "PNG32:$OUT/111.png"
rounded_button 228 29 5 "$BAND_TOP" "$BAND_BOTTOM" "$NAVY" white 14 '' 0 "$TMP/113.png"
png_out "$TMP/113.png" "PNG32:$OUT/113.png"
convert -size 330x156 "xc:$BODY" -fill none -stroke "$NAVY" -strokewidth 2 -draw "rectangle 1,1 328,154" \
  "$TMP/120.png"
png_out "$TMP/120.png" "PNG32:$OUT/120.png"
emblem "$TMP/124.png" 19
convert -size 20x19 xc:none "$TMP/124.png" -geometry +0+0 -composite "$TMP/124b.png"
png_out "$TMP/124b.png" "PNG32:$OUT/124.png"
convert -size 16x15 xc:none -fill '#f5b82e' -draw "polygon 8,0 15,14 0,14" -fill '#4a3000' \
  -draw "rectangle 7,4 8,9" -draw "rectangle 7,11 8,12" "$TMP/137.png"
png_out "$TMP/137.png" "PNG32:$OUT/137.png"

# --- icon 119: 16, 32, 48 and 256 pixels ------------------------------------------------------
for s in 16 32 48 256; do emblem "$TMP/icon$s.png" "$s"; done
convert "$TMP/icon16.png" "$TMP/icon32.png" "$TMP/icon48.png" "$TMP/icon256.png" -depth 8 "$ROOT/resources/icon119.ico"

echo "skin written to $OUT"
