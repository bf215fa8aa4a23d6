#!/usr/bin/python3
"""Small WAVE helper for make_clips.sh (standard library only).

  wavtool.py frames LENGTH RATE
      print round(LENGTH * RATE) (half up, exact decimal arithmetic)

  wavtool.py rewrite IN OUT BITS RATE FRAMES [fact]
      re-emit the PCM samples of IN (any mono WAVE sox wrote) as a minimal
      RIFF/WAVE file: a plain 16-byte PCM "fmt " chunk, optionally a 4-byte
      "fact" chunk (value = frame count), then "data".  Checks that IN has
      exactly FRAMES frames at RATE Hz and BITS bits.

  wavtool.py check FILE BITS RATE FRAMES WANT_FACT(0|1)
      validate the chunk layout and print one line of measurements:
      name bits rate frames seconds fact lead_ms tail_ms
      longest_internal_gap_ms peak_dBFS
      lead and tail are the silence before the first and after the last
      audible sample (magnitude above -40 dBFS, 1 % of full scale); fails if
      the lead is over 2 ms (a clip starts with its first word) or the tail
      under 40 ms (the end of the line was cut off)
"""
import math
import struct
import sys
import wave
from decimal import Decimal, ROUND_HALF_UP

AUDIBLE = 0.01      # -40 dBFS
MAX_LEAD_MS = 2.0
MIN_TAIL_MS = 40.0


def frames_for(length, rate):
    return int((Decimal(length) * Decimal(rate)).to_integral_value(ROUND_HALF_UP))


def read_chunks(blob):
    if blob[0:4] != b"RIFF" or blob[8:12] != b"WAVE":
        raise SystemExit("not RIFF/WAVE")
    riff_size = struct.unpack("<I", blob[4:8])[0]
    if riff_size + 8 != len(blob):
        raise SystemExit("RIFF size %d does not match file size %d" % (riff_size, len(blob)))
    chunks = []
    pos = 12
    while pos < len(blob):
        cid = blob[pos:pos + 4]
        size = struct.unpack("<I", blob[pos + 4:pos + 8])[0]
        body = blob[pos + 8:pos + 8 + size]
        if len(body) != size:
            raise SystemExit("truncated chunk %r" % cid)
        chunks.append((cid, body))
        pos += 8 + size + (size & 1)
    if pos != len(blob):
        raise SystemExit("trailing bytes after last chunk")
    return chunks


def build(samples, bits, rate, frames, with_fact):
    block = bits // 8
    fmt = struct.pack("<HHIIHH", 1, 1, rate, rate * block, block, bits)
    body = b"WAVE" + b"fmt " + struct.pack("<I", len(fmt)) + fmt
    if with_fact:
        body += b"fact" + struct.pack("<II", 4, frames)
    body += b"data" + struct.pack("<I", len(samples)) + samples
    if len(samples) & 1:
        body += b"\0"  # RIFF pad byte
    return b"RIFF" + struct.pack("<I", len(body)) + body


def cmd_rewrite(src, dst, bits, rate, frames, with_fact):
    with wave.open(src, "rb") as w:
        if w.getnchannels() != 1:
            raise SystemExit("%s: not mono" % src)
        if w.getsampwidth() * 8 != bits:
            raise SystemExit("%s: %d bits, want %d" % (src, w.getsampwidth() * 8, bits))
        if w.getframerate() != rate:
            raise SystemExit("%s: rate %d, want %d" % (src, w.getframerate(), rate))
        if w.getnframes() != frames:
            raise SystemExit("%s: %d frames, want %d" % (src, w.getnframes(), frames))
        samples = w.readframes(frames)
    with open(dst, "wb") as f:
        f.write(build(samples, bits, rate, frames, with_fact))


def to_float(data, bits):
    if bits == 8:
        return [(b - 128) / 128.0 for b in data]
    n = len(data) // 2
    return [v / 32768.0 for v in struct.unpack("<%dh" % n, data[:2 * n])]


def cmd_check(path, bits, rate, frames, want_fact):
    blob = open(path, "rb").read()
    chunks = read_chunks(blob)
    ids = [c[0] for c in chunks]
    want_ids = [b"fmt ", b"fact", b"data"] if want_fact else [b"fmt ", b"data"]
    if ids != want_ids:
        raise SystemExit("%s: chunks %r, want %r" % (path, ids, want_ids))
    fmt = dict(chunks)[b"fmt "]
    if len(fmt) != 16:
        raise SystemExit("%s: fmt chunk is %d bytes, want 16" % (path, len(fmt)))
    tag, ch, r, bps, align, b = struct.unpack("<HHIIHH", fmt)
    block = bits // 8
    if (tag, ch, r, bps, align, b) != (1, 1, rate, rate * block, block, bits):
        raise SystemExit("%s: bad fmt %r" % (path, (tag, ch, r, bps, align, b)))
    data = dict(chunks)[b"data"]
    if len(data) != frames * block:
        raise SystemExit("%s: %d data bytes, want %d" % (path, len(data), frames * block))
    fact = "-"
    if want_fact:
        fb = dict(chunks)[b"fact"]
        if len(fb) != 4 or struct.unpack("<I", fb)[0] != frames:
            raise SystemExit("%s: bad fact chunk" % path)
        fact = "fact=%d" % frames
    x = to_float(data, bits)
    peak = max(abs(v) for v in x)
    audible = [i for i, v in enumerate(x) if abs(v) > AUDIBLE]
    if not audible:
        raise SystemExit("%s: no audible sample" % path)
    lead_ms = audible[0] * 1000.0 / rate
    tail_ms = (frames - 1 - audible[-1]) * 1000.0 / rate
    # pauses inside the line on 10 ms windows: window peak above 3 % of full scale
    win = max(1, rate // 100)
    active = [max(abs(v) for v in x[i:i + win]) > 0.03 for i in range(0, len(x), win)]
    first = active.index(True)
    last = len(active) - 1 - active[::-1].index(True)
    gap = longest = 0
    for a in active[first:last + 1]:
        gap = 0 if a else gap + 1
        longest = max(longest, gap)
    print("%-10s %2d-bit %5d Hz %6d frames %6.3f s  %-12s lead %4.1f ms  tail %5.1f ms  gap %3d ms  peak %5.1f dBFS"
          % (path.rsplit("/", 1)[-1].rsplit(".", 1)[0], bits, rate, frames, frames / rate, fact,
             lead_ms, tail_ms, longest * 10, 20 * math.log10(peak)))
    if lead_ms > MAX_LEAD_MS:
        raise SystemExit("%s: speech starts %.1f ms in, want at most %.0f ms" % (path, lead_ms, MAX_LEAD_MS))
    if tail_ms < MIN_TAIL_MS:
        raise SystemExit("%s: only %.1f ms after the speech, want at least %.0f ms" % (path, tail_ms, MIN_TAIL_MS))


def main(argv):
    if len(argv) >= 3 and argv[0] == "frames":
        print(frames_for(argv[1], argv[2]))
    elif len(argv) in (6, 7) and argv[0] == "rewrite":
        cmd_rewrite(argv[1], argv[2], int(argv[3]), int(argv[4]), int(argv[5]),
                    len(argv) == 7 and argv[6] == "fact")
    elif len(argv) == 6 and argv[0] == "check":
        cmd_check(argv[1], int(argv[2]), int(argv[3]), int(argv[4]), argv[5] == "1")
    else:
        raise SystemExit(__doc__)


if __name__ == "__main__":
    main(sys.argv[1:])
