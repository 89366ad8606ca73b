#!/usr/bin/python3
"""Writes a random but plausible score as a LilyPond source, one per seed.

Every glyph the nets learn is marked in the SVG output: its group gets an id
and a class "<kind> <numbers>" (head: duration log and staff position; stem;
head: the head's duration log (2 for every filled head), staff position, MIDI
pitch (c' = 60), the note's dot count and its duration log (3 an eighth); stem; flag: count; rest: duration log; dots: count; time: numerator,
denominator and 1 for the C shapes; accidental: alteration in quarter tones;
clef: the program's clef kind (1 treble, 2 bass, 3 mezzo-soprano, 4 alto, 5
tenor, 0 other) and 1 for a change clef; key: sharps, or flats as negative).
keycancel: naturals; script: 1 staccato, 2 trill, 3 accent, 4 tenuto, 0 other;
pedal: 1 for "Ped.", 0 for the release star; tie: 1 above, -1 below; simile:
the one-bar repeat sign; finger: the digit; tuplet: its number; segno and
coda: the jump signs). Numbers a glyph lacks are written as -1; readers of
older lists find fewer. With --grace, a page of grace notes instead
(grace_score); with --jumps, a page of jump signs (jump_score)."""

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
#(define (glyph-number v) (if (number? v) (number->string (inexact->exact (round v))) "-1"))
#(define (mark kind details)
   (lambda (grob)
     (set! glyph-counter (1+ glyph-counter))
     (list (cons 'id (format #f "g~a" glyph-counter))
           (cons 'class (string-join (cons kind (map glyph-number (details grob))) " ")))))
#(define (stem-flags grob)
   (let ((stem (ly:grob-parent grob X)))
     (list (if (ly:grob? stem) (- (ly:grob-property stem 'duration-log 2) 2) 0))))
#(define (head-details grob)
   (let* ((cause (ly:grob-property grob 'cause #f))
          (p (and (ly:stream-event? cause) (ly:event-property cause 'pitch #f)))
          (d (and (ly:stream-event? cause) (ly:event-property cause 'duration #f))))
     (list (ly:grob-property grob 'duration-log)
           (ly:grob-property grob 'staff-position)
           (if (ly:pitch? p) (+ 60 (ly:pitch-semitones p)) -1)
           (if (ly:duration? d) (ly:duration-dot-count d) -1)
           (if (ly:duration? d) (ly:duration-log d) -1))))
#(define (clef-details grob)
   (let* ((glyph (ly:grob-property grob 'glyph ""))
          (name (ly:grob-property grob 'glyph-name ""))
          (pos (ly:grob-property grob 'staff-position 0))
          (kind (cond ((and (equal? glyph "clefs.G") (= pos -2)) 1)
                      ((and (equal? glyph "clefs.F") (= pos 2)) 2)
                      ((and (equal? glyph "clefs.C") (= pos -2)) 3)
                      ((and (equal? glyph "clefs.C") (= pos 0)) 4)
                      ((and (equal? glyph "clefs.C") (= pos 2)) 5)
                      (else 0))))
     (list kind (if (and (string? name) (string-suffix? "_change" name)) 1 0))))
#(define (key-details grob)
   (list (apply + (map (lambda (e) (cond ((> (cdr e) 0) 1) ((< (cdr e) 0) -1) (else 0)))
                       (ly:grob-property grob 'alteration-alist '())))))
#(define (cause-of grob)
   (let ((c (ly:grob-property grob 'cause #f))) (and (ly:stream-event? c) c)))
#(define (script-details grob)
   (let* ((s (ly:grob-property grob 'script-stencil #f))
          (name (if (and (pair? s) (pair? (cdr s))) (cadr s) "")))
     (list (cond ((member name '("staccato" "ustaccato" "dstaccato")) 1)
                 ((equal? name "trill") 2)
                 ((member name '("sforzato")) 3)
                 ((member name '("tenuto")) 4)
                 (else 0)))))
#(define (pedal-details grob)
   (let ((c (cause-of grob)))
     (list (if (and c (eqv? (ly:event-property c 'span-direction 0) STOP)) 0 1))))
#(define (event-number key)
   (lambda (grob) (let ((c (cause-of grob))) (list (if c (ly:event-property c key -1) -1)))))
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
      #(mark "head" head-details)
    \override Stem.output-attributes = #(mark "stem" (lambda (g) (list (ly:grob-property g 'duration-log))))
    \override Flag.output-attributes = #(mark "flag" stem-flags)
    \override Rest.output-attributes = #(mark "rest" (lambda (g) (list (ly:grob-property g 'duration-log))))
    \override Dots.output-attributes = #(mark "dots" (lambda (g) (list (ly:grob-property g 'dot-count 1))))
    \override TimeSignature.output-attributes = #(mark "time" time-details)
    \override Accidental.output-attributes =
      #(mark "accidental" (lambda (g) (list (* 4 (ly:grob-property g 'alteration 0)))))
    \override Clef.output-attributes = #(mark "clef" clef-details)
    \override KeySignature.output-attributes = #(mark "key" key-details)
    \override KeyCancellation.output-attributes = #(mark "keycancel" key-details)
    \override Script.output-attributes = #(mark "script" script-details)
    \override SustainPedal.output-attributes = #(mark "pedal" pedal-details)
    \override Tie.output-attributes = #(mark "tie" (lambda (g) (list (ly:grob-property g 'direction 0))))
    \override PercentRepeat.output-attributes = #(mark "simile" (lambda (g) '(1)))
    \override Fingering.output-attributes = #(mark "finger" (event-number 'digit))
    \override TupletNumber.output-attributes = #(mark "tuplet" (event-number 'denominator))
    \override SegnoMark.output-attributes = #(mark "segno" (lambda (g) '()))
    \override CodaMark.output-attributes = #(mark "coda" (lambda (g) '()))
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


def voice(rnd, clef, times, key_fifths, extra, groups):
    """times: the metre of every bar; a change is written where it differs.
    Now and then a note gets fingering, a trill or a pedal mark, is tied to a
    repeat of itself, or a quarter becomes a triplet; a bar may be repeated by
    the one-bar repeat sign. extra, a generator of its own (so that the other
    draws stay as they were), adds trills and one-bar repeats, which are rare
    otherwise. groups, another, turns a quarter now and then into five or six
    sixteenths in its time, the first of them a rest at times."""
    middle = CLEFS[clef]
    items = []
    pedal = False
    bar = 0
    while bar < len(times):
        time = times[bar]
        if bar > 0 and time != times[bar - 1]:
            items.append(f"\\time {time[0]}/{time[1]}")
        length = 32 * time[0] // time[1]
        notes_of_bar = []
        tied = None
        for n, d in durations(rnd, length, True):
            r = rnd.random()
            if r < 0.18 and tied is None:
                notes_of_bar.append("r" + d)
                continue
            if n == 8 and rnd.random() < 0.08 and tied is None:
                three = [pitch(middle + rnd.randint(-6, 6), 0) for _ in range(3)]
                notes_of_bar.append("\\tuplet 3/2 { " + three[0] + "8 " + three[1] + " " + three[2] + " }")
                continue
            if tied is not None:
                notes = tied
                tied = None
            else:
                count = 1 if rnd.random() < 0.8 else rnd.randint(2, 3)
                steps = sorted({middle + rnd.randint(-8, 8) for _ in range(count)})
                notes = [pitch(s, rnd.choice([-1, 0, 0, 0, 0, 0, 1])) for s in steps]
            text = notes[0] if len(notes) == 1 else "<" + " ".join(notes) + ">"
            text += d
            x = rnd.random()
            if x < 0.08:
                text += rnd.choice(["-.", "->", "--", "\\p", "\\f", "\\mf", "(", ")", "-.", "\\trill"])
            elif x < 0.14:
                text += "-" + str(rnd.randint(1, 5))
            elif x < 0.19:
                tied = notes
                text += "~"
            elif extra.random() < 0.06:
                text += "\\trill"
            if rnd.random() < 0.06:
                text += "\\sustainOff" if pedal else "\\sustainOn"
                pedal = not pedal
            # Drawn after the note, so that every other draw stays as it was.
            if n == 8 and tied is None and "~" not in text and "sustain" not in text and groups.random() < 0.1:
                count = groups.choice([5, 6])
                members = [pitch(middle + groups.randint(-6, 6), 0) + ("16" if i == 0 else "") for i in range(count)]
                if groups.random() < 0.25:
                    members[0] = "r16"
                text = f"\\tuplet {count}/4 {{ " + " ".join(members) + " }"
            notes_of_bar.append(text)
        if tied is not None:  # a tie across the barline is dropped
            notes_of_bar[-1] = notes_of_bar[-1].replace("~", "")
        content = " ".join(notes_of_bar).replace("( |", "|")
        if (bar + 1 < len(times) and times[bar + 1] == time and "sustain" not in content
                and (rnd.random() < 0.05 or extra.random() < 0.15)):
            items.append("\\repeat percent 2 { " + content + " } |")
            bar += 2
            continue
        items.append(content)
        items.append("|")
        bar += 1
    return " ".join(items).replace("( |", "|")


def score(seed):
    rnd = random.Random(seed)
    extra = random.Random(seed + 500009)
    groups = random.Random(seed + 700001)
    size = rnd.choice([16, 18, 18, 20, 20, 20, 22, 24])
    time = rnd.choice(TIMES)
    key = rnd.randint(-5, 5)
    key_names = {0: "c", 1: "g", 2: "d", 3: "a", 4: "e", 5: "b", -1: "f", -2: "bes", -3: "ees", -4: "aes", -5: "des"}
    bars = rnd.randint(10, 22) * 20 // size
    piano = rnd.random() < 0.4
    numeric = "\\numericTimeSignature" if rnd.random() < 0.5 else ""
    beams = "\\autoBeamOff" if rnd.random() < 0.5 else ""
    head = f"\\key {key_names[key]} \\major \\time {time[0]}/{time[1]} {numeric} {beams}"
    clefs = ["treble", "bass"] if piano else [rnd.choice(list(CLEFS))]
    staves = []
    # Metre changes now and then, so that every page shows several time signatures.
    times = [time]
    for _ in range(bars - 1):
        times.append(rnd.choice(TIMES) if rnd.random() < 0.25 else times[-1])
    for clef in clefs:
        staves.append(f"\\new Staff {{ \\clef {clef} {head} {voice(rnd, clef, times, key, extra, groups)} \\bar \"|.\" }}")
    music = staves[0] if len(staves) == 1 else "\\new PianoStaff << " + " ".join(staves) + " >>"
    return PROLOGUE % {"size": size} + "\\score { " + music + " \\layout { } }\n"


def grace_score(seed):
    """A stave of quarters, many led by a grace note (plain, slashed or long),
    with accidentals beside heads of both sizes: the positives of the
    grace-note glyph model (its heads are the small heads of the glyph list)."""
    rnd = random.Random(seed)
    size = rnd.choice([16, 18, 20, 22, 24])
    clef = rnd.choice(["treble", "bass"])
    middle = CLEFS[clef]
    bars = []
    for _ in range(rnd.randint(12, 24) * 20 // size):
        items = []
        for _ in range(4):
            note = pitch(middle + rnd.randint(-6, 6), rnd.choice([-1, 0, 0, 1])) + "4"
            kind = rnd.choice(["\\grace", "\\acciaccatura", "\\appoggiatura", None, None])
            if kind:
                lead = pitch(middle + rnd.randint(-6, 6), rnd.choice([-1, 0, 0, 0, 1])) + rnd.choice(["8", "8", "16"])
                items.append(f"{kind} {lead} {note}")
            else:
                items.append(note)
        bars.append(" ".join(items) + " |")
    music = f"\\new Staff {{ \\clef {clef} \\time 4/4 \\autoBeamOff {' '.join(bars)} \\bar \"|.\" }}"
    return PROLOGUE % {"size": size} + "\\score { " + music + " \\layout { } }\n"


def jump_score(seed):
    """A stave of plain bars, many led by a segno or a coda sign, others by a
    boxed rehearsal letter or a tempo word, with dynamics, fingering and words over
    the notes: the positives of the jump-sign glyph model and the ink its
    search meets beside them."""
    rnd = random.Random(seed)
    size = rnd.choice([14, 16, 18, 20, 20, 22, 24, 26])
    clef = rnd.choice(list(CLEFS))
    middle = CLEFS[clef]
    time = rnd.choice(TIMES[:6])
    marks = ["\\p", "\\f", "\\mf", "-1", "-3", "-5", "^\\markup { dolce }", "\\fermata", "->", "^\\markup { \"D.S. al Coda\" }"]
    bars = []
    for _ in range(rnd.randint(16, 28) * 20 // size):
        notes = []
        for _, d in durations(rnd, 32 * time[0] // time[1], True):
            if rnd.random() < 0.15:
                notes.append("r" + d)
                continue
            note = pitch(middle + rnd.randint(-9, 9), rnd.choice([-1, 0, 0, 0, 1])) + d
            if rnd.random() < 0.08:
                note += rnd.choice(marks)
            notes.append(note)
        r = rnd.random()
        lead = "\\segnoMark 1 " if r < 0.22 else "\\codaMark 1 " if r < 0.4 else "\\tempo \"Allegro\" " if r < 0.43 else ""
        if 0.43 <= r < 0.5:  # a rehearsal letter in a box
            notes[0] += "^\\markup { \\box \\bold %s }" % rnd.choice("ABCDEFGH")
        bars.append(lead + " ".join(notes) + " |")
    music = f"\\new Staff {{ \\clef {clef} \\time {time[0]}/{time[1]} {' '.join(bars)} \\bar \"|.\" }}"
    return PROLOGUE % {"size": size} + "\\score { " + music + " \\layout { } }\n"


if __name__ == "__main__":
    if sys.argv[1] == "--grace":
        sys.stdout.write(grace_score(int(sys.argv[2])))
    elif sys.argv[1] == "--jumps":
        sys.stdout.write(jump_score(int(sys.argv[2])))
    else:
        sys.stdout.write(score(int(sys.argv[1])))
