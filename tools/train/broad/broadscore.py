#!/usr/bin/python3
"""Writes a random but plausible score as partwise MusicXML, one per seed.

    broadscore.py SEED [--hard] > score.musicxml

The seed picks the ensemble (solo instruments in treble, alto, bass and tenor
clefs, piano, string quartet, voice and piano with lyrics, four voices on
four staves with lyrics, a lead sheet with chord names, solo and piano), the
length, the key and time and which of these the score shows: two voices on a
staff, chords, ties, slurs, tuplets, grace notes, sixteenths and
thirty-seconds, dots, courtesy accidentals, dynamics, hairpins,
articulations, fermatas, repeats and voltas, D.C./D.S./coda, a pickup bar,
key and time changes, multi-measure rests, tempo marks, a group bracket.
The same seed always writes the same file.

--hard adds the kinds printed pages hold that the plain scores lack or show
rarely, drawn from a random stream of their own: tenor lines in a treble
clef with an 8 below, keys of six and seven flats or sharps, double-dotted
notes and rests, quarter-note triplets and 5:4 and 6:4 sixteenth groups
under brackets with rests in them (the first member a rest or an unbeamed
note), tuplet numbers between the staves of a grand staff, beamed groups of
unslashed sixteenth grace notes, metronome marks with a note of another
value or in parentheses, and cut and common time signs. Without it a seed
writes what it always wrote."""

import random
import sys
from xml.sax.saxutils import escape

DIV = 480  # divisions of a quarter: sixteenths, thirty-seconds, triplets and quintuplets

STEPS = 'CDEFGAB'
SHARP_ORDER = 'FCGDAEB'
FLAT_ORDER = 'BEADGCF'
TYPES = {4 * DIV: 'whole', 2 * DIV: 'half', DIV: 'quarter', DIV // 2: 'eighth',
         DIV // 4: '16th', DIV // 8: '32nd'}
CLEFS = {'treble': ('G', 2), 'bass': ('F', 4), 'alto': ('C', 3), 'tenor': ('C', 4), 'treble8': ('G', 2)}
OCTAVE_CHANGE = {'treble8': -1}
# Diatonic index (octave * 7 + step) ranges of each clef's comfortable notes.
RANGES = {'treble': (30, 43), 'bass': (18, 31), 'alto': (24, 37), 'tenor': (26, 39), 'treble8': (23, 36)}
SYLLABLES = ['la', 'lu', 'mi', 'so', 'ri', 'ven', 'to', 'al', 'do', 'ne', 'ma', 're', 'sol', 'fa', 'ti']
DYNAMICS = ['pp', 'p', 'mp', 'mf', 'f', 'ff', 'sf']
ARTICULATIONS = ['staccato', 'accent', 'tenuto']
CHORD_KINDS = [('major', ''), ('minor', 'm'), ('dominant', '7'), ('major-seventh', 'maj7'), ('minor-seventh', 'm7')]


class Staff:
    def __init__(self, clef):
        self.clef = clef


class Instrument:
    def __init__(self, name, staves, lyrics=False, changes=None):
        self.name = name
        self.staves = staves
        self.lyrics = lyrics
        self.changes = changes  # a clef the part may change to


def ensemble(r, hard=None):
    """The ensemble; with hard (the stream of the added kinds) tenor lines read in a treble clef an octave down."""
    kind = r.choice(['solo', 'solo', 'piano', 'quartet', 'voice', 'satb', 'lead', 'duo'])
    if hard and kind in ('solo', 'voice') and hard.random() < 0.4:
        name = hard.choice(['Tenor', 'Guitar'])
        if kind == 'solo':
            return kind, [Instrument(name, [Staff('treble8')], lyrics=name == 'Tenor')]
        return kind, [Instrument(name, [Staff('treble8')], lyrics=name == 'Tenor'),
                      Instrument('Piano', [Staff('treble'), Staff('bass')])]
    solos = [('Violin', 'treble', None), ('Viola', 'alto', None), ('Violoncello', 'bass', 'tenor'),
             ('Flute', 'treble', None), ('Oboe', 'treble', None), ('Clarinet', 'treble', None),
             ('Bassoon', 'bass', 'tenor'), ('Trombone', 'bass', 'tenor')]
    if kind == 'solo':
        name, clef, change = r.choice(solos)
        return kind, [Instrument(name, [Staff(clef)], changes=change)]
    if kind == 'piano':
        return kind, [Instrument('Piano', [Staff('treble'), Staff('bass')])]
    if kind == 'quartet':
        return kind, [Instrument('Violin I', [Staff('treble')]), Instrument('Violin II', [Staff('treble')]),
                      Instrument('Viola', [Staff('alto')]), Instrument('Violoncello', [Staff('bass')], changes='tenor')]
    if kind == 'voice':
        return kind, [Instrument('Voice', [Staff('treble')], lyrics=True),
                      Instrument('Piano', [Staff('treble'), Staff('bass')])]
    if kind == 'satb':
        return kind, [Instrument('Soprano', [Staff('treble')], lyrics=True),
                      Instrument('Alto', [Staff('treble')], lyrics=True),
                      Instrument('Tenor', [Staff('treble8' if hard else 'treble')], lyrics=True),
                      Instrument('Bass', [Staff('bass')], lyrics=True)]
    if kind == 'lead':
        return kind, [Instrument('Melody', [Staff('treble')])]
    name, clef, change = r.choice(solos)
    return kind, [Instrument(name, [Staff(clef)], changes=change),
                  Instrument('Piano', [Staff('treble'), Staff('bass')])]


class Features:
    def __init__(self, r, kind):
        def pick(p):
            return r.random() < p
        self.hard = None  # the random stream of the added kinds, with --hard
        self.two_voices = pick(0.5) and kind not in ('satb',)
        self.chords = pick(0.5)
        self.ties = pick(0.6)
        self.slurs = pick(0.6)
        self.tuplets = pick(0.5)
        self.grace = pick(0.35)
        self.short = pick(0.5)  # sixteenths and thirty-seconds
        self.dots = pick(0.6)
        self.courtesy = pick(0.5)
        self.dynamics = pick(0.7)
        self.hairpins = pick(0.5)
        self.articulations = pick(0.5)
        self.fermata = pick(0.4)
        self.repeats = pick(0.4)
        self.jumps = pick(0.3)
        self.pickup = pick(0.3)
        self.key_change = pick(0.3)
        self.time_change = pick(0.3)
        self.multirest = kind == 'solo' and pick(0.5)
        self.tempo = pick(0.7)
        self.bracket = pick(0.5)
        self.chromatic = pick(0.5)

    def harden(self, h):
        """The added kinds, drawn from their own stream h so that the plain draws stay as they were."""
        self.hard = h
        self.tuplets = self.tuplets or h.random() < 0.7
        self.dots = self.dots or h.random() < 0.7
        self.short = self.short or h.random() < 0.6
        self.grace = self.grace or h.random() < 0.5
        self.tempo = self.tempo or h.random() < 0.6
        self.double_dots = h.random() < 0.6
        self.grace_groups = self.grace and h.random() < 0.7
        self.wide_tuplets = self.tuplets and h.random() < 0.8  # quarter triplets, 5:4 and 6:4 groups
        self.tuplet_rests = self.tuplets and h.random() < 0.7
        self.metronome_only = h.random() < 0.5  # "(♩ = 96)" with no tempo word
        self.time_symbol = h.random() < 0.6


def beat_patterns(f, compound):
    """Patterns of one beat: lists of (ticks, dots, tuplet) where tuplet is (actual, normal) or None."""
    q, e, s, t = DIV, DIV // 2, DIV // 4, DIV // 8
    hard = f.hard is not None
    if compound:  # a dotted quarter beat
        pats = [[(q + e, 1, None)], [(q, 0, None), (e, 0, None)], [(e, 0, None)] * 3]
        if f.dots:
            pats.append([(e + s, 1, None), (s, 0, None), (e, 0, None)])
        if f.short:
            pats.append([(s, 0, None)] * 2 + [(e, 0, None)] * 2)
            pats.append([(s, 0, None)] * 6)
        if hard and f.double_dots:
            pats.append([(e + s + t, 2, None), (t, 0, None), (e, 0, None)])
        return pats
    pats = [[(q, 0, None)], [(e, 0, None)] * 2, [(q, 0, None)]]
    if f.dots:
        pats.append([(e + s, 1, None), (s, 0, None)])
    if f.short:
        pats += [[(s, 0, None)] * 4, [(e, 0, None), (s, 0, None), (s, 0, None)],
                 [(t, 0, None)] * 4 + [(e, 0, None)]]
    if f.tuplets:
        pats += [[(DIV // 3, 0, (3, 2))] * 3, [(DIV // 5, 0, (5, 4))] * 5]
    if hard and f.double_dots:
        pats += [[(e + s + t, 2, None), (t, 0, None)]] * 2
    if hard and f.wide_tuplets:
        pats += [[(DIV // 5, 0, (5, 4))] * 5, [(DIV // 6, 0, (6, 4))] * 6,
                 [(DIV // 6, 0, (6, 4))] * 6, [(DIV // 3, 0, (3, 2))] * 3]
    return pats


def undotted(ticks, dots):
    """The written value of a note of ticks with dots: a dot adds half, a second dot a quarter."""
    return ticks * (1 << dots) // ((2 << dots) - 1)


def type_of(ticks, dots, tuplet):
    base = ticks
    if tuplet:
        base = ticks * tuplet[0] // tuplet[1]
    return TYPES[undotted(base, dots)]


def key_alter(fifths, step):
    if fifths > 0 and step in SHARP_ORDER[:fifths]:
        return 1
    if fifths < 0 and step in FLAT_ORDER[:-fifths]:
        return -1
    return 0


class Voice:
    """One voice of one staff: its rhythm and pitches, bar by bar."""

    def __init__(self, r, low, high):
        self.r = r
        self.low, self.high = low, high
        self.pos = (low + high) // 2
        self.tie_pitch = None  # a note tied over the bar line
        self.last_altered = None  # a note the last bar altered

    def step(self):
        move = self.r.choice([-2, -1, -1, 0, 1, 1, 2, 3, -3])
        self.pos = min(self.high, max(self.low, self.pos + move))
        return self.pos


def pitch_xml(d, alter):
    step = STEPS[d % 7]
    octave = d // 7
    a = '<alter>%d</alter>' % alter if alter else ''
    return '<pitch><step>%s</step>%s<octave>%d</octave></pitch>' % (step, a, octave)


def beams_for(group):
    """Beam elements of each event of a beat's group: (ticks, dots, tuplet) or None for a rest."""
    levels = []
    for e in group:
        if e is None:
            levels.append(0)
            continue
        base = undotted(e[0] * e[2][0] // e[2][1] if e[2] else e[0], e[1])
        levels.append({DIV // 2: 1, DIV // 4: 2, DIV // 8: 3}.get(base, 0))
    result = [[] for _ in group]

    def runs(lo, hi, level):
        i = lo
        while i < hi:
            if levels[i] < level:
                i += 1
                continue
            j = i
            while j + 1 < hi and levels[j + 1] >= level:
                j += 1
            yield i, j
            i = j + 1

    for i, j in runs(0, len(group), 1):
        if j == i:
            continue  # a lone note keeps its flag
        for level in (1, 2, 3):
            for a, b in runs(i, j + 1, level):
                if a == b:
                    if level > 1:
                        result[a].append((level, 'forward hook' if a == i else 'backward hook'))
                    continue
                for k in range(a, b + 1):
                    result[k].append((level, 'begin' if k == a else 'end' if k == b else 'continue'))
    return result


class Score:
    def __init__(self, seed, hard=False):
        self.seed = seed
        r = self.r = random.Random(seed)
        # The added kinds draw from a stream of their own: a plain seed writes what it always wrote.
        h = self.h = random.Random(seed * 7 + 3) if hard else None
        self.kind, self.instruments = ensemble(r, h)
        self.f = Features(r, self.kind)
        if h:
            self.f.harden(h)
        staves = self.staff_count = sum(len(i.staves) for i in self.instruments)
        self.bars = r.randint(20, 36) if staves == 1 else r.randint(10, 18) if staves <= 2 else r.randint(8, 12)
        self.fifths = r.randint(-4, 4)
        self.time = r.choice([(4, 4), (3, 4), (2, 4), (6, 8), (2, 2), (3, 8), (4, 4)])
        self.title = 'Study %d' % seed
        self.cut = self.common = False
        if h:
            # Seven flats in a third of the scores, seven sharps in a sixth, six in another sixth.
            self.fifths = {0: -7, 1: 7, 2: -7, 3: h.choice([-6, 6])}.get(seed % 6, self.fifths)
            if self.f.time_symbol and self.time in ((2, 2), (4, 4)):
                self.cut, self.common = self.time == (2, 2), self.time == (4, 4)
            elif self.f.time_symbol and h.random() < 0.5:
                self.time, self.cut = (2, 2), True
        self.plan()

    def plan(self):
        """What happens at which bar: key and time changes, repeats, jumps, rests."""
        r, f, n = self.r, self.f, self.bars
        self.key_at = {0: self.fifths}
        self.time_at = {0: self.time}
        self.clef_change = {}
        if f.key_change:
            limit = 7 if self.h else 5
            self.key_at[r.randint(n // 3, 2 * n // 3)] = max(-limit, min(limit, self.fifths + r.choice([-2, -1, 1, 2])))
        if f.time_change:
            at = r.randint(n // 3, n - 3)
            self.time_at[at] = r.choice([t for t in [(3, 4), (2, 4), (4, 4), (6, 8)] if t != self.time])
            if r.random() < 0.5:
                self.time_at[min(n - 1, at + r.randint(2, 4))] = self.time
        self.pickup = f.pickup
        self.repeat = None
        if f.repeats:
            start = r.randint(1, max(1, n // 3))
            end = min(n - 3, start + r.randint(2, 5))
            self.repeat = (start, end, r.random() < 0.6)  # with first and second endings
        self.segno = self.coda = None
        self.jump = None
        if f.jumps:
            self.jump = r.choice(['D.C. al Fine', 'D.S. al Coda', 'D.C.', 'D.S. al Fine'])
            if 'D.S.' in self.jump:
                self.segno = r.randint(1, n // 2)
            if 'Coda' in self.jump:
                self.coda = r.randint(n - 3, n - 2)
        self.rest_bars = set()
        if f.multirest:
            start = r.randint(2, n - 6)
            self.rest_bars = set(range(start, start + r.randint(3, 5)))
        for inst in self.instruments:
            if inst.changes and r.random() < 0.7:
                at = r.randint(2, n - 4)
                self.clef_change[(inst.name, at)] = inst.changes
                self.clef_change[(inst.name, min(n - 1, at + r.randint(2, 5)))] = inst.staves[0].clef

    def time_in_force(self, m):
        return self.time_at[max(k for k in self.time_at if k <= m)]

    def bar_ticks(self, time):
        return time[0] * 4 * DIV // time[1]

    def beats(self, time):
        num, den = time
        if den == 8 and num % 3 == 0:
            return [3 * DIV // 2] * (num // 3), True
        if den == 2:
            return [DIV] * (num * 2), False
        if den == 8:
            return [DIV // 2] * num, False
        return [DIV] * num, False

    def rhythm(self, time, length, simple):
        """Events (ticks, dots, tuplet, group) filling length ticks of a bar, beat by beat from its end."""
        r, f = self.r, self.f
        beats, compound = self.beats(time)
        events = []
        total = 0
        # A pickup takes the last beats of a bar.
        keep = []
        for b in reversed(beats):
            if total + b > length:
                break
            keep.insert(0, b)
            total += b
        i = 0
        group = 0
        while i < len(keep):
            b = keep[i]
            group += 1
            left = len(keep) - i
            h = f.hard
            if h and not compound and b == DIV and not simple and left >= 2 and f.wide_tuplets and h.random() < 0.2:
                events += [(2 * DIV // 3, 0, (3, 2), group)] * 3  # quarter-note triplets over two beats
                i += 2
                continue
            if h and not compound and b == DIV and left >= 2 and f.double_dots and h.random() < 0.15:
                if left >= 4 and i == 0 and h.random() < 0.4:
                    events += [(7 * DIV // 2, 2, None, group), (DIV // 2, 0, None, group)]
                    i += 4
                    continue
                events += [(7 * DIV // 4, 2, None, group), (DIV // 4, 0, None, group)]
                i += 2
                continue
            if not compound and b == DIV and simple and left >= 2 and r.random() < 0.5:
                if left >= 4 and r.random() < 0.3 and i == 0:
                    events.append((4 * DIV, 0, None, group))
                    i += 4
                    continue
                if f.dots and left >= 3 and r.random() < 0.3:
                    events.append((3 * DIV, 1, None, group))
                    i += 3
                    continue
                events.append((2 * DIV, 0, None, group))
                i += 2
                continue
            if compound and simple:
                if left >= 2 and r.random() < 0.3:
                    events.append((3 * DIV, 1, None, group))
                    i += 2
                    continue
                events.append((b, 1, None, group))
                i += 1
                continue
            if b == DIV // 2:
                events.append((b, 0, None, group))
            else:
                pats = beat_patterns(f, compound) if not simple else [[(DIV, 0, None)], [(DIV // 2, 0, None)] * 2]
                for e in r.choice(pats):
                    events.append(e + (group,))
            i += 1
        return events

    def write(self):
        out = []
        w = out.append
        w('<?xml version="1.0" encoding="UTF-8" standalone="no"?>')
        w('<!DOCTYPE score-partwise PUBLIC "-//Recordare//DTD MusicXML 3.1 Partwise//EN" '
          '"http://www.musicxml.org/dtds/partwise.dtd">')
        w('<score-partwise version="3.1">')
        w('<work><work-title>%s</work-title></work>' % escape(self.title))
        w('<identification><creator type="composer">Generated</creator></identification>')
        w('<part-list>')
        group = self.f.bracket and len(self.instruments) > 1 and self.kind in ('quartet', 'satb')
        if group:
            w('<part-group type="start" number="1"><group-symbol>bracket</group-symbol>'
              '<group-barline>yes</group-barline></part-group>')
        for n, inst in enumerate(self.instruments):
            w('<score-part id="P%d"><part-name>%s</part-name></score-part>' % (n + 1, escape(inst.name)))
        if group:
            w('<part-group type="stop" number="1"/>')
        w('</part-list>')
        # Every part's bars are made together so that dynamics and marks agree.
        parts = [[] for _ in self.instruments]
        voices = {}
        for n, inst in enumerate(self.instruments):
            for s, staff in enumerate(inst.staves):
                low, high = RANGES[staff.clef]
                two = self.f.two_voices and (self.kind in ('solo', 'piano', 'lead', 'duo') or s == 0 and inst.name == 'Piano')
                if inst.lyrics:
                    two = False
                mid = (low + high) // 2
                voices[(n, s)] = [Voice(self.r, mid - 1, high)] + ([Voice(self.r, low, mid + 1)] if two else [])
                if not two:
                    voices[(n, s)][0].low = low
        key, time = self.fifths, self.time
        self.syllable = 0
        for m in range(self.bars):
            key = self.key_at.get(m, key)
            time = self.time_at.get(m, time)
            length = self.bar_ticks(time)
            if m == 0 and self.pickup:
                beats, _ = self.beats(time)
                if len(beats) > 1:
                    length = beats[0]
            plan = self.bar_plan(m)
            for n, inst in enumerate(self.instruments):
                parts[n].append(self.measure(m, n, inst, voices, key, time, length, plan))
        for n, inst in enumerate(self.instruments):
            w('<part id="P%d">' % (n + 1))
            out.extend(parts[n])
            w('</part>')
        w('</score-partwise>')
        return '\n'.join(out) + '\n'

    def bar_plan(self, m):
        r, f = self.r, self.f
        plan = {}
        if f.dynamics and (m == 0 or r.random() < 0.15):
            plan['dynamic'] = r.choice(DYNAMICS)
        if f.hairpins and m > 0 and r.random() < 0.15 and m < self.bars - 1:
            plan['hairpin'] = r.choice(['crescendo', 'diminuendo'])
        if f.tempo and (m == 0 or (m == self.bars // 2 and r.random() < 0.4)):
            plan['tempo'] = (r.choice(['Allegro', 'Andante', 'Moderato', 'Adagio', 'Vivace']), r.choice([60, 72, 88, 96, 112, 132]))
            h = f.hard
            if h:
                # A metronome mark of the beat's own value, alone in parentheses or after the word.
                words, bpm = plan['tempo']
                num, den = self.time_in_force(m)
                if den == 8 and num % 3 == 0:
                    unit, quarters = '<beat-unit>quarter</beat-unit><beat-unit-dot/>', bpm * 3 // 2
                elif den == 2:
                    unit, quarters = '<beat-unit>half</beat-unit>', bpm * 2
                else:
                    unit, quarters = '<beat-unit>quarter</beat-unit>', bpm
                alone = f.metronome_only and h.random() < 0.7
                plan['tempo'] = ('' if alone else words, bpm)
                plan['metronome'] = (unit, bpm, quarters, alone)
        plan['fermata'] = f.fermata and (m == self.bars - 1 or r.random() < 0.05)
        return plan

    def measure(self, m, n, inst, voices, key, time, length, plan):
        r, f = self.r, self.f
        out = []
        w = out.append
        number = m if self.pickup else m + 1
        w('<measure number="%d"%s>' % (number, ' implicit="yes"' if m == 0 and self.pickup else ''))
        # Attributes: the first bar's, and changes.
        attrs = []
        if m == 0:
            attrs.append('<divisions>%d</divisions>' % DIV)
        if m in self.key_at:
            attrs.append('<key><fifths>%d</fifths></key>' % key)
        if m in self.time_at:
            symbol = ' symbol="cut"' if self.cut and time == (2, 2) else ' symbol="common"' if self.common and time == (4, 4) else ''
            attrs.append('<time%s><beats>%d</beats><beat-type>%d</beat-type></time>' % ((symbol,) + time))
        if m == 0 and len(inst.staves) > 1:
            attrs.append('<staves>%d</staves>' % len(inst.staves))
        for s, staff in enumerate(inst.staves):
            clef = None
            if m == 0:
                clef = staff.clef
            elif s == 0 and (inst.name, m) in self.clef_change:
                clef = self.clef_change[(inst.name, m)]
            if clef:
                sign, line = CLEFS[clef]
                num = ' number="%d"' % (s + 1) if len(inst.staves) > 1 else ''
                octave = '<clef-octave-change>%d</clef-octave-change>' % OCTAVE_CHANGE[clef] if clef in OCTAVE_CHANGE else ''
                attrs.append('<clef%s><sign>%s</sign><line>%d</line>%s</clef>' % (num, sign, line, octave))
        if m in self.rest_bars and min(self.rest_bars) == m:
            attrs.append('<measure-style><multiple-rest>%d</multiple-rest></measure-style>' % len(self.rest_bars))
        if attrs:
            w('<attributes>%s</attributes>' % ''.join(attrs))
        # Repeats and endings at the left.
        rep = self.repeat
        if rep and m == rep[0]:
            w('<barline location="left"><bar-style>heavy-light</bar-style><repeat direction="forward"/></barline>')
        if rep and rep[2] and m == rep[1]:
            w('<barline location="left"><ending number="1" type="start"/></barline>')
        if rep and rep[2] and m == rep[1] + 1:
            w('<barline location="left"><ending number="2" type="start"/></barline>')
        top = n == 0
        if top:
            if 'tempo' in plan and 'metronome' in plan:
                words, bpm = plan['tempo']
                unit, per, quarters, parentheses = plan['metronome']
                text = '' if not words else ('<direction-type><words font-weight="bold">%s</words></direction-type>'
                                             % words)
                w('<direction placement="above">%s<direction-type><metronome%s>%s<per-minute>%d</per-minute>'
                  '</metronome></direction-type><sound tempo="%d"/></direction>'
                  % (text, ' parentheses="yes"' if parentheses else '', unit, per, quarters))
            elif 'tempo' in plan:
                words, bpm = plan['tempo']
                w('<direction placement="above"><direction-type><words font-weight="bold">%s</words></direction-type>'
                  '<direction-type><metronome><beat-unit>quarter</beat-unit><per-minute>%d</per-minute></metronome>'
                  '</direction-type><sound tempo="%d"/></direction>' % (words, bpm, bpm))
            if self.segno == m:
                w('<direction placement="above"><direction-type><segno/></direction-type><sound segno="s"/></direction>')
            if self.coda == m:
                w('<direction placement="above"><direction-type><coda/></direction-type><sound coda="c"/></direction>')
        if 'dynamic' in plan and not inst.lyrics or ('dynamic' in plan and n == 0):
            w('<direction placement="below"><direction-type><dynamics><%s/></dynamics></direction-type>'
              '<staff>1</staff></direction>' % plan['dynamic'])
        if 'hairpin' in plan:
            w('<direction placement="below"><direction-type><wedge type="%s"/></direction-type><staff>1</staff></direction>'
              % plan['hairpin'])
        # Chord names of a lead sheet, by onset: each goes right before the melody's note there.
        harmonies = {}
        if self.kind == 'lead':
            for beat in range(0, length, self.bar_ticks(time) // 2 if time[0] % 2 == 0 else length):
                root = r.choice('CDEFGAB')
                kind, _ = r.choice(CHORD_KINDS)
                harmonies[beat] = '<harmony><root><root-step>%s</root-step></root><kind>%s</kind></harmony>' % (root, kind)
        for s, staff in enumerate(inst.staves):
            vs = voices[(n, s)]
            for v, voice in enumerate(vs):
                if v and m in self.rest_bars:
                    continue  # a bar of a multi-measure rest holds one rest
                if s or v:
                    w('<backup><duration>%d</duration></backup>' % length)
                number_v = s * 4 + v + 1
                self.voice_bar(out, m, inst, s, v, len(vs), voice, number_v, key, time, length, plan,
                               harmonies if s == 0 and v == 0 else {})
        if 'hairpin' in plan:
            w('<direction placement="below"><direction-type><wedge type="stop"/></direction-type><staff>1</staff></direction>')
        if top and self.jump and m == self.bars - 1 - (1 if self.coda else 0):
            w('<direction placement="above"><direction-type><words>%s</words></direction-type>%s</direction>'
              % (self.jump, '<sound dacapo="yes"/>' if 'D.C.' in self.jump else '<sound dalsegno="s"/>'))
        if top and self.jump and 'Fine' in self.jump and m == self.bars // 2:
            w('<direction placement="below"><direction-type><words>Fine</words></direction-type><sound fine="yes"/></direction>')
        if rep and m == rep[1]:
            w('<barline location="right"><bar-style>light-heavy</bar-style>%s<repeat direction="backward"/></barline>'
              % ('<ending number="1" type="stop"/>' if rep[2] else ''))
        elif rep and rep[2] and m == rep[1] + 1:
            w('<barline location="right"><ending number="2" type="discontinue"/></barline>')
        elif m == self.bars - 1:
            w('<barline location="right"><bar-style>light-heavy</bar-style></barline>')
        w('</measure>')
        return '\n'.join(out)

    def voice_bar(self, out, m, inst, s, v, nvoices, voice, number_v, key, time, length, plan, harmonies):
        """Writes one voice's bar; harmonies maps onsets to the chord names written before the note there
        (a chord name whose onset falls inside a held note is left out)."""
        r, f = self.r, self.f
        w = out.append
        staff_tag = '<staff>%d</staff>' % (s + 1) if len(inst.staves) > 1 else ''
        stem = '' if nvoices == 1 else '<stem>%s</stem>' % ('up' if v == 0 else 'down')
        # LilyPond times a key or time change before a grace note at the grace, apart from the other
        # staves' change, and draws it twice; such a bar opens on a plain note.
        grace_first = self.staff_count == 1 or (m not in self.key_at and m not in self.time_at)
        if m in self.rest_bars or (inst.lyrics and s == 0 and r.random() < 0.08 and 0 < m < self.bars - 1):
            if 0 in harmonies:
                w(harmonies[0])
            w('<note><rest measure="yes"/><duration>%d</duration><voice>%d</voice>%s</note>'
              % (length, number_v, staff_tag))
            voice.tie_pitch = None
            return
        events = self.rhythm(time, length, simple=v == 1 or inst.lyrics)
        # Rests first: beams break at them and ties never end on one.
        rests = []
        for i, (ticks, dots, tuplet, g) in enumerate(events):
            first = i == 0 or events[i - 1][3] != g
            rests.append(r.random() < 0.1 and not (i == 0 and voice.tie_pitch is not None)
                         and not (tuplet and not first))
        h = f.hard
        if h:
            # Double-dotted rests, and tuplets that open on a rest or on a note the rest after it unbeams.
            for i, (ticks, dots, tuplet, g) in enumerate(events):
                if dots == 2 and h.random() < 0.3 and not (i == 0 and voice.tie_pitch is not None):
                    rests[i] = True
            for i, (ticks, dots, tuplet, g) in enumerate(events):
                first = i == 0 or events[i - 1][3] != g
                if tuplet and first and f.tuplet_rests and h.random() < 0.5:
                    at = i + h.choice([0, 1, 1])
                    if not (at == 0 and voice.tie_pitch is not None):
                        rests[at] = True
        groups = {}
        for i, e in enumerate(events):
            groups.setdefault(e[3], []).append(i)
        beams = {}
        for members in groups.values():
            for i, b in zip(members, beams_for([None if rests[i] else events[i][:3] for i in members])):
                beams[i] = b
        altered = {}  # notes altered in this bar by an accidental: diatonic index -> alteration
        last = len(events) - 1
        onset = 0
        for i, (ticks, dots, tuplet, g) in enumerate(events):
            if onset in harmonies:
                w(harmonies[onset])
            onset += ticks
            first_in_group = groups[g][0] == i
            last_in_group = groups[g][-1] == i
            rest = rests[i]
            kind = type_of(ticks, dots, tuplet)
            notations = []
            if tuplet and first_in_group:
                members = groups[g]
                bracket = tuplet[0] == 5
                placement = ''
                if f.hard:
                    bracket = tuplet[0] != 3 or ticks == 2 * DIV // 3 or any(rests[k] for k in members)
                    # On a grand staff the numbers face the other staff: they print between the two.
                    if len(inst.staves) == 2 and (s == 1 or nvoices == 1):
                        placement = ' placement="%s"' % ('below' if s == 0 else 'above')
                notations.append('<tuplet type="start" bracket="%s"%s/>' % ('yes' if bracket else 'no', placement))
            if tuplet and last_in_group:
                notations.append('<tuplet type="stop"/>')
            tm = ('<time-modification><actual-notes>%d</actual-notes><normal-notes>%d</normal-notes>'
                  '</time-modification>' % tuplet) if tuplet else ''
            dot_xml = '<dot/>' * dots
            if rest:
                note_notations = '<notations>%s</notations>' % ''.join(notations) if notations else ''
                w('<note><rest/><duration>%d</duration><voice>%d</voice><type>%s</type>%s%s%s%s</note>'
                  % (ticks, number_v, kind, dot_xml, tm, staff_tag, note_notations))
                continue
            if f.grace and v == 0 and not tuplet and voice.tie_pitch is None and r.random() < 0.06 \
                    and (i or grace_first):
                d = min(voice.high, voice.pos + 1)
                if f.hard and f.grace_groups and f.hard.random() < 0.7:
                    # Two or three unslashed sixteenths beamed together, rising to the note.
                    count = f.hard.choice([2, 3])
                    for k in range(count):
                        e = min(voice.high, d + k)
                        beam = 'begin' if k == 0 else 'end' if k == count - 1 else 'continue'
                        w('<note><grace/>%s<voice>%d</voice><type>16th</type>%s%s'
                          '<beam number="1">%s</beam><beam number="2">%s</beam></note>'
                          % (pitch_xml(e, altered.get(e, key_alter(key, STEPS[e % 7]))), number_v, stem, staff_tag,
                             beam, beam))
                else:
                    w('<note><grace slash="yes"/>%s<voice>%d</voice><type>eighth</type>%s%s</note>'
                      % (pitch_xml(d, altered.get(d, key_alter(key, STEPS[d % 7]))), number_v, stem, staff_tag))
            accidental = ''
            tied_in = voice.tie_pitch is not None
            if tied_in:
                d, alter = voice.tie_pitch
                voice.pos = d
            elif f.courtesy and i == 0 and voice.last_altered is not None:
                # The note an accidental of the last bar altered, back in the key, with a reminder.
                d = voice.pos = voice.last_altered
                alter = key_alter(key, STEPS[d % 7])
                accidental = '<accidental cautionary="yes" parentheses="yes">%s</accidental>' % (
                    {0: 'natural', 1: 'sharp', -1: 'flat'}[alter])
            else:
                d = voice.step()
                alter = altered.get(d, key_alter(key, STEPS[d % 7]))
                if f.chromatic and d not in altered and r.random() < 0.08:
                    alter = max(-1, min(1, alter + r.choice([-1, 1])))
                    altered[d] = alter
            chord = []
            if f.chords and v == 0 and not inst.lyrics and not tied_in and r.random() < 0.25:
                for below in r.sample([2, 4, 5], r.choice([1, 1, 2])):
                    e = d - below
                    chord.append(pitch_xml(e, altered.get(e, key_alter(key, STEPS[e % 7]))))
            # A tie goes to the next note of the bar, or over the bar line from its last note.
            tie_out = (f.ties and not tuplet and r.random() < 0.12 and
                       (i == last or not rests[i + 1]) and not (i == last and m == self.bars - 1))
            tie = ''
            if tied_in:
                tie += '<tie type="stop"/>'
                notations.append('<tied type="stop"/>')
            if tie_out:
                tie += '<tie type="start"/>'
                notations.append('<tied type="start"/>')
            voice.tie_pitch = (d, alter) if tie_out else None
            if f.slurs and len(groups[g]) > 1 and not tuplet:
                if first_in_group:
                    notations.append('<slur type="start" number="1"/>')
                elif last_in_group:
                    notations.append('<slur type="stop" number="1"/>')
            if f.articulations and r.random() < 0.1:
                notations.append('<articulations><%s/></articulations>' % r.choice(ARTICULATIONS))
            if plan.get('fermata') and i == last and v == 0:
                notations.append('<fermata type="upright"/>')
            lyric = ''
            if inst.lyrics and not tied_in:
                text = SYLLABLES[self.syllable % len(SYLLABLES)]
                self.syllable += r.randint(1, 3)
                lyric = '<lyric number="1"><syllabic>single</syllabic><text>%s</text></lyric>' % text
            beam_xml = ''.join('<beam number="%d">%s</beam>' % b for b in beams[i])
            note_notations = '<notations>%s</notations>' % ''.join(notations) if notations else ''
            w('<note>%s<duration>%d</duration>%s<voice>%d</voice><type>%s</type>%s%s%s%s%s%s%s%s</note>'
              % (pitch_xml(d, alter), ticks, tie, number_v, kind, dot_xml, accidental, tm, stem, staff_tag,
                 beam_xml, note_notations, lyric))
            for c in chord:
                w('<note><chord/>%s<duration>%d</duration><voice>%d</voice><type>%s</type>%s%s%s%s</note>'
                  % (c, ticks, number_v, kind, dot_xml, tm, stem, staff_tag))
        voice.last_altered = next((d for d, a in altered.items() if a != key_alter(key, STEPS[d % 7])), None)


def main():
    args = [a for a in sys.argv[1:] if a != '--hard']
    if len(args) != 1 or not args[0].isdigit():
        sys.stderr.write('usage: broadscore.py SEED [--hard]\n')
        sys.exit(2)
    sys.stdout.write(Score(int(args[0]), hard='--hard' in sys.argv[1:]).write())


if __name__ == '__main__':
    main()
