#!/usr/bin/python3
"""Checks that mssvg marks a MuseScore page's time signatures: the outlines of one signature become one
glyph of its numbers (or of its C shape), signatures of different staves stay apart, and a signature
with an outline of no known digit is other ink."""

import os
import subprocess
import sys
import tempfile
import unittest
import xml.etree.ElementTree as ET

HERE = os.path.dirname(os.path.abspath(__file__))
NS = "{http://www.w3.org/2000/svg}"
# Each token's outline is told by its drawing commands: "ML" and a token's own run of closings.
TOKENS = ["1", "2", "3", "4", "6", "8", "9", "C", "cut"]


def outline(token, x, y):
    """A digit-sized outline of token at (x, y)."""
    return '<path class="TimeSig" d="M%d,%d L%d,%d%s"/>' % (x, y, x + 10, y + 20, " Z" * (TOKENS.index(token) + 1))


def marked(*outlines):
    """The glyph classes mssvg gives a page of these outlines, in page order (the outline of 9 is known to
    no table)."""
    with tempfile.TemporaryDirectory() as d:
        page, digits, times = (os.path.join(d, n) for n in ("page.svg", "digits.tsv", "times.tsv"))
        with open(page, "w") as f:
            f.write('<svg xmlns="http://www.w3.org/2000/svg" width="100px" height="100px">%s</svg>'
                    % "".join(outlines))
        open(digits, "w").close()
        with open(times, "w") as f:
            f.writelines("%s ML%s\n" % (t, "Z" * (i + 1)) for i, t in enumerate(TOKENS) if t != "9")
        out = subprocess.run([sys.executable, os.path.join(HERE, "mssvg.py"), page, digits, times],
                             check=True, capture_output=True).stdout
    return [g.get("class") for g in ET.fromstring(out).iter(NS + "g")]


class TimeSignatures(unittest.TestCase):
    def test_signatures(self):
        cases = [
            ("numerals", [outline("3", 100, 100), outline("4", 100, 120)], ["time 3 4 0"]),
            ("two upper digits", [outline("1", 95, 100), outline("2", 105, 100), outline("8", 100, 120)],
             ["time 12 8 0"]),
            ("a digit of no known outline", [outline("9", 100, 100), outline("8", 100, 120)], ["mstimesig"]),
            ("common time", [outline("C", 100, 110)], ["time 4 4 1"]),
            ("cut time", [outline("cut", 100, 110)], ["time 2 2 1"]),
            ("two staves", [outline("2", 100, 100), outline("4", 100, 120), outline("2", 100, 300),
                            outline("4", 100, 320)], ["time 2 4 0", "time 2 4 0"]),
            ("numerals then a C further on", [outline("6", 100, 100), outline("8", 100, 120),
                                              outline("C", 400, 110)], ["time 6 8 0", "time 4 4 1"]),
        ]
        for name, outlines, expected in cases:
            with self.subTest(name):
                self.assertEqual(marked(*outlines), expected)


if __name__ == "__main__":
    unittest.main()
