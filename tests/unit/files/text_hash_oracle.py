#!/usr/bin/env python3
"""Reference digests of texts for platform_services_test.cpp, from Python's
hashlib and base64: fixed texts (non-ASCII ones among them) and texts drawn
from a fixed seed, so every run writes the same table.

    python3 text_hash_oracle.py OUT.txt

One line per text, fields in hex ("-" for empty):
  text UTF8 MD5 SHA1 BASE64 MD5_UNITS SHA1_UNITS
where the UNITS digests hash the text as 16-bit code units, low byte first.
"""
import base64
import hashlib
import random
import sys

FIXED = ["", "a", "abc", "The quick brown fox jumps over the lazy dog", "café", "Größe", "日本語のテキスト",
         "ünïcödé and ASCII", "€ 100", "line\nbreak\ttab", "Ελληνικά", "Привет, мир"]


def hx(b):
    return b.hex() if b else "-"


def line(text):
    raw = text.encode("utf-8")
    units = text.encode("utf-16-le")
    return "text %s %s %s %s %s %s" % (hx(raw), hashlib.md5(raw).hexdigest(), hashlib.sha1(raw).hexdigest(),
                                       hx(base64.b64encode(raw)), hashlib.md5(units).hexdigest(),
                                       hashlib.sha1(units).hexdigest())


def main():
    rng = random.Random(130)
    # Characters of one to three UTF-8 bytes, no NUL and no surrogates.
    pools = [(0x20, 0x7E), (0xA0, 0x7FF), (0x800, 0xD7FF), (0xE000, 0xFFFD)]
    texts = list(FIXED)
    for n in range(200):
        chars = []
        for _ in range(rng.randrange(0, 70)):
            lo, hi = pools[rng.randrange(len(pools))]
            chars.append(chr(rng.randint(lo, hi)))
        texts.append("".join(chars))
    with open(sys.argv[1], "w") as out:
        for t in texts:
            out.write(line(t) + "\n")


if __name__ == "__main__":
    main()
