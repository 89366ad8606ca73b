#!/usr/bin/python3
"""Writes a random but plausible score as a LilyPond source, one per seed.

Every glyph the nets learn is marked in the SVG output: its group gets an id
and a class "<kind> <numbers>" (head: duration log and staff position; stem;
flag: count; rest: duration log; dots: count; time: numerator, denominator and
1 for the C shapes; accidental: alteration in quarter tones; clef; key)."""

import random
import sys

PROLOGUE = r'''\version "2.24.0"
#(set-global-staff-size %(size)s)
\header { tagline = ##f }
\paper {
  #(set-paper-size "a4")
  print-page-number = ##f
  indent = 0
}
#(define glyph-counter 0)
#(define (glyph-number v) (if (number? v) (number->string (inexact->exact (round v))) "x"))
#(define (mark kind details)
   (lambda (grob)
     (set! glyph-counter (1+ glyph-counter))
     (list (cons 'id (format #f "g~a" glyph-counter))
           (cons 'class (string-join (cons kind (map glyph-number (details grob))) " ")))))
#(define (stem-flags grob)
   (let ((stem (ly:grob-parent grob X)))
     (list (if (ly:grob? stem) (- (ly:grob-property stem 'duration-log 2) 2) 0))))
#(define (time-details grob)
   (let* ((f (ly:grob-property grob 'time-signature #f))
          (f (if (pair? f) f (ly:grob-property grob 'fraction '(0 . 0))))
          (style (ly:grob-property grob 'style 'C))
          (c (and (not (eq? style 'numbered)) (member f '((4 . 4) (2 . 2))))))
     (list (car f) (cdr f) (if c 1 0))))
\layout {
  \context {
    \Staff
    \override StaffSymbol.output-attributes = #'((class . "stave"))
  }
  \context {
    \Score
    \override BarLine.output-attributes = #'((class . "barline"))
    \override SystemStartBar.output-attributes = #'((class . "barline"))
    \override NoteHead.output-attributes =
      #(mark "head" (lambda (g) (list (ly:grob-property g 'duration-log) (ly:grob-property g 'staff-position))))
    \override Stem.output-attributes = #(mark "stem" (lambda (g) (list (ly:grob-property g 'duration-log))))
    \override Flag.output-attributes = #(mark "flag" stem-flags)
    \override Rest.output-attributes = #(mark "rest" (lambda (g) (list (ly:grob-property g 'duration-log))))
    \override Dots.output-attributes = #(mark "dots" (lambda (g) (list (ly:grob-property g 'dot-count 1))))
    \override TimeSignature.output-attributes = #(mark "time" time-details)
    \override Accidental.output-attributes =
      #(mark "accidental" (lambda (g) (list (* 4 (ly:grob-property g 'alteration 0)))))
    \override Clef.output-attributes = #(mark "clef" (lambda (g) '()))
    \override KeySignature.output-attributes = #(mark "key" (lambda (g) '()))
  }
}
'''

NAMES = "c d e f g a b".split()
CLEFS = {"treble": 34, "bass": 22, "alto": 28}  # the middle line's diatonic step (c' = 28)
TIMES = [(2, 4), (3, 4), (4, 4), (4, 4), (6, 8), (2, 2), (3, 8), (9, 8), (12, 8), (5, 4), (3, 2), (7, 8)]


def pitch(step, alteration):
    """LilyPond absolute pitch of a diatonic step (c' = 28)."""
    name = NAMES[step % 7] + {-1: "es", 0: "", 1: "is"}[alteration]
    octave = step // 7 - 3
    return name + ("'" * octave if octave > 0 else "," * -octave)


def durations(rnd, length, allow_dots):
    """Note lengths (in 32nds) filling a bar of length 32nds, with LilyPond names."""
    table = [(32, "1"), (16, "2"), (8, "4"), (4, "8"), (2, "16"), (1, "32")]
    out = []
    left = length
    while left > 0:
        choices = [(n, s) for n, s in table if n <= left]
        weights = [1, 3, 5, 5, 3, 1][-len(choices):]
        n, s = rnd.choices(choices, weights=weights)[0]
        if allow_dots and n * 3 // 2 <= left and n >= 2 and rnd.random() < 0.2:
            n, s = n * 3 // 2, s + "."
        out.append((n, s))
        left -= n
    return out


def voice(rnd, clef, times, key_fifths):
    """times: the metre of every bar; a change is written where it differs."""
    middle = CLEFS[clef]
    items = []
    for bar, time in enumerate(times):
        if bar > 0 and time != times[bar - 1]:
            items.append(f"\\time {time[0]}/{time[1]}")
        length = 32 * time[0] // time[1]
        for n, d in durations(rnd, length, True):
            r = rnd.random()
            if r < 0.18:
                items.append("r" + d)
                continue
            count = 1 if rnd.random() < 0.8 else rnd.randint(2, 3)
            steps = sorted({middle + rnd.randint(-8, 8) for _ in range(count)})
            notes = []
            for s in steps:
                alteration = rnd.choice([-1, 0, 0, 0, 0, 0, 1])
                notes.append(pitch(s, alteration))
            text = notes[0] if len(notes) == 1 else "<" + " ".join(notes) + ">"
            text += d
            if rnd.random() < 0.08:
                text += rnd.choice(["-.", "->", "--", "\\p", "\\f", "\\mf", "(", ")", "~"])
            items.append(text)
        items.append("|")
    return " ".join(items).replace("( |", "|").replace("~ |", "|")


def score(seed):
    rnd = random.Random(seed)
    size = rnd.choice([16, 18, 18, 20, 20, 20, 22, 24])
    time = rnd.choice(TIMES)
    key = rnd.randint(-5, 5)
    key_names = {0: "c", 1: "g", 2: "d", 3: "a", 4: "e", 5: "b", -1: "f", -2: "bes", -3: "ees", -4: "aes", -5: "des"}
    bars = rnd.randint(10, 22) * 20 // size
    piano = rnd.random() < 0.4
    numeric = "\\numericTimeSignature" if rnd.random() < 0.3 else ""
    beams = "\\autoBeamOff" if rnd.random() < 0.5 else ""
    head = f"\\key {key_names[key]} \\major \\time {time[0]}/{time[1]} {numeric} {beams}"
    clefs = ["treble", "bass"] if piano else [rnd.choice(list(CLEFS))]
    staves = []
    # Metre changes now and then, so that every page shows several time signatures.
    times = [time]
    for _ in range(bars - 1):
        times.append(rnd.choice(TIMES) if rnd.random() < 0.15 else times[-1])
    for clef in clefs:
        staves.append(f"\\new Staff {{ \\clef {clef} {head} {voice(rnd, clef, times, key)} \\bar \"|.\" }}")
    music = staves[0] if len(staves) == 1 else "\\new PianoStaff << " + " ".join(staves) + " >>"
    return PROLOGUE % {"size": size} + "\\score { " + music + " \\layout { } }\n"


if __name__ == "__main__":
    sys.stdout.write(score(int(sys.argv[1])))
