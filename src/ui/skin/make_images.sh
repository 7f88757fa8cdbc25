#!/usr/bin/env bash
# Draws every picture of the installer's skin into img/ beside this script.
# One style throughout: white cards, brand blue #0080ff, grey #a9a9a9 for
# disabled states, rounded corners. Needs ImageMagick and fonts-wqy-microhei.
# Run again after changing a picture here and commit the PNGs.
set -euo pipefail
cd "$(dirname "$0")/img"

FONT=/usr/share/fonts/truetype/wqy/wqy-microhei.ttc
BLUE='#0080ff'; BLUE_HOT='#3399ff'; GREY='#d9d9d9'; DARK='#262626'
C="convert -define png:exclude-chunks=date,time"

# Rounded, filled box: name w h radius fill [stroke]
box() {
  local name=$1 w=$2 h=$3 r=$4 fill=$5 stroke=${6:-none}
  $C -size "${w}x${h}" xc:none -fill "$fill" -stroke "$stroke" -strokewidth 1 \
    -draw "roundrectangle 0.5,0.5 $((w - 1)).5,$((h - 1)).5 $r,$r" "$name"
}

# Window backgrounds: white card with a soft blue band at the top.
background() {
  local name=$1 w=$2 h=$3
  $C -size "${w}x${h}" xc:white \
    \( -size "${w}x120" gradient:'#e8f3ff'-white \) -geometry +0+0 -composite \
    -fill none -stroke '#e0e0e0' -draw "rectangle 0,0 $((w - 1)),$((h - 1))" "$name"
}
background bkg_main.png 664 480
background bkg_custom_install.png 664 580
background bkg_message.png 464 220

# The announcement carries its whole message in the picture.
$C -size 464x480 xc:white \
  \( -size 464x200 gradient:"$BLUE"-'#66b3ff' \) -geometry +0+0 -composite \
  -fill white -draw "circle 232,100 232,60" \
  -fill "$BLUE" -font "$FONT" -pointsize 44 -gravity center -annotate -0-140 'O' \
  -fill "$DARK" -pointsize 24 -annotate +0+40 'Orvistore 全新升级' \
  -fill '#595959' -pointsize 16 -annotate +0+80 '新版Orvistore带来更流畅的安卓应用体验' \
  -annotate +0+106 '点击下方按钮，一键完成升级' \
  -fill none -stroke '#e0e0e0' -draw 'rectangle 0,0 463,479' bkg_old_update_announcement.png

# Header title and logo.
$C -size 88x17 xc:none -font "$FONT" -pointsize 14 -fill "$DARK" -gravity west \
  -annotate +0+0 'Orvistore' orv_title.png
$C -size 120x160 xc:none -fill "$BLUE" -draw 'roundrectangle 10,10 110,110 24,24' \
  -fill white -font "$FONT" -pointsize 64 -gravity north -annotate +0+18 'O' \
  -fill "$DARK" -pointsize 18 -annotate +0+124 'Orvistore' orv.png
$C -size 104x104 xc:none -fill '#ff8c1a' -draw 'roundrectangle 2,2 101,101 22,22' \
  -fill white -font "$FONT" -pointsize 56 -gravity center -annotate +0+0 'A' app_logo.png

# Small window buttons (16 x 16).
for state in normal hover; do
  col='#8c8c8c'; [ $state = hover ] && col="$BLUE"
  $C -size 16x16 xc:none -stroke "$col" -strokewidth 2 -draw 'line 3,8 13,8' "minimum_btn_$state.png"
  $C -size 16x16 xc:none -stroke "$col" -strokewidth 2 -draw 'line 3,3 13,13' -draw 'line 13,3 3,13' \
    "close_btn_$state.png"
  $C -size 16x16 xc:none -stroke "$col" -strokewidth 2 -fill none -draw 'polyline 3,6 8,11 13,6' \
    "expand_down_btn_$state.png"
  $C -size 16x16 xc:none -stroke "$col" -strokewidth 2 -fill none -draw 'polyline 3,10 8,5 13,10' \
    "expand_up_btn_$state.png"
done

# Check box (16 x 16).
box normal_opt.png 16 16 3 white '#a9a9a9'
$C -size 16x16 xc:none -fill "$BLUE" -draw 'roundrectangle 0,0 15,15 3,3' \
  -stroke white -strokewidth 2 -fill none -draw 'polyline 3,8 7,12 13,4' select_opt.png

# Main buttons (148 x 42) and their app-mode variants, which carry a download
# arrow in white at 16,11-36,31 (the text moves right to make room).
box main_btn_normal.png 148 42 21 "$BLUE"
box main_btn_hover.png 148 42 21 "$BLUE_HOT"
box main_btn_disable.png 148 42 21 "$GREY"
for state in normal hover disable; do
  fill="$BLUE"; [ $state = hover ] && fill="$BLUE_HOT"; [ $state = disable ] && fill="$GREY"
  $C -size 148x42 xc:none -fill "$fill" -draw 'roundrectangle 0,0 147,41 21,21' \
    -stroke white -strokewidth 2.5 -fill none -draw 'line 26,12 26,25' -draw 'polyline 20,19 26,25 32,19' \
    -draw 'polyline 17,24 17,30 35,30 35,24' "main_app_btn_$state.png"
done

# The windows' icon (64 x 64): the logo's blue tile with its letter.
$C -size 64x64 xc:none -fill "$BLUE" -draw 'roundrectangle 2,2 61,61 14,14' \
  -fill white -font "$FONT" -pointsize 42 -gravity center -annotate +0+0 'O' orv_icon.png

# The programs' icon (256 x 256, outside img/: it is not part of the skin):
# the same tile at the largest size Windows shows, from which the build makes
# the .ico's smaller images (cmake/make_icon.py).
$C -size 256x256 xc:none -fill "$BLUE" -draw 'roundrectangle 8,8 247,247 56,56' \
  -fill white -font "$FONT" -pointsize 168 -gravity center -annotate +0+0 'O' \
  -depth 8 ../icon/velmora_icon.png

# Carousel pictures (485 x 210) and dots (12 x 12).
i=0
for pair in '#0080ff:#66b3ff:海量安卓应用 一键安装' '#00a870:#5fd3a5:大屏畅玩 键鼠操控' \
            '#7a4dff:#b399ff:多开分身 同时在线' '#ff8c1a:#ffc285:极速启动 流畅不卡顿'; do
  IFS=: read -r c1 c2 text <<<"$pair"
  $C -size 485x210 gradient:"$c1"-"$c2" -fill white -font "$FONT" -pointsize 30 -gravity center \
    -annotate +0-10 "$text" -pointsize 14 -annotate +0+36 'Orvistore' \
    \( +clone -alpha extract -fill black -draw 'color 0,0 reset' -fill white \
       -draw 'roundrectangle 0,0 484,209 12,12' \) -alpha off -compose CopyOpacity -composite \
    "carousel_$i.png"
  i=$((i + 1))
done
$C -size 12x12 xc:none -fill "$BLUE" -draw 'circle 6,6 6,2' carousel_enable_btn.png
$C -size 12x12 xc:none -fill "$GREY" -draw 'circle 6,6 6,2' carousel_disable_btn.png

# Custom install card: path box and browse button.
box custom_install_edit.png 614 32 4 '#f2f2f2' '#e0e0e0'
box browse_btn_normal.png 72 28 4 white '#0080ff'
box browse_btn_hover.png 72 28 4 '#e8f3ff' '#0080ff'

# Feedback icon (17 x 17): a speech bubble.
$C -size 17x17 xc:none -fill "$BLUE" -draw 'roundrectangle 1,1 15,12 3,3' \
  -draw 'polygon 4,12 8,12 4,16' -fill white -draw 'rectangle 4,5 12,6' -draw 'rectangle 4,8 10,9' \
  feedback_icon.png

# Progress bar track and fill (614 x 4).
box process_normal.png 614 4 2 '#e6e6e6'
box process_light.png 614 4 2 "$BLUE"

# Message box buttons (112 x 40).
box confirm_btn_normal.png 112 40 4 "$BLUE"
box confirm_btn_hover.png 112 40 4 "$BLUE_HOT"
box cancel_btn_normal.png 112 40 4 white '#c8c8c8'
box cancel_btn_hover.png 112 40 4 '#f2f2f2' '#a9a9a9'

# Announcement button (208 x 56).
box update_right_now_normal.png 208 56 28 "$BLUE"
box update_right_now_hover.png 208 56 28 "$BLUE_HOT"

# ImageMagick draws at 16 bits a channel. The pictures are stored at 8, all a
# screen shows: GDI+ decodes a 16-bit picture about twice as slowly, and the
# window's first frame waits for its pictures.
for f in *.png; do
  if [ "$(identify -format %z "$f")" = 16 ]; then $C "$f" -depth 8 "$f"; fi
done
