#pragma once
// The per-worker page recogniser, as far as page analysis goes: the page
// values, the run tables, the stave table, the barline tables and the work
// storage of the stages. Reads: one bilevel page and the options snapshot.
// Emits: the stave table, the barline tables and the page report.

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "recognition/page/BarlineTable.h"
#include "recognition/page/PageBitmap.h"
#include "recognition/page/RecognitionFactories.h"
#include "recognition/page/StaveTable.h"

struct BITMAPINFOHEADER;
struct ImageRecord;

// The recognition options (settings 513 to 547), taken once at the start
// of a run; workers read this copy, never the settings.
struct RecognitionOptions {
    int32_t fretboardStrings = 6;      // 513
    bool text = true;                  // 515
    bool lyricsOutsideSystems = false; // 516
    bool tuplets = true;               // 517
    bool hymnalFonts = false;          // 520
    bool pedals = true;                // 522
    bool bowings = false;              // 523
    int32_t partLinking = 0;           // 524
    int32_t joinOffsetVoices = 1;      // 525
    int32_t lyricsLanguage = 0;        // 526
    bool ossias = false;               // 529
    bool layoutStaveFinder = false;    // 531
    bool tripletsOnly = true;          // 533
    bool suppressLyrics = false;       // 534
    bool suppressChordSymbols = false; // 535
    bool chordNamesOnly = false;       // 532: chord symbols without fret diagrams
    bool fourLinePercussion = false;   // 547
};

// Messages of the stages, kept with the page's result and shown later by
// the run; nothing is shown from the analysing thread.
struct PageReportEntry {
    std::string text;
    std::string caption;
};

struct PageReport {
    std::vector<PageReportEntry> entries;
    void Add(std::string text, std::string caption = {}) { entries.push_back({std::move(text), std::move(caption)}); }
    bool Contains(const std::string& text) const;
    int Count(const std::string& text) const;
    void Clear() { entries.clear(); }
};

class CPageLocalizer;
class IStaveFinder;
class CPageScoreBuilder;
namespace tessel {
class Tessel;
}
class CRecogThread;
class CTextRecognizer;
class IProgressJob;
struct RecogPageInfo;

class CPageRecognizer {
public:
    CPageRecognizer();
    ~CPageRecognizer();
    CPageRecognizer(const CPageRecognizer&) = delete;
    CPageRecognizer& operator=(const CPageRecognizer&) = delete;

    // Page values and the image description from a bilevel image's header.
    void SetPageValues(const BITMAPINFOHEADER& header);
    // Page values from a resolution in dots per inch (0: 300).
    void SetResolution(int dpi);

    // The whole page: page values, run tables, staves, barlines, the ossia
    // pass and the sign driver into the owner's page score builder; 1 when
    // recognised, 0 when the page failed (info.skew then tells whether a
    // rotated retry is wanted). Defined with the run.
    int RecognizePage(RecogPageInfo& info, IProgressJob* row);
    // The sign driver's stages; 1 when every stage ran.
    int16_t RecognizeSigns(RecogPageInfo& info, IProgressJob* row);
    // The ossia pass of option 529.
    void RecognizeOssias(RecogPageInfo& info, IProgressJob* row);
    // Inserts a stave record at index; the records and both barline tables
    // from there on move down one. False when the table is full.
    bool InsertStaveRecord(int index, const struct CStaveRecord& record);

    // The run-length stage and the chosen stave finder; 1 when the finder
    // ran (the stave table may still be empty), 0 when the page failed.
    // bits: bottom-up rows, a set bit is ink.
    int BuildPageRuns(const uint8_t* bits, size_t size);
    // The stave finder option 531 names: "layout" when on, else "classic".
    const IStaveFinder& StaveFinder() const;

    int FindStavesClassic();
    // Staves the classic finder's probe of the page's middle cannot meet (a
    // last system of a bar or two, a page of short staves): found by a probe
    // just inside the found staves' left ends (a fifth of the way across on a
    // page without staves), away from the staves of the table, and added to
    // it in page order. Answers the number added.
    int AddStavesLeftOfMiddle();
    // The staves into the table in page order; its systems measured again,
    // its skew kept.
    void InsertStaves(const std::vector<CStaveRecord>& added);
    // Classic finder: each stave's ends carried on while its lines go on in
    // dots past them (the tracer loses lines left in dots); the systems are
    // measured again, the skew kept.
    void RunStavesOnInDots();
    // Classic finder: staves whose lines a scan left in dots or lost, found
    // after a stave of the page as their model (its spacing, ends and slant):
    // the strokes over the model's lines (barlines, the clef) span five lines
    // a spacing apart there, and two of those lines at least hold dots.
    // Answers the number added.
    int AddStavesAfterModels();
    // Classic finder, a page turned back, beside staves whose lines are
    // broken: staves whose lines a light scan left in single dots, found on
    // the rows those dots fill (five rows a spacing apart, each with twice the
    // dots of the rows between them) along the stretch where three of their
    // lines hold dots, half as long as the longest stave at least; a stave
    // traced there in a piece under half as long, or shorter and off the
    // usual spacing, gives way. Kept where every stave left keeps its
    // barlines. Answers the number added.
    int AddStavesOnDotRows();
    // Classic finder: a stave traced off its lines (beams, heads and ledger
    // rows taken for worn lines) placed after a stave of its system as its
    // model, where the model's strokes (barlines) start and stop a quarter
    // spacing or more from its traced outer lines and agree on the place.
    // Kept where no stave loses a barline, and the page gains some or each
    // stave moved holds more lines in dots there. Answers the number moved.
    int MoveStavesOntoModelStrokes();
    // After staves are added (`from`: each stave's index before, -1 for one
    // added): the links found before kept, a stave in no system joined to the
    // system beside it where the joining line runs on in dots.
    void KeepSystemLinks(const CStaveTable& before, const std::vector<int>& from);
    int RunLayoutStaveFinder();
    int GetSystems();
    void MarkStavePairs();
    int MeasureSkew();
    // True when the stave table holds a stave long enough to measure its drop.
    bool HasMeasurableStave() const;
    // When the finder left no measurable stave, or on a page the run turned
    // (the turn leaves steps and holes in thin lines), it runs again on the
    // page's rows thickened (ThickenedRows): lines one pixel thin whose rows
    // break up (a slant, a ragged edge, short gaps) are followed as lines.
    // The stave table keeps the staves found that way when one is measurable
    // and, where the first pass had measurable staves, when they are no fewer
    // and a tenth longer in all. Without measurable staves at first, gaps of
    // three widths close in turn, narrowest first, and (classic finder) a
    // wider closing's staves replace a narrower one's when more of them are
    // of the usual spacing, or as many in fewer pieces; where none finds a
    // measurable stave, the dots of lines joined along their rows
    // (DottedLineJoin) are searched last. The run tables are those of the
    // page as it is. bits: as BuildPageRuns reads them. Answers
    // BuildPageRuns' result.
    int FindStavesOnThickenedLines(const std::vector<uint8_t>& bits, int built, bool turned);
    // Of every column along the lines of the staves found, the share in
    // thousandths where the line has ink within a pixel of where it runs;
    // 1000 without staves.
    int StaveLineCover() const;
    // After the stave search of a page (FindStavesOnThickenedLines, result
    // `built`), the page's short gaps close (ClosedGaps) and the search runs
    // again. Where the lines of the staves found are inked along less than
    // kBrokenLineCover of their length (a light scan broke them), or no
    // stave was found, no fewer staves keep the mended page; beside
    // well-inked staves, more staves of the usual spacing (StaveRows). When
    // kept, every later stage reads the mended page, which bits becomes, and
    // the answer is true; built: the result of the search the stave table
    // holds.
    bool MendBrokenLines(std::vector<uint8_t>& bits, int& built, bool turned);
    // A page on which no search found a measurable stave is searched once
    // more with the gaps of its rows closed, a quarter and half a spacing
    // wide: thin lines a light threshold broke into dashes. The wider
    // closing is tried only where the narrower one finds no measurable
    // stave. The table then holds the staves found; the run tables are those
    // of the page as it is, built their result. True when staves were found.
    bool FindStavesOnClosedPage(const std::vector<uint8_t>& bits, int& built, bool turned);
    // How the dots of a page's thin lines join (LineRowsJoined): gaps of up
    // to half an inch along rows with three ink pixels or more within a
    // sixth of an inch either way, twice the ink of the rows two thickness
    // units off.
    struct LineRowJoin DottedLineJoin() const;
    // The page's rows with the dots of thin lines joined (DottedLineJoin),
    // then thickened as the stave search reads them.
    std::vector<uint8_t> JoinedDotRows(const std::vector<uint8_t>& bits) const;
    // Staves whose faint lines a light threshold left in dots, where those
    // found on the page hold no barline (beams and rows of heads the wider
    // searches joined into lines): searched once more on the joined rows
    // alone (JoinedDotRows). The table keeps them when one is measurable,
    // else stays as it was, with its barlines; the run tables are those of
    // the page as it is.
    // True when the joined rows' staves were kept.
    bool FindStavesOnJoinedDots(const std::vector<uint8_t>& bits);
    // A stave of `plain` (the page as it is), of the usual spacing, evenly
    // spaced and long enough to measure, replaces the one stave of the
    // table within a spacing of its lines where that runs less than half as
    // far, its top line half a spacing off or more: a mended page joins beams
    // and ledger rows into lines beside worn ones.
    void KeepLongerStaves(const CStaveTable& plain);
    // Beside the staves found, the search runs again on the rows thickened
    // across wider gaps (a quarter and half a spacing), then on the dots of
    // lines joined along their rows (DottedLineJoin): lines a light
    // threshold left in dots. Where the lines found are inked along less
    // than kBrokenLineCover of their length and that finds more staves,
    // longer in all (on the joined rows, also overlapping every stave found
    // so far), its table replaces the first, and the first's staves it
    // lost (StavesApart) stay beside its own; else its measurable staves of
    // the usual size, a spacing clear of the staves of the table (beside
    // well-inked staves also evenly spaced), join it; a stave alone in its
    // system that a closing finds further right runs on to that end
    // (KeepFurtherEnds), no further than a stave of the table runs. The run
    // tables are those of the page as it is. Answers as BuildPageRuns.
    int FindStavesAcrossWideGaps(const std::vector<uint8_t>& bits, int built);
    // The staves of `from` a spacing clear of every band (and of each other),
    // of the usual spacing and long enough to measure, evenly spaced where
    // `even`; their bands are added to `bands`.
    std::vector<CStaveRecord> StavesApart(const CStaveTable& from, std::vector<std::pair<int, int>>& bands, int usual,
                                          bool even) const;
    // The lines of a stave are evenly spaced: where a cut's outer lines of
    // five stand four spacings apart (within a quarter), an inner line more
    // than a quarter of a spacing off its even place between them was taken
    // from a beam or a head beside its worn ink, and goes to that place. Run
    // on the table as found: the stave tests read uneven lines as no stave.
    void KeepInnerLinesEven();
    // A line's place at a cut is on its ink: where the rows of a line's ink,
    // in the eight spacings about the cut whose spaces beside it are clear,
    // lie wholly above or below the place traced (a trace standing on a
    // stray dot, or carried level across a turned page's worn lines), the
    // line goes onto their middle. The five lines' ink together moves the cut
    // first (lines too sparse to place alone), then each line's own, each
    // within a third of a spacing; a cut left unevenly spaced stays as it was.
    void PlaceCutsOnLineInk();
    // The table as it stood before FindStavesAcrossWideGaps replaced it or
    // added staves, back in place (their lines sit less exactly and may
    // join staves into systems whose barlines none of them then holds).
    // Answers false, the table kept, when the search changed nothing.
    bool DropStavesAcrossWideGaps();
    // After GetBarlines: a line of text traced as a stave (a title's letters,
    // their tops and feet in rows a spacing apart) is alone in its system,
    // holds no barline, runs under a quarter of the page's longest stave, and
    // its lines hold under one and a half times as much ink a row as the rows
    // halfway between them (a stave's lines, however worn, hold more). Such
    // staves leave the table when another stave holds a barline. Answers how
    // many left.
    int DropStavesLinedLikeText();
    // After GetBarlines: a stave of five lines that holds no more than one
    // barline of its own may have taken a row of ledger lines for an outer
    // line (or two) and lost the worn lines at the other side. Its lines move
    // one line down or up, or two where neither holds two barlines, to the
    // placement where the barlines of its own that its table keeps, which
    // end on the true outer lines, are two or more and more than at every
    // other placement. unsearched: the table as GetBarlines first met it
    // (the search marks the records). True when a stave moved: the table is
    // then the unsearched one with the moves, its barlines to be sought
    // again; else table and barlines stay exactly as the search left them.
    // A stave whose barlines, two or more and most of its own, run on a
    // spacing (or two) past an outer line no link crosses and stop there, or
    // start a spacing inside it (a system's barlines are taken at every
    // placement) moves a line (or two) that way where its moved lines keep as many barlines and
    // none of them runs on or falls short. A stave so moved that still lies a
    // line off its barlines (traced on a third ledger row) moves once more.
    bool MoveStavesOntoBarlines(const CStaveTable& unsearched);
    // The way stave k's barlines run on a spacing past an outer line that no
    // link crosses and stop there: 1 down, -1 up, 0 neither or both ways;
    // 2 and -2 where they run on two spacings.
    int BarlinesRunOn(int k) const;
    // The way stave k's barlines (but the line at its start) start a spacing
    // inside an outer line that no link crosses, two or more and most of
    // them, none poking out past that line: 1 down where they start under
    // the top line, -1 up. With orPokeOut, else the way more of them poke
    // out past an outer line (1 past the bottom one); 0 for neither.
    int BarlinesFallShort(int k, bool orPokeOut) const;
    // When the finders left no measurable stave, or measurable staves that
    // are level on the whole although they drop, the skew of the staff lines
    // in narrow strips of the page's middle band, read on the thickened rows
    // (beside staves found, only a turn of half a degree or more, the way the
    // staves drop); the table's skew otherwise. bits: as BuildPageRuns reads them.
    int SkewFromStrips(const std::vector<uint8_t>& bits);
    // The table's skew for a measured slope (0 beside measurable staves the
    // slope does not follow).
    int SkewOfSlope(double slope, bool measurable, int64_t drops) const;
    // Barlines of every stave into the barline tables; 1 on success.
    int GetBarlines();
    // Barlines the last GetBarlines found on the stave itself (its own
    // search's, or the system pass's), before the system's alignment gave it
    // those of its other staves.
    int OwnBarlines(int stave) const { return m_ownBarlines[size_t(stave)]; }

    // Stave cut of the table's current stave at cut.x.
    int GetStaveCutAtX(CStaveCut& cut) const;
    bool ClipRectToPage(IntRect& out, const IntRect& in) const;
    bool InflateRectInPage(IntRect& rect, int dx, int dy) const;

    // Wavy vertical lines (arpeggio pieces) against barlines.
    // failedStep, when given, receives the step that refused the box (0: none).
    bool IsWavyLine(IntRect& box, std::vector<int16_t>& buffer, int largestHeight, int unit,
                    int* failedStep = nullptr) const;
    bool IsWavyLineBox(int16_t x0, int16_t y0, int16_t x1, int16_t y1) const;
    void FindRowRunInside(int& left, int& right, int y) const;
    // Width profile cleaning: -1 marks a gap; limit 0 means none.
    static void CleanWidthProfile(int16_t* values, int count, int limit, bool prune);

    // Sign searches (clefs, key signatures, accidental shapes). Profiles of
    // windows partly or wholly outside the page read the outside as empty.
    struct SignProfile {
        int min = 0;
        int max = 0;
        int mean = 0;
        int count = 0;
        const int16_t* values = nullptr;
        int operator[](int i) const { return i >= 0 && i < count ? values[i] : 0; }
    };
    // slot: one of kSignWorkSlots scratch buffers the profile is kept in.
    SignProfile SignColumnProfile(int slot, int left, int top, int right, int bottom) const;
    SignProfile SignRowProfile(int slot, int left, int top, int right, int bottom) const;
    // Column profiles of [left, right) over n row ranges [tops[k], bottoms[k])
    // into slots[k], as SignColumnProfile makes each, read in one walk per column.
    void SignColumnProfiles(int left, int right, int n, const int* slots, const int* tops, const int* bottoms,
                            SignProfile* out) const;
    // The profile's count values from first on, with their minimum, maximum and mean.
    static SignProfile SignProfilePart(const SignProfile& p, int first, int count);
    // Vertical ink run through (x, y) for x in [first, end); bridged: runs that
    // end less than reach rows from y are joined with the run gap rows beyond.
    int ColumnRunProfile(int first, int end, int y, int16_t* profile, int& largest, int& smallest) const;
    int BridgedColumnRunProfile(int first, int end, int y, int16_t* profile, int& largest, int& smallest, int gap,
                                int reach) const;
    // Accidental shape scores: the confidence (1 to 1000) with box copied to
    // out, or 0 with out untouched. points, when given, receives the points.
    // dashed: a key's sharp, whose worn uprights may break into dashes.
    int ScoreSharp(const ShortRect& box, ShortRect* out, int y, int half, int v, int H, int* points = nullptr,
                   bool dashed = false) const;
    int ScoreFlat(const ShortRect& box, ShortRect* out, int y, int H, int* points = nullptr) const;
    int ScoreNatural(const ShortRect& box, ShortRect* out, int y, int half, int v, int H, int* points = nullptr) const;
    // Run extents: the row (column) in the range where the ink run through
    // the probed pixel reaches furthest to one side; runs of limit or more
    // measure 0. Row modes: 0 first strict maximum, 1 last maximum. Column
    // modes: < 0 first, > 0 last, 0 nearest the middle.
    int FindWidestRowLeft(int x, int firstRow, int lastRow, int mode, int limit) const;
    int FindWidestRowRight(int x, int firstRow, int lastRow, int mode, int limit) const;
    int FindLongestColumnDown(int firstColumn, int lastColumn, int y, int mode, int limit) const;
    int FindLongestColumnUp(int firstColumn, int lastColumn, int y, int mode, int limit) const;
    // Vertical ink runs along the diagonal from a to b (the other diagonal
    // of the box for a negative direction); x1 - x0 entries.
    int DiagonalRunProfile(ShortPoint a, ShortPoint b, int16_t* profile, int& largest, int& smallest,
                           int direction) const;

    // Dots. FindDot: the rightmost column of the first dot in the window
    // (0: none), its rectangle in out; both buffers hold capacity entries.
    // tallBands: a band of rows taller than hi is scanned every lo rows too.
    int FindDot(const ShortRect& window, int16_t* profile, int16_t* edges, int capacity, int lo, int hi, int margin,
                ShortRect& out, bool tallBands = false) const;
    // The dot net's answer on the square of side a around rect.
    bool IsDot(const XYWHRect& rect, int a) const;
    // A dot FindDot found (in its own lo..hi) that stands beside a dot of its
    // own size and rows, less than a dot's width apart: two dots set close,
    // which the net, seeing both in its square, may refuse. before: the dot
    // taken left of it, if any; otherwise the twin is sought right of it.
    bool IsDotOfPair(const ShortRect& dot, const ShortRect* before, int16_t* profile, int16_t* edges, int capacity,
                     int lo, int hi) const;
    // A dot FindDot found that the dot net takes on the square of side a, or
    // else one of a close pair (IsDotOfPair).
    bool IsDotOrOfPair(const ShortRect& dot, int a, const ShortRect* before, int16_t* profile, int16_t* edges,
                       int capacity, int lo, int hi) const;
    // The second dot right of a dot already taken, too worn for FindDot: a
    // blob of the first's size and rows, mostly ink, standing clear,
    // less than two dots' widths after it; its rectangle in second.
    bool FindWornTwin(const ShortRect& first, int hi, ShortRect& second) const;
    // Two dots set so close that their ink joined: a blob starting in the
    // window (it may reach past its right edge by two dots), standing clear
    // of other ink, about two dots wide and one high (each dot lo..hi) with a
    // waist between its halves; the two dots' rectangles (as FindDot gives
    // them) in first and second, false when none.
    bool FindJoinedDots(const ShortRect& window, int lo, int hi, ShortRect& first, ShortRect& second) const;
    struct DotStave {
        int lineCount = 0;
        int thickness = 0; // summed line thickness
        int spacing = 0;
        int height = 0; // top line to bottom line
    };
    // A dot grown from the runs of the window's rows, middle row first; an
    // empty out rectangle when none. avoid: count rectangles a dot may not meet.
    void FindDotNear(XYWHRect& out, const XYWHRect& window, const XYWHRect* avoid, int count,
                     const DotStave& stave) const;
    // A dot that a thin stroke runs into (a tie or slur starting at it): the
    // ink thick both ways, wholly inside the window and well under the width
    // of a head (headWidth), with thinner ink meeting it; an empty out
    // rectangle when none.
    void FindDotOnStroke(XYWHRect& out, const XYWHRect& window, const DotStave& stave, int headWidth) const;

    // Accidentals left of the heads of one stem (at most 16): a head with
    // one gets the accidental's rectangle and its code in values; others 0.
    bool FindHeadAccidentals(ShortRect* heads, int32_t* values, int count, int16_t* buffer, int capacity,
                             const CStaveCut& cut) const;

    // Marks above and below a note group (group box, unit u, head width w).
    struct MarkArea {
        ShortRect group;
        int u = 0;
        int w = 0;
        int topLineY = 0;
        int bottomLineY = 0;
    };
    // Arm tables of a wedge: capacity pairs in each.
    // The wedge and arc traces of one note group, shared by its mark tests
    // (recognition/signs/MarkTraces.h).
    class MarkTraces;
    struct MarkBuffers {
        int16_t* left = nullptr;
        int16_t* right = nullptr;
        int capacity = 0;
        MarkTraces* traces = nullptr; // none: every test traces afresh
    };
    int FindAccentMarks(const MarkArea& area, const MarkBuffers& buffers, ShortRect& above, ShortRect& below) const;
    int FindSoftAccentMarks(const MarkArea& area, const MarkBuffers& buffers, ShortRect& above, ShortRect& below) const;
    int FindBowingMarks(const MarkArea& area, const MarkBuffers& buffers, ShortRect& downBow, ShortRect& upBow) const;
    int FindAccentWedge(const ShortRect& window, int u, int w, const MarkBuffers& buffers, ShortRect& out) const;
    int TraceWedge(const ShortRect& window, int u, int w, const MarkBuffers& buffers, int direction, ShortRect& out,
                   int& leftWidth, int& rightWidth) const;
    int FindDownBowMark(const ShortRect& window, int u, int w, const MarkBuffers& buffers, ShortRect& out) const;
    int FindFermataMarks(const MarkArea& area, const MarkBuffers& buffers, ShortRect& above, ShortRect& below) const;
    int TraceFermataArc(const ShortRect& window, int u, int w, const MarkBuffers& buffers, int direction,
                        ShortRect& out, int& leftWidth, int& rightWidth) const;
    int FindStaccatoMarks(const MarkArea& area, const MarkBuffers& buffers, ShortRect& above, ShortRect& below) const;
    int FindTenutoMarks(const MarkArea& area, const MarkBuffers& buffers, ShortRect& above, ShortRect& below) const;
    int FindTenutoLine(const ShortRect& window, int u, int w, const MarkBuffers& buffers, ShortRect& out,
                       int direction) const;

    // Flags of a stem: the stave's values and two scratch buffers of capacity entries each.
    struct FlagStave {
        int spacing = 0;
        int extent = 0; // top line to bottom line
        int lineCount = 0;
        int thickness = 0; // summed line thickness
        int headWidth = 0; // mean head width
        int16_t* buffer4 = nullptr;
        int16_t* buffer5 = nullptr;
        int capacity = 0;
        // Without the flag net: the traced strokes count (else no flag).
        bool countWithoutNet = true;
    };
    // The flag count of a stem (below 1: none) with the flags' rectangle;
    // atTop: the flags hang from the stem's top (heads at the bottom).
    int FindStemFlags(const ShortRect& stem, bool atTop, ShortRect& flag, const FlagStave& stave) const;
    int FindStemFlagsByBands(const ShortRect& stem, bool atTop, ShortRect& flag, const FlagStave& stave) const;
    int TraceFlagStrokes(const ShortRect& stem, bool atTop, const int16_t* values, int count, const FlagStave& stave,
                         ShortRect& flag) const;
    int FindFlagBand(const ShortRect& stem, bool atTop, const FlagStave& stave, ShortRect& flag) const;
    // Stave bands of 16-bit rectangles x0, y0, x1, y1: four caller values, then above, stave, below.
    struct CMeasureBands {
        int16_t values[4] = {};
        ShortRect above, stave, below;
    };
    void ComputeStaveBands(int staveIndex, CMeasureBands& bands) const;
    // False when the measure is too narrow.
    bool ComputeMeasureBands(int measure, int staveIndex, const BarlineTable& barlines, CMeasureBands& bands) const;
    // The three bands of the columns left .. right of a stave; false when empty.
    bool ComputeStretchBands(int staveIndex, int left, int right, CMeasureBands& bands) const;
    // The column groups of a stave's measures. Segment lists of 16-bit
    // values: word 0 the end index, word 1 the first entry of the current
    // measure, entries of x, width, height value, centre y from word 4,
    // added while the end index is below 1000. The exclusion lists (sign
    // rectangle lists, null for none) hold rectangles whose ink the bands
    // leave out, the first's reaching up to a band's top, the second's down
    // to its bottom.
    struct CColumnGroupLists {
        static constexpr int kValues = 1004;
        std::array<int16_t, kValues> above{}, stave{}, below{}, groups{};
        const int16_t* over = nullptr;
        const int16_t* under = nullptr;
        std::vector<int16_t> profile, part;
        CColumnGroupLists() { Reset(); }
        // Every list empty, for a new stave.
        void Reset();
    };
    // The groups of the measure whose bands are given into lists.groups
    // (its entries from word 1 on); false when the band above is empty.
    bool FindMeasureColumnGroups(int staveIndex, CColumnGroupLists& lists, const CMeasureBands& bands) const;
    // The runs of columns of the band's profile whose count reaches the
    // threshold, as entries (x, width, largest count, the band's centre row).
    static void AppendColumnRuns(const int16_t* profile, const ShortRect& band, int threshold, int16_t* list);
    // The profile of rect taken off that of band over their shared columns.
    static void SubtractColumnProfile(int16_t* profile, const ShortRect& band, const int16_t* part,
                                      const ShortRect& rect);
    // The three band lists' entries of the measure, by x, joined into groups.
    static void MergeColumnRuns(int16_t* out, const int16_t* above, const int16_t* stave, const int16_t* below, int u);
    // The groups widened to the columns where the ink of the whole height
    // falls off, joined where they meet, and cut into their runs of rows.
    void SplitColumnGroups(int staveIndex, CColumnGroupLists& lists, const CMeasureBands& bands) const;
    // The measure's groups as a symbol rectangle list (InsertSymbolRect's layout).
    static void ColumnGroupRects(const int16_t* groups, std::vector<int16_t>& rects);
    // Into the sign rectangle list (word 0 the end index, word 1 the last entry,
    // rectangles from word 4, ascending by x0 then y0); false when it holds 3000 values.
    static bool InsertSignRect(const ShortRect& rect, int16_t* list);
    // The clef at a stave's start: its kind (0 none) and rectangle.
    int16_t LocateStartClef(const CStaveRecord& stave, int index, ShortRect& out) const;
    // A clef found after a barline: its rectangle and value (kind | 0x80).
    struct ClefFound {
        ShortRect rect;
        int value = 0;
    };
    // The band a clef search reads: its columns and the stave's top and bottom
    // line at its two ends (interpolated between them on a slanted stave).
    struct ClefRegion {
        ShortRect rect;
        int leftTop = 0, leftBottom = 0, rightTop = 0, rightBottom = 0;
        int TopAt(int x) const;
        int BottomAt(int x) const;
    };
    // Clef changes in the stretch from xl to xr: every clef found is appended
    // to found (and counted in the report when the list is full). Answers 0.
    int LocateClefChangesAfterBarline(int xl, int xr, const CStaveRecord& stave, std::vector<ClefFound>& found) const;
    // The three searches: mode 1 keeps the best candidate (score -1: none),
    // mode 0 appends every clef above 0.86 to found. band is the column
    // profile of the region's rectangle, which the treble and bass searches read.
    // lower, when given, is the profile of the rows from (5H + 4) / 8 below the
    // region's top (H its height), middle that of the rows (H + 2) / 4 inside
    // both ends; the treble and C searches read them.
    void FindTrebleClef(int mode, const CStaveRecord& stave, const ClefRegion& region, const SignProfile& band,
                        std::vector<ClefFound>* found, ShortRect& out, double& score,
                        const SignProfile* lower = nullptr) const;
    void FindBassClef(int mode, const CStaveRecord& stave, const ClefRegion& region, std::vector<ClefFound>* found,
                      ShortRect& out, double& score, const SignProfile* band = nullptr) const;
    void FindCClef(int mode, const CStaveRecord& stave, const ClefRegion& region, std::vector<ClefFound>* found,
                   ShortRect& out, double& score, int& kind, const SignProfile* middle = nullptr) const;
    // Shape scorers: a score in [0, 1]; cand becomes the symbol's rectangle.
    // measures, when given, receives the rule inputs in table order.
    double ScoreTrebleClef(ShortRect& cand, int mode, const CStaveRecord& stave, double* measures = nullptr) const;
    double ScoreBassClef(ShortRect& cand, int mode, const CStaveRecord& stave, double* measures = nullptr) const;
    double ScoreCClef(ShortRect& cand, const CStaveRecord& stave, double* measures = nullptr) const;
    // First and last row of each stave space inside rect, relative to its top.
    void GetStaveSpaceRows(const ShortRect& rect, const CStaveRecord& stave,
                           std::array<std::array<int, 2>, 4>& rows) const;
    // Two bars from the second to the fourth line: 0, 0.5 or 1.
    double FindPercussionClef(const ShortRect& region, const int16_t* profile, ShortRect& out) const;
    // Key signatures after a clef (afterClef 1) or a barline (0): a key code
    // (count + 0x100 sharps / 0x200 flats) and rects[0 .. 7] the accidentals.
    // leftLimit: no window reaches left of it (the end of the naturals before a new key).
    uint16_t LocateKeySignature(int afterClef, int clefKind, ShortRect* rects, const CStaveRecord& geometry,
                                int leftLimit = INT16_MIN) const;
    int LocateAccidentalRow(ShortRect* rects, int templateRow, const CStaveRecord& geometry, int barlineMode,
                            int leftLimit = INT16_MIN) const;
    int FindKeyAccidentalAt(int kind, ShortRect& rect, int code, const CStaveRecord& geometry,
                            int leftLimit = INT16_MIN) const;
    int FindKeySharpAt(ShortRect& rect, int code, const CStaveRecord& geometry) const;
    int FindKeyFlatAt(ShortRect& rect, int code, const CStaveRecord& geometry, int leftLimit = INT16_MIN) const;
    // Naturals cancelling the key in force right of rect; shapes: the
    // measure-box rectangles (word 0 the values in use, rectangles from word 4).
    int FindCancellingNaturals(int clefKind, uint16_t keyCode, ShortRect& rect, const CStaveRecord& geometry,
                               int16_t* shapes, int shapeCapacity) const;
    // Nonzero when a time signature starts in the rectangle; the time-signature
    // localiser answers it, until then 0.
    int TimeSignatureStartsAt(const ShortRect& rect) const;

    int16_t resolution = 0;
    int16_t thicknessUnit = 0;
    int16_t spacingUnit = 0;
    CPageImageInfo imageInfo;
    CPageBitmap bitmap;
    RecognitionOptions options;
    RecognitionFactories factories; // copied from the run
    PageReport report;
    CRecogThread* owner = nullptr; // the worker that owns this recogniser
    // The per-page workspace of the localisers, made by the driver on first use.
    std::shared_ptr<CPageLocalizer> localizer;
    CTextRecognizer* textRecognizer = nullptr; // owned while RecognizeSigns runs
    tessel::Tessel* engine = nullptr;          // the page's engine while RecognizeSigns runs

    CStaveTable& Staves() { return *m_staves; }
    const CStaveTable& Staves() const { return *m_staves; }
    BarlineTable& Barlines(int stave) { return m_barlines[size_t(stave)]; }
    BarlineTable& SpaceBarlines(int stave) { return m_spaceBarlines[size_t(stave)]; }
    std::array<BarlineTable, kMaxStaves>& BarlineTables() { return m_barlines; }

private:
    // One round of MoveStavesOntoBarlines.
    bool MoveStavesOntoBarlinesOnce(const CStaveTable& unsearched);
    // GetSystems' left end of stave k from its first sample: the start, and
    // the links a line at the left gives it (the others cleared).
    void MeasureLeftEnd(int k);
    // Stave k's own barlines, no more than its table keeps.
    int KeptOwnBarlines(int k);

    std::unique_ptr<CStaveTable> m_staves;
    std::unique_ptr<CStaveTable> m_stavesBeforeWideGaps; // see DropStavesAcrossWideGaps
    std::array<BarlineTable, kMaxStaves> m_barlines{};
    std::array<BarlineTable, kMaxStaves> m_spaceBarlines{};
    std::array<int, kMaxStaves> m_ownBarlines{};
    mutable std::vector<int16_t> m_profile;                 // reused profile scratch
    mutable std::array<std::vector<int16_t>, 8> m_signWork; // sign-search profiles
    friend class CStaveSystems;
};

// A bilevel image's rows in the stride and order BuildPageRuns reads
// (bottom-up, set bit ink); info from SetPageValues on the image's header.
std::vector<uint8_t> PageRowsFromImage(const ImageRecord& record, const CPageImageInfo& info);
// Rows of the same layout in which every ink pixel also inks the pixels
// above and below it, and gaps of at most `gap` pixels within a row close.
std::vector<uint8_t> ThickenedRows(const std::vector<uint8_t>& bits, const CPageImageInfo& info, int gap);
// Rows of the same layout in which gaps of at most `across` pixels within a
// row and of at most `down` pixels within a column close; nothing thickens.
std::vector<uint8_t> ClosedGaps(const std::vector<uint8_t>& bits, const CPageImageInfo& info, int across, int down);
// How LineRowsJoined closes gaps: within a row, gaps of at most `gap`
// pixels close where the three rows around it hold `least` ink pixels or
// more within `window` either side of the gap's middle, and `ratio` times
// the ink of the three rows around the row `apart` above, and below.
struct LineRowJoin {
    int window = 0, gap = 0, apart = 0, least = 0, ratio = 0;
};
// Rows of the same layout in which the dots a light threshold left of thin
// level lines join: gaps close along rows denser in ink than the rows
// beside them, where text, heads and noise ink many rows alike.
std::vector<uint8_t> LineRowsJoined(const std::vector<uint8_t>& bits, const CPageImageInfo& info,
                                    const LineRowJoin& join);

// Whether each band (first and last row) overlaps the rows a stave of the
// table takes, a spacing beyond its outer lines.
bool OverlapsEveryBand(const CStaveTable& table, const std::vector<std::pair<int, int>>& bands);

// Below this share (in thousandths) of their length inked, the staff lines
// of a page count as broken.
inline constexpr int kBrokenLineCover = 900;

// Adds the warning of a full stave table to the report once.
void ReportTooManyStaves(PageReport& report);
// A stave of more than 12 lines keeps its first 12; said once per page.
void ReportLinesCut(PageReport& report);

// Text of the warning given when a page holds more staves than the table.
inline constexpr const char* kTooManyStavesText = "This version recognize up to %d staves on page.";
