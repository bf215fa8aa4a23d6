#!/bin/bash
# Regenerate the spoken clips in resources/clips/ (see tools/README.md).
# Needs: espeak-ng, sox, /usr/bin/python3 (standard library only).
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
out=$(cd "$here/../resources/clips" && pwd)
py=/usr/bin/python3
tool="$here/wavtool.py"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# silence kept after the speech: each clip starts with its first word, and the
# rest of its exact length after the speech is silence
trail=0.08

# name|bits|rate|seconds|voice|pitch|fact|words
clips=(
  "BIGBONE|16|44100|1.86|en-us+m3|20|0|I'm not fat, I'm big boned!"
  "BITCHASS|8|8000|8.68|en-us+m3|18|0|Get your ass back here right now, you hear me? Get back here!"
  "BLOWHEAD|8|11025|2.47|en-us+m3|15|0|I'll blow your head off!"
  "BUTTLICK|8|8000|1.72|en-us+m3|30|0|Ow, that hurts!"
  "FOLLOW|8|8000|7.25|en-us+m3|22|0|Follow your dreams! You can reach your goals, I'm living proof. Beefcake!"
  "KICKASS1|8|11025|0.88|en-us+m3|20|1|Kick ass!"
  "KICKASS2|8|11025|0.90|en-gb+croak|8|0|Kick ass!"
  "KICKASS3|8|11127|1.36|en-us+m3|25|0|Kick some ass!"
  "KICKASS4|8|8000|1.42|en-us+m3|20|0|Let's kick ass!"
  "KNIT|8|8000|9.89|en-us+m3|20|0|Knit me a sweater! Knit me a sweater right now, or you will be very, very sorry!"
  "RATASS|8|8000|3.44|en-us+m3|15|0|Shut the hell up, you rat!"
  "SOB1|8|11025|1.95|en-us+m3|20|0|Son of a..."
  "WEAKLING|8|8000|4.08|en-us+m3|18|0|You scrawny weaklings! You are all weak!"
  "WITHDRAWL|8|8000|4.24|en-us+m3|20|1|Withdrawal... I need my cheesy snacks!"
  "WOULDCOULD|8|11025|2.17|en-us+m3|20|0|I would if I could, but I can't!"
)

# speak WORDS with VOICE/PITCH/SPEED into FILE, with leading/trailing silence
# removed and pauses inside the line shortened to at most 0.2 s
speak() { # file voice pitch speed words
  espeak-ng -v "$2" -p "$3" -s "$4" -w "$work/raw.wav" "$5"
  sox "$work/raw.wav" "$1" \
    silence -l 1 0.01 0.5% -1 0.2 0.5% \
    reverse silence 1 0.01 0.5% reverse
}

for entry in "${clips[@]}"; do
  IFS='|' read -r name bits rate secs voice pitch fact words <<<"$entry"
  frames=$("$py" "$tool" frames "$secs" "$rate")
  # length the speech itself should take
  want=$(echo "$secs - $trail" | bc -l)

  # 1. speak at 140 wpm, then re-speak at the speed that comes closest
  speak "$work/a.wav" "$voice" "$pitch" 140 "$words"
  d=$(soxi -D "$work/a.wav")
  speed=$(echo "s = 140 * $d / $want; if (s < 80) s = 80; if (s > 400) s = 400; scale=0; s / 1" | bc -l)
  speak "$work/b.wav" "$voice" "$pitch" "$speed" "$words"
  d=$(soxi -D "$work/b.wav")

  # 2. stretch to fit exactly (tempo: no pitch change), normalise to -1 dBFS,
  #    convert, pad the end with silence and cut to the exact frame count
  factor=$(echo "$d / $want" | bc -l)
  if [ "$bits" = 8 ]; then enc=unsigned-integer; else enc=signed-integer; fi
  sox -V1 -D "$work/b.wav" -r "$rate" -c 1 -b "$bits" -e "$enc" "$work/c.wav" \
    tempo -s "$factor" rate -v "$rate" gain -n -1 pad 0 1 trim 0 "${frames}s"

  # 3. rewrite with a minimal chunk layout (optionally with a fact chunk)
  if [ "$fact" = 1 ]; then
    "$py" "$tool" rewrite "$work/c.wav" "$out/$name.wav" "$bits" "$rate" "$frames" fact
  else
    "$py" "$tool" rewrite "$work/c.wav" "$out/$name.wav" "$bits" "$rate" "$frames"
  fi
  printf '%-10s speed %3d wpm, stretch x%.3f\n' "$name" "$speed" "$factor" >&2
done

# (the end padding is cut short by trim, hence -V1 to hush sox's warning)

# verify every clip with soxi and with the chunk checker, and print a table
echo
printf '%-10s %-6s %-24s %6s %7s %8s %s\n' name bits encoding rate frames seconds check
status=0
for entry in "${clips[@]}"; do
  IFS='|' read -r name bits rate secs voice pitch fact words <<<"$entry"
  f="$out/$name.wav"
  frames=$("$py" "$tool" frames "$secs" "$rate")
  s_rate=$(soxi -r "$f"); s_bits=$(soxi -b "$f"); s_frames=$(soxi -s "$f")
  s_chan=$(soxi -c "$f"); s_enc=$(soxi -e "$f"); s_type=$(soxi -t "$f")
  want_enc="Unsigned Integer PCM"; [ "$bits" = 16 ] && want_enc="Signed Integer PCM"
  ok=ok
  if [ "$s_type" != wav ] || [ "$s_chan" != 1 ] || [ "$s_rate" != "$rate" ] ||
     [ "$s_bits" != "$bits" ] || [ "$s_frames" != "$frames" ] || [ "$s_enc" != "$want_enc" ]; then
    ok="SOXI MISMATCH"; status=1
  fi
  detail=$("$py" "$tool" check "$f" "$bits" "$rate" "$frames" "$fact") || { ok="CHECK FAILED"; status=1; }
  printf '%-10s %-6s %-24s %6s %7s %8s %s\n' "$name" "$s_bits-bit" "$s_enc" "$s_rate" "$s_frames" \
    "$(printf '%.3f' "$(echo "$s_frames / $s_rate" | bc -l)")" "$ok"
  echo "    $detail"
done
exit $status
