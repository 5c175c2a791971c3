#!/usr/bin/env bash
# Makes the seed corpus of the AVI footage fuzz target: small AVI files as
# other writers make them, each a few kilobytes, of the layouts whose
# pictures the footage places on frames in different ways. The committed
# seeds were made with Debian 12's ffmpeg and mencoder; run it again only to
# change the seeds.
# Usage: make_avi_footage_seeds.sh [FOLDER] (default: corpus/avi_footage beside it)
set -euo pipefail
out=${1:-"$(dirname "$0")/corpus/avi_footage"}
mkdir -p "$out"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

source="testsrc2=size=32x32:rate=25"
# A small room for the OpenDML index keeps the files small.
ff() {
  local target=${*: -1}
  ffmpeg -hide_banner -loglevel error -y -f lavfi -i "$source" "${@:1:$#-1}" -reserve_index_space 64 "$target"
}

# Every picture a key picture, stored as it is shown.
ff -frames:v 6 -c:v mjpeg -q:v 20 "$out/mjpeg.avi"
ff -frames:v 3 -s 16x16 -c:v rawvideo -pix_fmt bgr24 "$out/bgr24.avi"
ff -frames:v 3 -s 16x16 -c:v rawvideo -pix_fmt pal8 "$out/pal8.avi"
ff -frames:v 6 -c:v msvideo1 "$out/msvideo1.avi"
# Delta pictures, and pictures stored out of display order.
ff -frames:v 12 -c:v mpeg4 -q:v 31 -g 6 "$out/mpeg4.avi"
ff -frames:v 12 -c:v mpeg4 -q:v 31 -bf 2 -g 6 "$out/mpeg4_b_frames.avi"
ff -frames:v 12 -c:v mpeg2video -q:v 31 -bf 2 -g 6 "$out/mpeg2_b_frames.avi"
ff -frames:v 12 -c:v libx264 -crf 51 -bf 2 -g 6 "$out/h264.avi"
ff -frames:v 12 -c:v libx264 -crf 51 -bf 2 -g 6 -x264-params b-pyramid=normal:ref=3 "$out/h264_b_pyramid.avi"
ff -frames:v 12 -c:v libx264 -crf 51 -x264-params intra-refresh=1:keyint=6 "$out/h264_intra_refresh.avi"
ff -frames:v 12 -c:v libx264 -crf 51 -bf 2 -x264-params keyint=6:open-gop=1 "$out/h264_open_gop.avi"
ff -frames:v 12 -c:v libx265 -crf 51 -x265-params log-level=none:keyint=6:bframes=2:open-gop=1 -tag:v HEVC \
  "$out/hevc_open_gop.avi"
# Frames without a picture of their own: ffmpeg writes an empty sample for
# each frame missing from its input.
ff -frames:v 12 -vf "select='not(between(n,3,4))'" -fps_mode passthrough -c:v mpeg4 -q:v 31 -bf 1 \
  -g 6 "$out/mpeg4_dropped.avi"
ff -frames:v 12 -vf "select='not(eq(n,5))'" -fps_mode passthrough -c:v libx264 -crf 51 -bf 2 -g 6 \
  "$out/h264_dropped.avi"
# mencoder's Xvid: B-pictures packed into the sample before them, and
# placeholder samples.
ffmpeg -hide_banner -loglevel error -y -f lavfi -i "$source" -frames:v 12 -pix_fmt yuv420p "$work/in.y4m"
mencoder "$work/in.y4m" -really-quiet -ovc xvid -xvidencopts fixed_quant=31:packed:max_bframes=2 \
  -nosound -o "$out/xvid_packed.avi" >/dev/null 2>&1
mencoder "$work/in.y4m" -really-quiet -ovc xvid -xvidencopts fixed_quant=31:max_bframes=2 \
  -nosound -o "$out/xvid.avi" >/dev/null 2>&1
# Layouts made by the file-level target's own writer: palette changes under
# each kind of index, type-1 DV cut to a few frames, open groups of pictures.
for name in pal8_changes_idx1 pal8_changes_opendml pal8_changes_noindex type1_dv_pal_cut_frames \
  h264_b_frames_open_group mpeg2_b_frames_open_group mpeg4_b_frames_open_group div3_dropped; do
  cp "$(dirname "$0")/../../../platform/tests/corpus/avi/$name.avi" "$out/"
done
ls -l "$out"
