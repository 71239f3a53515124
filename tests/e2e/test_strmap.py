"""A game walking texts character by character (ASCII and UTF-8, forwards,
backwards and while it appends to them) and counting words in a map with
text keys, as its output console shows it; Python's own string indexing and
the map's text form in CRC-32 bucket order are the oracle."""

import struct
import unittest
import zlib

from twtest import RunnerTest, one_event_game

TEXT = "Grüße aus Köln — ein Café am Ufer, ein Café im Park; Grüße!"
ASCII = "the fox and the dog and the cat " * 40

CODE = r'''
txt = "%s";
count = string_length(txt);
rev = "";
for (i = count; i >= 1; i -= 1) rev += string_char_at(txt, i);
show_debug_message("reversed " + rev);
wide = "";
for (i = 1; i <= count; i += 1) { ch = string_char_at(txt, i); if (ord(ch) > 127) wide += ch; }
show_debug_message("wide " + wide + " " + string(string_length(wide)));
show_debug_message("copy " + string_copy(txt, 7, 9) + "|" + string_delete(txt, 4, 3) + "|" + string_insert("·", txt, 5));
show_debug_message("pos " + string(string_pos("Café", txt)) + " " + string(string_pos("Park", txt)) + " " + string(string_byte_at(txt, 3)));
acc = "";
bad = 0;
for (i = 1; i <= count; i += 1) { acc += string_char_at(txt, i); if (string_char_at(acc, string_length(acc)) != string_char_at(txt, i)) bad += 1; }
show_debug_message("append " + string(bad) + " " + string(acc == txt));
words = ds_map_create();
word = "";
src = "%s" + txt;
for (i = 1; i <= string_length(src) + 1; i += 1) {
  ch = string_char_at(src, i);
  if (ch == " " || ch == "" || ch == "," || ch == ";" || ch == "!") {
    if (word != "") { if (ds_map_exists(words, word)) ds_map_replace(words, word, ds_map_find_value(words, word) + 1); else ds_map_add(words, word, 1); }
    word = "";
  } else word += ch;
}
show_debug_message("words " + string(ds_map_size(words)) + " " + string(ds_map_find_value(words, "the")) + " " + string(ds_map_find_value(words, "Café")));
show_debug_message("text " + ds_map_write(words));
walk = "";
key = ds_map_find_first(words);
for (i = 0; i < ds_map_size(words); i += 1) { walk += key + "=" + string(ds_map_find_value(words, key)) + " "; key = ds_map_find_next(words, key); }
show_debug_message("walk " + walk);
'''


def crc(key):
    return zlib.crc32(key.encode()) ^ 0xFFFFFFFF


def real_field(v):
    text = struct.pack(">d", v).hex().upper()
    while text.endswith("00"):
        text = text[:-2]
    return text


def word_counts(text):
    counts = {}
    word = ""
    for c in text + " ":
        if c in " ,;!":
            if word:
                counts[word] = counts.get(word, 0) + 1
            word = ""
        else:
            word += c
    return counts


class TextWalks(RunnerTest):
    def test_walks_edits_and_word_counts(self):
        self.env["TARNWICKE_FRAMES"] = "1"
        _, lines = self.play_output(one_event_game("S", CODE % (TEXT, ASCII)))
        said = [l for l in lines if l.split(" ")[0] in ("reversed", "wide", "copy", "pos", "append", "words",
                                                        "text", "walk")]
        t = TEXT
        wide = "".join(c for c in t if ord(c) > 127)
        counts = word_counts(ASCII + t)
        order = sorted(counts, key=lambda k: (crc(k) & 4095, list(counts).index(k)))
        expect_text = ",".join("1:%s:%s" % (k.encode().hex().upper(), real_field(float(counts[k]))) for k in order)
        self.assertEqual(said, [
            "reversed " + t[::-1],
            "wide %s %d" % (wide, len(wide)),
            "copy %s|%s|%s" % (t[6:15], t[:3] + t[6:], t[:4] + "·" + t[4:]),
            "pos %d %d %d" % (t.index("Café") + 1, t.index("Park") + 1, struct.unpack("b", t.encode()[2:3])[0]),
            "append 0 1",
            "words %d %d %d" % (len(counts), counts["the"], counts["Café"]),
            "text " + expect_text,
            "walk " + "".join("%s=%d " % (k, counts[k]) for k in order),
        ])


if __name__ == "__main__":
    unittest.main()
