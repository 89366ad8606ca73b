#!/usr/bin/python3
"""Marks a page of MuseScore 3's SVG output the way tools/trainpages reads
LilyPond's pages, so that MuseScore-engraved pages can be training pages.

    mssvg.py page.svg digits.tsv > marked.svg
    mssvg.py --tuplets N > score.musicxml
    mssvg.py --signature page.svg

MuseScore writes every element as a path or polyline with its kind as the
class ("Note", "StaffLines", "BarLine", "Tuplet" ...), in absolute page
coordinates. The marked page has each stave's five lines as <line> elements in
a group of class "stave", each bar line as a filled rectangle of class
"barline", every tuplet number as a glyph "tuplet <number>" and every other
path as a glyph "ms<kind>" (no class of any net: other ink). A tuplet number
is known by its outline's drawing commands, which are the same at every size:
digits.tsv pairs each number with the commands of its outline, read with
--signature from a page engraved from --tuplets N, a bar of tuplets of N only.
Everything else is copied as it is."""

import re
import sys
import xml.etree.ElementTree as ET

NS = "http://www.w3.org/2000/svg"
ET.register_namespace("", NS)
ET.register_namespace("xlink", "http://www.w3.org/1999/xlink")
MUSESCORE_DPI = 360.0  # MuseScore's SVG unit is a pixel at this resolution


def tag(element):
    return element.tag.split("}")[-1]


def signature(path):
    """The drawing commands of an outline, without their coordinates."""
    return "".join(re.findall(r"[A-Za-z]", path.get("d", "")))


def points(element):
    values = [float(v) for v in re.split(r"[ ,]+", element.get("points", "").strip()) if v]
    return list(zip(values[0::2], values[1::2]))


def tuplet_score(number):
    """A bar of eighths in tuplets of number (number against the next power of two below it)."""
    normal = 1
    while normal * 2 < number:
        normal *= 2
    notes = []
    for i in range(number * 2):
        start = '<tuplet type="start" bracket="no"/>' if i % number == 0 else ''
        stop = '<tuplet type="stop"/>' if i % number == number - 1 else ''
        notations = '<notations>%s%s</notations>' % (start, stop) if start or stop else ''
        notes.append('<note><pitch><step>B</step><octave>4</octave></pitch><duration>1</duration><type>eighth</type>'
                     '<time-modification><actual-notes>%d</actual-notes><normal-notes>%d</normal-notes>'
                     '</time-modification>%s</note>' % (number, normal, notations))
    return ('<?xml version="1.0" encoding="UTF-8"?>\n<score-partwise version="3.1"><part-list>'
            '<score-part id="P1"><part-name>T</part-name></score-part></part-list><part id="P1"><measure number="1">'
            '<attributes><divisions>%d</divisions><time><beats>%d</beats><beat-type>4</beat-type></time>'
            '<clef><sign>G</sign><line>2</line></clef></attributes>%s</measure></part></score-partwise>\n'
            % (number, normal, "".join(notes)))


def mark(source, digits):
    tree = ET.parse(source)
    root = tree.getroot()
    for key in ("width", "height"):  # pixels at MuseScore's resolution -> millimetres
        value = root.get(key, "")
        if value.endswith("px"):
            root.set(key, "%.4fmm" % (float(value[:-2]) / MUSESCORE_DPI * 25.4))
    children = list(root)
    for child in children:
        root.remove(child)
    stave = None
    count = 0
    for child in children:
        kind = child.get("class", "")
        name = tag(child)
        if kind == "StaffLines" and name == "polyline":
            (x1, y1), (x2, y2) = points(child)[:2]
            if stave is None or len(stave) == 5 or abs(float(stave[-1].get("x1")) - x1) > 0.5:
                stave = ET.SubElement(root, "{%s}g" % NS, {"class": "stave"})
            ET.SubElement(stave, "{%s}line" % NS, {
                "x1": repr(x1), "y1": repr(y1), "x2": repr(x2), "y2": repr(y2), "fill": "none",
                "stroke": child.get("stroke", "#000000"), "stroke-width": child.get("stroke-width", "1")})
            continue
        stave = None
        if kind == "BarLine" and name == "polyline":
            ends = points(child)
            width = float(child.get("stroke-width", "1"))
            x = ends[0][0]
            top, bottom = min(p[1] for p in ends), max(p[1] for p in ends)
            ET.SubElement(root, "{%s}rect" % NS, {
                "class": "barline", "x": repr(x - width / 2), "y": repr(top), "width": repr(width),
                "height": repr(bottom - top), "fill": child.get("stroke", "#000000")})
            continue
        if name == "path" and kind:
            count += 1
            child.set("id", "m%d" % count)
            number = digits.get(signature(child)) if kind == "Tuplet" else None
            child.set("class", "tuplet %d" % number if number else "ms" + kind.lower())
        root.append(child)
    tree.write(sys.stdout.buffer, xml_declaration=True, encoding="UTF-8")


def main():
    if len(sys.argv) == 3 and sys.argv[1] == "--tuplets":
        sys.stdout.write(tuplet_score(int(sys.argv[2])))
    elif len(sys.argv) == 3 and sys.argv[1] == "--signature":
        root = ET.parse(sys.argv[2]).getroot()
        found = {signature(e) for e in root.iter() if tag(e) == "path" and e.get("class") == "Tuplet"}
        if len(found) != 1:
            sys.exit("mssvg: %s: %d tuplet outlines, not one" % (sys.argv[2], len(found)))
        print(found.pop())
    elif len(sys.argv) == 3:
        digits = {}
        for line in open(sys.argv[2]):
            number, commands = line.split()
            digits[commands] = int(number)
        mark(sys.argv[1], digits)
    else:
        sys.exit(__doc__)


if __name__ == "__main__":
    main()
