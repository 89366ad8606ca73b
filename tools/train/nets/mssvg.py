#!/usr/bin/python3
"""Marks a page of MuseScore 3's SVG output the way tools/trainpages reads
LilyPond's pages, so that MuseScore-engraved pages can be training pages.

    mssvg.py page.svg digits.tsv [times.tsv] > marked.svg
    mssvg.py --tuplets N > score.musicxml
    mssvg.py --signature page.svg
    mssvg.py --times > score.musicxml
    mssvg.py --time-signatures page.svg > times.tsv
    mssvg.py --style style.mss score.mscx

MuseScore writes every element as a path or polyline with its kind as the
class ("Note", "StaffLines", "BarLine", "Tuplet" ...), in absolute page
coordinates. The marked page has each stave's five lines as <line> elements in
a group of class "stave", each bar line as a filled rectangle of class
"barline", every tuplet number as a glyph "tuplet <number>" and every other
path as a glyph "ms<kind>" (no class of any net: other ink). A tuplet number
is known by its outline's drawing commands, which are the same at every size:
digits.tsv pairs each number with the commands of its outline, read with
--signature from a page engraved from --tuplets N, a bar of tuplets of N only.
Time signatures are known the same way: times.tsv pairs each digit (and "C",
"cut") with its outline, read with --time-signatures from a page engraved from
--times; the digits of one signature become a group "time <numerator>
<denominator> 0", a C shape "time 4 4 1" or "time 2 2 1". --style puts a
style's fonts into a score (the fonts a page is engraved in).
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


# The signatures of the --times score in the order it prints them.
TIMES = [(2, 4, None), (3, 4, None), (5, 4, None), (6, 8, None), (7, 8, None), (9, 8, None), (12, 8, None),
         (3, 2, None), (4, 4, "common"), (2, 2, "cut"), (8, 8, None)]


def times_score():
    """One bar in each signature of TIMES."""
    measures = []
    for i, (beats, beat_type, symbol) in enumerate(TIMES):
        kind = {2: "half", 4: "quarter", 8: "eighth"}[beat_type]
        head = '<divisions>2</divisions><clef><sign>G</sign><line>2</line></clef>' if i == 0 else ''
        notes = ''.join('<note><pitch><step>B</step><octave>4</octave></pitch><duration>%d</duration>'
                        '<type>%s</type></note>' % (8 // beat_type, kind) for _ in range(beats))
        measures.append('<measure number="%d"><attributes>%s<time%s><beats>%d</beats><beat-type>%d</beat-type>'
                        '</time></attributes>%s</measure>'
                        % (i + 1, head, ' symbol="%s"' % symbol if symbol else '', beats, beat_type, notes))
    return ('<?xml version="1.0" encoding="UTF-8"?>\n<score-partwise version="3.1"><part-list>'
            '<score-part id="P1"><part-name>T</part-name></score-part></part-list><part id="P1">%s</part>'
            '</score-partwise>\n' % "".join(measures))


def outline_box(path):
    """The box of an outline's points (control points included)."""
    values = [float(v) for v in re.findall(r"-?\d+(?:\.\d+)?(?:e-?\d+)?", path.get("d", ""))]
    xs, ys = values[0::2], values[1::2]
    return [min(xs), min(ys), max(xs), max(ys)] if xs and ys else None


def joins(parts, box):
    """Whether an outline is the next digit of the signature of parts: it overlaps its columns and touches its rows."""
    x0, y0 = min(b[0] for _, b in parts), min(b[1] for _, b in parts)
    x1, y1 = max(b[2] for _, b in parts), max(b[3] for _, b in parts)
    gap = (y1 - y0) / 2
    return not (box[0] > x1 + 2 or box[2] < x0 - 2 or box[1] > y1 + gap or box[3] < y0 - gap)


def time_signatures(source):
    """Each glyph of the --times page's signatures with its outline's commands."""
    root = ET.parse(source).getroot()
    groups = []
    for e in root.iter():
        box = outline_box(e) if tag(e) == "path" and e.get("class") == "TimeSig" else None
        if box is None:
            continue
        if groups and joins(groups[-1], box):
            groups[-1].append((e, box))
        else:
            groups.append([(e, box)])
    # A courtesy signature at a line's end is the one the next line starts with.
    kept = []
    for g in groups:
        if not kept or [signature(p) for p, _ in g] != [signature(p) for p, _ in kept[-1]]:
            kept.append(g)
    if len(kept) != len(TIMES):
        sys.exit("mssvg: %s: %d time signatures, not %d" % (source, len(kept), len(TIMES)))
    known = {}
    for (beats, beat_type, symbol), g in zip(TIMES, kept):
        g = sorted(g, key=lambda part: (part[1][1] > (g[0][1][1] + g[0][1][3]) / 2, part[1][0]))
        tokens = ["C" if symbol == "common" else "cut"] if symbol else list(str(beats)) + list(str(beat_type))
        if len(tokens) != len(g):
            sys.exit("mssvg: %s: %d outlines for %s" % (source, len(g), "".join(tokens)))
        for token, (glyph, _) in zip(tokens, g):
            if known.setdefault(signature(glyph), token) != token:
                sys.exit("mssvg: %s: two glyphs share one outline" % source)
    return known


def time_class(parts, times):
    """The class of one signature's outlines, None when one is not known."""
    tokens = [times.get(signature(p)) for p, _ in parts]
    if None in tokens:
        return None
    if len(parts) == 1 and tokens[0] in ("C", "cut"):
        return "time 4 4 1" if tokens[0] == "C" else "time 2 2 1"
    if "C" in tokens or "cut" in tokens:
        return None
    middle = (min(b[1] for _, b in parts) + max(b[3] for _, b in parts)) / 2
    upper = sorted((b[0], t) for (_, b), t in zip(parts, tokens) if (b[1] + b[3]) / 2 < middle)
    lower = sorted((b[0], t) for (_, b), t in zip(parts, tokens) if (b[1] + b[3]) / 2 >= middle)
    if not upper or not lower:
        return None
    return "time %s %s 0" % ("".join(t for _, t in upper), "".join(t for _, t in lower))


def mark(source, digits, times=None):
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
    # The outlines of the time signature being gathered: its group and each outline with its box.
    signature_group, parts = None, []

    def close_signature():
        nonlocal signature_group, parts
        if signature_group is not None:
            label = time_class(parts, times)
            for p, _ in parts:
                p.attrib.pop("class", None)
            signature_group.set("class", label if label else "mstimesig")
        signature_group, parts = None, []

    for child in children:
        kind = child.get("class", "")
        name = tag(child)
        if times and kind == "TimeSig" and name == "path":
            box = outline_box(child)
            if box is None:
                continue
            if parts and not joins(parts, box):
                close_signature()
            if signature_group is None:
                count += 1
                signature_group = ET.SubElement(root, "{%s}g" % NS, {"id": "m%d" % count})
            signature_group.append(child)
            parts.append((child, box))
            continue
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
    close_signature()
    tree.write(sys.stdout.buffer, xml_declaration=True, encoding="UTF-8")


def set_style_fonts(style_file, score_file):
    """Puts the style's music and text fonts into the score's own style."""
    style = open(style_file, encoding="utf-8").read()
    tags = re.findall(r"^\s*(<(musicalSymbolFont|musicalTextFont|\w+FontFace)>[^<]*</\2>)", style, re.M)
    score = open(score_file, encoding="utf-8").read()
    for _, name in tags:
        score = re.sub(r"\s*<%s>[^<]*</%s>" % (name, name), "", score)
    if "<Style>" not in score:
        sys.exit("mssvg: no style in " + score_file)
    score = score.replace("<Style>", "<Style>\n" + "\n".join(t for t, _ in tags), 1)
    open(score_file, "w", encoding="utf-8").write(score)


def main():
    if len(sys.argv) == 2 and sys.argv[1] == "--times":
        sys.stdout.write(times_score())
    elif len(sys.argv) == 3 and sys.argv[1] == "--time-signatures":
        for commands, token in time_signatures(sys.argv[2]).items():
            print(token, commands)
    elif len(sys.argv) == 4 and sys.argv[1] == "--style":
        set_style_fonts(sys.argv[2], sys.argv[3])
    elif len(sys.argv) == 3 and sys.argv[1] == "--tuplets":
        sys.stdout.write(tuplet_score(int(sys.argv[2])))
    elif len(sys.argv) == 3 and sys.argv[1] == "--signature":
        root = ET.parse(sys.argv[2]).getroot()
        found = {signature(e) for e in root.iter() if tag(e) == "path" and e.get("class") == "Tuplet"}
        if len(found) != 1:
            sys.exit("mssvg: %s: %d tuplet outlines, not one" % (sys.argv[2], len(found)))
        print(found.pop())
    elif len(sys.argv) in (3, 4) and not sys.argv[1].startswith("--"):
        digits = {}
        for line in open(sys.argv[2]):
            number, commands = line.split()
            digits[commands] = int(number)
        times = {}
        if len(sys.argv) == 4:
            for line in open(sys.argv[3]):
                token, commands = line.split()
                times[commands] = token
        mark(sys.argv[1], digits, times)
    else:
        sys.exit(__doc__)


if __name__ == "__main__":
    main()
