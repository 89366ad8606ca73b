#!/usr/bin/python3
"""Checks that the generated scores draw the same in every engraver: chord names sit on their notes,
and no bar that changes key or time opens a staff of a score of several staves on a grace note; that
the scores of --hard hold every added kind and still add up bar by bar; and that a plain seed still
writes the score the earlier evaluation sets were made from."""

import collections
import hashlib
import os
import sys
import unittest
import xml.etree.ElementTree as ET

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import broadscore  # noqa: E402


def seeds_where(test, count, first=1, last=400):
    found = [s for s in range(first, last) if test(broadscore.Score(s))][:count]
    assert len(found) == count, 'too few seeds in %d-%d' % (first, last)
    return found


def staves(score):
    return sum(len(i.staves) for i in score.instruments)


def measures(seed, hard=False):
    root = ET.fromstring(broadscore.Score(seed, hard).write())
    for part in root.iter('part'):
        yield from part.iter('measure')


class ChordNames(unittest.TestCase):
    def test_each_chord_name_stands_right_before_the_melody_note_at_its_beat(self):
        for seed in seeds_where(lambda s: s.kind == 'lead', 3):
            named = 0
            for measure in measures(seed):
                self.assertIsNone(measure.find('forward'), 'seed %d bar %s' % (seed, measure.get('number')))
                children = list(measure)
                bar = sum(int(n.findtext('duration')) for n in children
                          if n.tag == 'note' and n.findtext('voice') == '1' and n.find('chord') is None
                          and n.findtext('duration'))
                onset = 0
                for i, e in enumerate(children):
                    if e.tag == 'backup':
                        break  # the melody's first voice ends here
                    if e.tag == 'harmony':
                        named += 1
                        after = next(n for n in children[i + 1:] if n.tag == 'note' and n.find('grace') is None)
                        self.assertEqual(after.findtext('voice'), '1')
                        self.assertEqual(onset * 2 % bar, 0, 'seed %d bar %s' % (seed, measure.get('number')))
                    if e.tag == 'note' and e.find('chord') is None and e.findtext('duration'):
                        onset += int(e.findtext('duration'))
            self.assertGreater(named, 0)


class GraceNotes(unittest.TestCase):
    def test_no_bar_that_changes_key_or_time_opens_a_staff_on_a_grace_note(self):
        several = seeds_where(lambda s: staves(s) > 1 and s.f.grace, 6)
        for seed in several:
            for measure in measures(seed):
                attrs = measure.find('attributes')
                if attrs is None or (attrs.find('key') is None and attrs.find('time') is None):
                    continue
                opening = True
                for e in measure:
                    if e.tag == 'backup':
                        opening = True
                    elif e.tag == 'note':
                        self.assertFalse(opening and e.find('grace') is not None,
                                         'seed %d bar %s' % (seed, measure.get('number')))
                        opening = False

    def test_a_single_staff_may_still_open_a_bar_on_a_grace_note(self):
        single = seeds_where(lambda s: staves(s) == 1 and s.f.grace, 12)
        opens = 0
        for seed in single:
            for measure in measures(seed):
                notes = measure.findall('note')
                opens += bool(notes) and notes[0].find('grace') is not None
        self.assertGreater(opens, 0)


HARD_SEEDS = range(900001, 900049)  # the first 48 scores of the hard evaluation set


class HardScores(unittest.TestCase):
    def test_every_voice_of_every_bar_adds_up_to_the_bar(self):
        for seed in HARD_SEEDS:
            for measure in measures(seed, hard=True):
                length = collections.Counter()
                for note in measure.iter('note'):
                    if note.find('chord') is None and note.find('grace') is None:
                        length[(note.findtext('staff'), note.findtext('voice'))] += int(note.findtext('duration'))
                self.assertLessEqual(len(set(length.values())), 1, 'seed %d bar %s: %s'
                                     % (seed, measure.get('number'), dict(length)))

    def test_the_set_holds_every_added_kind_in_several_scores(self):
        def kinds(xml):
            root = ET.fromstring(xml)
            notes = list(root.iter('note'))
            found = set()
            if root.find('.//clef-octave-change') is not None:
                found.add('octave clef')
            fifths = {int(f.text) for f in root.iter('fifths')}
            found |= {'seven flats'} if -7 in fifths else set()
            found |= {'seven sharps'} if 7 in fifths else set()
            if any(len(n.findall('dot')) == 2 for n in notes):
                found.add('double dot')
            if any(len(n.findall('dot')) == 2 and n.find('rest') is not None for n in notes):
                found.add('double-dotted rest')
            actual = {n.findtext('time-modification/actual-notes') for n in notes}
            found |= {'5:4'} if '5' in actual else set()
            found |= {'6:4'} if '6' in actual else set()
            if any(n.findtext('type') == 'quarter' and n.find('time-modification') is not None for n in notes):
                found.add('quarter triplet')
            if any(n.find('rest') is not None and n.find('time-modification') is not None for n in notes):
                found.add('rest in a tuplet')
            if any(t.get('placement') for t in root.iter('tuplet')):
                found.add('number between staves')
            if any(n.find('grace') is not None and n.find('grace').get('slash') is None
                   and n.find('beam') is not None for n in notes):
                found.add('grace group')
            if any(m.get('parentheses') == 'yes' for m in root.iter('metronome')):
                found.add('metronome alone')
            if any(b.text == 'half' for b in root.iter('beat-unit')):
                found.add('metronome of a half')
            if any(t.get('symbol') == 'cut' for t in root.iter('time')):
                found.add('cut time')
            return found
        counts = collections.Counter()
        for seed in HARD_SEEDS:
            counts.update(kinds(broadscore.Score(seed, hard=True).write()))
        for kind in ['octave clef', 'seven flats', 'seven sharps', 'double dot', 'double-dotted rest', '5:4', '6:4',
                     'quarter triplet', 'rest in a tuplet', 'number between staves', 'grace group', 'metronome alone',
                     'metronome of a half', 'cut time']:
            self.assertGreaterEqual(counts[kind], 3, '%s in %d scores' % (kind, counts[kind]))


class PlainScores(unittest.TestCase):
    def test_a_plain_seed_writes_what_the_earlier_sets_were_made_from(self):
        digest = hashlib.sha256()
        for seed in (1, 2, 40, 100001, 700001, 700040):
            digest.update(broadscore.Score(seed).write().encode())
        self.assertEqual(digest.hexdigest(), PLAIN_DIGEST)


PLAIN_DIGEST = '470b86cacf6deb85f90e6594272525021c687e780ec595bc9dd1fd9c3f9b7e21'  # the plain scores as the first sets were made


if __name__ == '__main__':
    unittest.main()
