#!/usr/bin/python3
"""Checks that the generated scores draw the same in every engraver: chord names sit on their notes,
and no bar that changes key or time opens a staff of a score of several staves on a grace note."""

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


def measures(seed):
    root = ET.fromstring(broadscore.Score(seed).write())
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


if __name__ == '__main__':
    unittest.main()
