#!/usr/bin/python3
"""Sorts the notes an evaluation run lost by their first cause, as far as the score tells it.

    losses.py OMREVAL_OUTPUT MANIFEST_FOLDER [--scores]

OMREVAL_OUTPUT is what `omreval --scores MANIFEST --errors` printed; the truth files are read from
MANIFEST_FOLDER. Each staff's bar that lost notes is given one class, from its clef and key errors, or
else from the first true note or rest of the bar that was lost: what it is (a member of a 5:4 or 6:4
group, of a quarter-note triplet, of a tuplet with a rest, double-dotted ...) or what stands just
before it in its voice. Every note the bar lost counts to that class, since a first fault shifts the
onsets after it. Prints, per group, the notes lost by class, largest first; --scores adds each class's
scores. A guide to where to look, not a verdict: the pages decide."""

import collections
import re
import sys
import xml.etree.ElementTree as ET

QUARTER_TICKS = 0xA800  # the program's ticks of a quarter note
STEP_SEMITONES = {'C': 0, 'D': 2, 'E': 4, 'F': 5, 'G': 7, 'A': 9, 'B': 11}

HEADER = re.compile(r'^(\S+) (\S+) \((\d+) pages\)$')
EVENT = re.compile(r'^\s+bar (\d+) staff (\d+) voice (\d+) onset (\d+) (rest|pitch) (-?\d+) value (\d+) dots (\d+)'
                   r'(.*): (note missed or read wrong|rest missed or read wrong|read, not in the score)$')
SIGNS = re.compile(r'^\s+bar (\d+) staff (\d+) clef (\d+) key (-?\d+) time (\d+)/(\d+): '
                   r'read as clef (\d+) key (-?\d+) time (\d+)/(\d+)$')
NO_BAR = re.compile(r'^\s+bar (\d+): no bar found for it$')


class Event:
    def __init__(self, onset, voice, pitch, dots, tuplet, kind):
        self.onset, self.voice, self.pitch, self.dots, self.tuplet, self.kind = onset, voice, pitch, dots, tuplet, kind
        self.group = None  # the tuplet group: its members
        self.placed = False  # the tuplet's number placed by the file (between the staves of a grand staff)
        self.after_grace_group = False


def read_truth(path):
    """Per (bar, staff), both from 0: the events with onsets in the program's ticks, and the bar's signs."""
    root = ET.parse(path).getroot()
    bars = collections.defaultdict(list)
    signs = {}
    first_staff = 0
    for part in root.iter('part'):
        staves = 1
        divisions = 1
        m = 0
        for measure in part.iter('measure'):
            onset = 0
            graces = collections.Counter()  # unslashed grace notes waiting, by (staff, voice)
            open_group = {}
            metronome = False
            for child in measure:
                if child.tag == 'attributes':
                    divisions = int(child.findtext('divisions') or divisions)
                    staves = int(child.findtext('staves') or staves)
                elif child.tag == 'backup':
                    onset -= int(child.findtext('duration'))
                elif child.tag == 'forward':
                    onset += int(child.findtext('duration'))
                elif child.tag == 'direction' and child.find('.//metronome') is not None:
                    metronome = True
                elif child.tag == 'note':
                    staff = int(child.findtext('staff') or 1) - 1
                    voice = child.findtext('voice') or '1'
                    if child.find('grace') is not None:
                        if child.find('grace').get('slash') != 'yes':
                            graces[(staff, voice)] += 1
                        continue
                    chord = child.find('chord') is not None
                    start = onset - int(child.findtext('duration')) if chord else onset
                    pitch = None
                    if child.find('pitch') is not None:
                        p = child.find('pitch')
                        pitch = (int(p.findtext('octave')) + 1) * 12 + STEP_SEMITONES[p.findtext('step')] + \
                            int(p.findtext('alter') or 0)
                    tm = child.find('time-modification')
                    tuplet = (int(tm.findtext('actual-notes')), int(tm.findtext('normal-notes'))) if tm is not None else None
                    e = Event(start * QUARTER_TICKS // divisions, voice, pitch, len(child.findall('dot')), tuplet,
                              child.findtext('type'))
                    e.after_grace_group = graces[(staff, voice)] >= 2
                    graces[(staff, voice)] = 0
                    key = (staff, voice)
                    for t in child.iter('tuplet'):
                        if t.get('type') == 'start':
                            open_group[key] = []
                            e.placed = t.get('placement') is not None
                    if tuplet and key in open_group:
                        open_group[key].append(e)
                        e.group = open_group[key]
                        e.placed = e.placed or (e.group[0].placed if e.group else False)
                    for t in child.iter('tuplet'):
                        if t.get('type') == 'stop':
                            open_group.pop(key, None)
                    bars[(m, first_staff + staff)].append(e)
                    if not chord:
                        onset += int(child.findtext('duration'))
            if metronome:
                signs[(m, first_staff)] = 'metronome'
            m += 1
        first_staff += staves
    return bars, signs


def classify(bar_events, lost, signs_error, extra, metronome):
    """The class of one staff's bar: its sign errors, else what its first lost event is or follows."""
    if signs_error:
        true_clef, true_key, read_clef, read_key = signs_error
        if true_clef != read_clef and true_clef in (6, 7, 8, 9):
            return 'octave clef read as plain'
        if true_clef != read_clef:
            return 'clef read wrong'
        if true_key != read_key:
            return 'seven flats read as six' if true_key == -7 and read_key == -6 else 'key read wrong'
    first = min(lost, key=lambda x: x[0])
    onset, pitch = first
    voice_events = None
    e0 = None
    for e in bar_events:
        if abs(e.onset - onset) <= 8 and (e.pitch == pitch or (pitch < 0 and e.pitch is None)):
            e0 = e
            break
    if e0 is None:
        return 'other'
    voice_events = sorted((e for e in bar_events if e.voice == e0.voice), key=lambda e: e.onset)
    before = [e for e in voice_events if e.onset < e0.onset]
    prev = before[-1] if before else None
    near = [e0] + ([prev] if prev else [])
    for e in near:
        if e.tuplet and e.tuplet[0] in (5, 6):
            return '5:4 and 6:4 groups'
    for e in near:
        if e.tuplet and e.kind == 'quarter':
            return 'quarter-note triplets'
    for e in near:
        if e.tuplet and e.group and any(g.pitch is None for g in e.group):
            return 'tuplets with a rest'
    for e in near:
        if e.tuplet and e.placed:
            return 'tuplet number between staves'
    for e in near:
        if e.tuplet:
            return 'other tuplets'
    if any(e.dots == 2 for e in near):
        return 'double dots'
    if any(e.after_grace_group for e in near):
        return 'grace-note groups'
    if any(e.dots == 1 for e in near):
        return 'single dots'
    if e0.pitch is None:
        return 'rests'
    if metronome and any(p > e0.pitch + 12 for _, p in extra):
        return 'metronome note read'
    # An octave, a step or an accidental off: a note read at the lost note's own onset. A
    # neighbour read a note later (a scale shifted in time) is the bar's timing fault, not the pitch's.
    if any(abs(p - e0.pitch) == 12 and abs(t - onset) <= 8 for t, p in extra):
        return 'octave off'
    if any(abs(p - e0.pitch) in (1, 2) and abs(t - onset) <= 8 for t, p in extra):
        return 'accidentals'
    if len({e.voice for e in bar_events}) > 1:
        return 'two voices, other'
    return 'other'


def main():
    args = [a for a in sys.argv[1:] if not a.startswith('--')]
    if len(args) != 2:
        sys.stderr.write(__doc__)
        sys.exit(2)
    by_scores = '--scores' in sys.argv
    output, folder = args
    lost = collections.defaultdict(collections.Counter)
    where = collections.defaultdict(lambda: collections.defaultdict(collections.Counter))
    totals = collections.Counter()

    def close(score):
        if not score:
            return
        group, truth_path, state = score
        bars, signs = read_truth(folder + '/' + truth_path)
        totals[group] += sum(1 for events in bars.values() for e in events if e.pitch is not None)
        for key, missed in state['missed'].items():
            notes = sum(1 for _, p in missed if p >= 0)
            if not notes:
                continue
            signs_error = state['signs'].get(key)
            if (signs_error and signs_error[0] == signs_error[2] and signs_error[1] == -7 and signs_error[3] == -6
                    and not state['missed_all'] and key[0] not in state['unpaired']):
                # One flat short: the F flats are the key's; the bar's other losses have causes of their own.
                flats = [x for x in missed if x[1] >= 0 and x[1] % 12 == 4]
                missed = [x for x in missed if not (x[1] >= 0 and x[1] % 12 == 4)]
                if flats:
                    lost[group]['seven flats read as six'] += len(flats)
                    where[group]['seven flats read as six'][truth_path] += len(flats)
                notes -= len(flats)
                signs_error = None
                if not notes:
                    continue
            if state['missed_all']:
                cls = 'page given up'
            elif key[0] in state['unpaired']:
                cls = 'bar not found'
            else:
                cls = classify(bars.get(key, []), missed, signs_error, state['extra'].get(key, []),
                               signs.get((key[0], 0)) == 'metronome')
            lost[group][cls] += notes
            where[group][cls][truth_path] += notes

    score = None
    with open(output, encoding='utf-8', errors='replace') as f:
        lines = f.read().splitlines()
    for line in lines:
        h = HEADER.match(line)
        if h:
            close(score)
            score = (h.group(1), h.group(2), {'missed': collections.defaultdict(list), 'signs': {}, 'extra': {},
                                              'unpaired': set(), 'missed_all': False})
            continue
        if not score:
            continue
        state = score[2]
        if line.strip() == 'no page was recognised' or re.search(r'bars paired 0/', line):
            state['missed_all'] = True
        m = EVENT.match(line)
        if m:
            key = (int(m.group(1)) - 1, int(m.group(2)) - 1)
            pitch = -1 if m.group(5) == 'rest' else int(m.group(6))
            if m.group(10) == 'read, not in the score':
                if pitch >= 0:
                    state['extra'].setdefault(key, []).append((int(m.group(4)), pitch))
            else:
                state['missed'][key].append((int(m.group(4)), pitch))
            continue
        m = SIGNS.match(line)
        if m:
            key = (int(m.group(1)) - 1, int(m.group(2)) - 1)
            state['signs'][key] = (int(m.group(3)), int(m.group(4)), int(m.group(7)), int(m.group(8)))
            continue
        m = NO_BAR.match(line)
        if m:
            state['unpaired'].add(int(m.group(1)) - 1)
    close(score)
    for group in sorted(lost):
        n = sum(lost[group].values())
        print('%s: %d notes lost of %d' % (group, n, totals[group]))
        for cls, count in lost[group].most_common():
            print('  %-30s %5d' % (cls, count))
            if by_scores:
                print('      ' + ', '.join('%s %d' % (s.split('.')[0], c) for s, c in where[group][cls].most_common(8)))


if __name__ == '__main__':
    main()
