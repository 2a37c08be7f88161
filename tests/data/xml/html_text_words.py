#!/usr/bin/env python3
"""Reference text of an HTML page, to check that a converter loses nothing.

    html_text_words.py PAGE.html CONVERTED.txt [chars]

Collects the page's text with html.parser, outside script, style and head,
and reports each word (a run of letters and digits) that the converted
text holds fewer times than the page: one "missing WORD want have" line
each, then "words N" with the number of reference words. With "chars" the
units are the characters other than white space (for wrapped text, where
a word without a space to break at may be cut).
"""
import collections
import html.parser
import re
import sys

# Tags whose text runs on into the next text without a break.
JOINING = {"b", "big", "font", "i", "s", "small", "strike", "sub", "sup", "tt", "u",
           "em", "strong", "center", "span"}
SKIPPED = {"script", "style", "head", "title"}


class Collector(html.parser.HTMLParser):
    def __init__(self):
        super().__init__(convert_charrefs=True)
        self.parts = []
        self.skip = 0

    def tag(self, tag):
        if tag not in JOINING:
            self.parts.append(" ")

    def handle_starttag(self, tag, attrs):
        if tag in SKIPPED:
            self.skip += 1
        self.tag(tag)

    def handle_endtag(self, tag):
        if tag in SKIPPED and self.skip:
            self.skip -= 1
        self.tag(tag)

    def handle_startendtag(self, tag, attrs):
        self.tag(tag)

    def handle_data(self, data):
        if not self.skip:
            self.parts.append(data)


def words(text):
    return collections.Counter(re.findall(r"[^\W_]+", text))


def main():
    page = open(sys.argv[1], encoding="utf-8", errors="replace").read()
    ours = open(sys.argv[2], encoding="utf-8", errors="replace").read()
    c = Collector()
    c.feed(page)
    c.close()
    count = words
    if len(sys.argv) > 3 and sys.argv[3] == "chars":
        count = lambda t: collections.Counter(ch for ch in t if not ch.isspace())
    want = count("".join(c.parts))
    have = count(ours)
    for w, n in sorted(want.items()):
        if have[w] < n:
            print("missing %s %d %d" % (w, n, have[w]))
    print("words %d" % sum(want.values()))


main()
