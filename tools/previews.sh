#!/bin/sh
# Renders each gauge of dist/ in a telling state, and a sheet of each
# needle's travel, with the gaugehost given as the first argument.
#   tools/previews.sh "GAUGEHOST COMMAND" MODULE_DIR OUT_DIR
set -eu
gaugehost=$1
modules=$2
out=$3
mkdir -p "$out"

# Navigator: switched on, twenty presses of next to CALAIS, flying from
# Biggin Hill on a heading of 120. The position in the host's own units
# (about 51.30deg and 1.75 arc min east), as the previews have always
# been drawn.
next_to_calais=""
for _ in $(seq 20); do next_to_calais="$next_to_calais --click 110,99"; done
$gaugehost render "$modules/wayhelm.gau" --click 15,99 $next_to_calais \
  --set latitude=5701275 --set longitude=22804365312 --set heading=120 --scale 3 -o "$out/wayhelm.png"
$gaugehost render "$modules/wayhelm.gau" --click 15,99 $next_to_calais \
  --set latitude=5701275 --set longitude=22804365312 --sweep heading=0:315:8 --columns 4 -o "$out/wayhelm-heading-sweep.png"

# Flap indicator: half flap with the light on; the needle from UP to 50.
$gaugehost render "$modules/merrowdial.gau" --set flap_position=8192 --set panel_light=1 --scale 2 -o "$out/merrowdial.png"
$gaugehost render "$modules/merrowdial.gau" --sweep flap_position=0:16383:9 --columns 5 -o "$out/merrowdial-sweep.png"

# Rocket counter: a dozen rockets left.
$gaugehost render "$modules/rockets.gau" --set rocket_count=12 --scale 4 -o "$out/rockets.png"

# Radio compass: a bearing of 135; the needle round the card.
$gaugehost render "$modules/ostrevane.gau" --set heading=135 --scale 1.5 -o "$out/ostrevane.png"
$gaugehost render "$modules/ostrevane.gau" --sweep heading=0:359:9 --columns 5 -o "$out/ostrevane-sweep.png"
