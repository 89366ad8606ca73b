#!/usr/bin/python3
"""Checks that losses.py reads omreval's error list as omreval writes it and gives a bar the first cause
its signs or its first lost note show."""

import io
import os
import sys
import tempfile
import unittest
from contextlib import redirect_stdout

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import losses  # noqa: E402

# Two bars of 2/4 on one staff in a treble clef with an 8 below and seven flats: a quarter and two
# eighths, then two 6:4 sixteenth groups (every sixteenth a sixth of a quarter).
SIX = '<time-modification><actual-notes>6</actual-notes><normal-notes>4</normal-notes></time-modification>'
SCORE = ('<score-partwise><part-list><score-part id="P1"/></part-list><part id="P1">'
         '<measure number="1"><attributes><divisions>12</divisions><key><fifths>-7</fifths></key>'
         '<time><beats>2</beats><beat-type>4</beat-type></time>'
         '<clef><sign>G</sign><line>2</line><clef-octave-change>-1</clef-octave-change></clef></attributes>'
         '<note><pitch><step>E</step><alter>-1</alter><octave>4</octave></pitch><duration>12</duration><type>quarter</type></note>'
         '<note><pitch><step>F</step><alter>-1</alter><octave>4</octave></pitch><duration>6</duration><type>eighth</type></note>'
         '<note><pitch><step>G</step><alter>-1</alter><octave>4</octave></pitch><duration>6</duration><type>eighth</type></note>'
         '</measure><measure number="2">'
         + ''.join('<note><pitch><step>C</step><octave>4</octave></pitch><duration>2</duration><type>16th</type>%s'
                   '<notations>%s</notations></note>' % (SIX, '<tuplet type="start"/>' if i % 6 == 0 else
                                                          '<tuplet type="stop"/>' if i % 6 == 5 else '')
                   for i in range(12))
         + '</measure></part></score-partwise>')

Q = losses.QUARTER_TICKS


def run(output):
    with tempfile.TemporaryDirectory() as folder:
        with open(os.path.join(folder, 's.musicxml'), 'w') as f:
            f.write(SCORE)
        with open(os.path.join(folder, 'out.txt'), 'w') as f:
            f.write(output)
        sys.argv = ['losses.py', os.path.join(folder, 'out.txt'), folder]
        printed = io.StringIO()
        with redirect_stdout(printed):
            losses.main()
        return printed.getvalue()


def lost(bar, onset, pitch, value, what='note missed or read wrong', extra=''):
    return '    bar %d staff 1 voice 1 onset %d pitch %d value %d dots 0%s: %s\n' % (bar, onset, pitch, value, extra, what)


class FirstCauses(unittest.TestCase):
    def test_an_octave_clef_read_plain_takes_the_whole_bar(self):
        out = run('lilypond-clean s.musicxml (1 pages)\n'
                  + lost(1, 0, 63, 4) + lost(1, Q, 64, 5) + lost(1, 3 * Q // 2, 66, 5)
                  + '    bar 1 staff 1 clef 7 key -7 time 2/4: read as clef 1 key -7 time 2/4\n'
                  + '  notes 3/15 (20.0 %), bars paired 2/2 (100.0 %)\n')
        self.assertIn('lilypond-clean: 3 notes lost of 15', out)
        self.assertRegex(out, r'octave clef read as plain\s+3')

    def test_a_key_one_flat_short_counts_its_f_flats_and_the_rest_by_their_notes(self):
        # F flat (MIDI 64) lost to the key; the sixteenths of bar 2 lost to the 6:4 group.
        out = run('musescore-clean s.musicxml (1 pages)\n'
                  + lost(1, Q, 64, 5) + '    bar 1 staff 1 clef 7 key -7 time 2/4: read as clef 7 key -6 time 2/4\n'
                  + lost(2, Q // 6, 60, 6, extra=' tuplet') + lost(2, Q // 3, 60, 6, extra=' tuplet')
                  + '  notes 12/15 (80.0 %), bars paired 2/2 (100.0 %)\n')
        self.assertRegex(out, r'seven flats read as six\s+1\n')
        self.assertRegex(out, r'5:4 and 6:4 groups\s+2\n')

    def test_a_score_no_page_of_which_was_read_is_given_up(self):
        out = run('lilypond-degraded s.musicxml (1 pages)\n  no page was recognised\n'
                  + lost(1, 0, 63, 4) + lost(2, 0, 60, 6, extra=' tuplet')
                  + '  notes 0/15 (0.0 %), bars paired 0/2 (0.0 %)\n')
        self.assertRegex(out, r'page given up\s+2\n')

    def test_a_note_is_lost_to_its_pitch_only_where_the_wrong_pitch_stands_at_its_onset(self):
        # F flat read as G flat in its place; then the same eighths read an eighth late, a neighbour
        # of the lost F flat standing where the G flat was.
        out = run('lilypond-clean s.musicxml (1 pages)\n'
                  + lost(1, Q, 64, 5) + lost(1, Q, 66, 5, what='read, not in the score')
                  + '  notes 14/15 (93.3 %), bars paired 2/2 (100.0 %)\n'
                  + 'lilypond-degraded s.musicxml (1 pages)\n'
                  + lost(1, Q, 64, 5) + lost(1, 3 * Q // 2, 66, 5)
                  + lost(1, 3 * Q // 2, 64, 5, what='read, not in the score')
                  + lost(1, 2 * Q, 66, 5, what='read, not in the score')
                  + '  notes 13/15 (86.7 %), bars paired 2/2 (100.0 %)\n')
        clean, degraded = out.split('lilypond-degraded:')
        self.assertRegex(clean, r'accidentals\s+1\n')
        self.assertNotIn('accidentals', degraded)
        self.assertRegex(degraded, r'other\s+2\n')


if __name__ == '__main__':
    unittest.main()
