#pragma once
// The page score builder: one page's staves, systems and bars made from the
// stave table, and the chunks of every located symbol placed in them; its
// table of system and stave items and the four cursors that walk it, with
// the cursor stack around text-placed marks. A page score numbers its
// objects from its own counter (the merge renumbers them).

#include <array>
#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "recognition/finish/WornTuplets.h"

class CArpeggioChunk;
class CBarlineChunk;
class CBeamChunkData;
class CClefChunk;
class CDynaSymbolChunk;
class CEditTransaction;
class CGuchLibrary;
class CGuitarChordChunk;
class CInstrumentTable;
struct CGuitarChunkData;
class CJumpChunk;
class CKeySignatureChunk;
class CLongChunkData;
class CLongPedalChunkData;
class CMeasure;
class CMeasureChunk;
class CMeasureSimplePosChunk;
class CNoteChunk;
class COssiaChunkData;
class CPageFormat;
class CPart;
class CPedalChunk;
class CRestChunk;
class CScore;
class CSlurChunkData;
struct CStaveRecord;
struct CStaveTable;
class CStemChunk;
class CSystem;
class CTabulatureNoteChunk;
class CTabulatureStemChunk;
class CTempoSymbolChunk;
class CTextChunk;
class CTieChunkData;
class CTimeSignatureChunk;
class CTupletChunkData;
class CVerticalEventChunk;
class CWordDictionary;
struct PageReport;

struct BuilderStaveItem {
    int16_t left = 0;
    int16_t top = 0;
    int16_t right = 0;
    int16_t bottom = 0;
    int32_t staveId = 0;
    bool secondStave = false;
    int32_t lineCount = 5;
    int32_t spacing = 0;
    // The text conversion's lyric lines taken under this stave and the y of the last one.
    int32_t lyricLines = 0;
    int32_t lastLyricY = 0;
};

struct BuilderSystemItem {
    int16_t left = 0;
    int16_t top = 0;
    int16_t right = 0;
    int16_t bottom = 0;
    CSystem* first = nullptr; // the first bar of the system; later bars follow it
    std::vector<BuilderStaveItem> staves;
};

// Where LocateMeasure put a page x: the bar, the staff's measure in it and
// the offset inside the bar in score units.
struct BuilderPlace {
    CSystem* system = nullptr;
    CMeasure* measure = nullptr;
    int32_t offset = 0;
};

inline constexpr int kBuilderCursors = 4;
inline constexpr int kNextItem = 0x7FFF;

class CPageScoreBuilder {
public:
    // What the builder reads of the run's options snapshot.
    struct Options {
        int32_t partLinking = 0;   // 524: new staves at the end, recognised measures from the top
        bool tripletsOnly = false; // 533: tuplets other than 3 are dropped
        // Shared by the run's builders (one per worker): the missing chord
        // library is reported once per run.
        std::atomic<bool>* chordLibraryReported = nullptr;
        // Corrects recognised texts (setting 526's language); none leaves them as read.
        const CWordDictionary* dictionary = nullptr;
        // The run's instrument table, read once; none reads the user's templates.
        const CInstrumentTable* instruments = nullptr;
    };
    enum State { kReleased = 0, kPartMade = 1, kStarted = 2, kStavesTaken = 3 };
    static constexpr int32_t kUnitsPerInch = 9144;
    static constexpr int32_t kMaxMargin = 6858;
    static constexpr int32_t kMiddleCode = 0x800400;
    static constexpr int32_t kCodeFlag = 0x8000000;

    // A builder on a new page score of its own (ids from its own counter).
    CPageScoreBuilder();
    explicit CPageScoreBuilder(Options options);
    ~CPageScoreBuilder();
    CPageScoreBuilder(const CPageScoreBuilder&) = delete;
    CPageScoreBuilder& operator=(const CPageScoreBuilder&) = delete;

    CScore& PageScore() { return *pageScore; }
    // Hands the page score over (the merge); the builder is spent afterwards.
    std::unique_ptr<CScore> TakePageScore();
    CPart* GetPart() const { return part; }
    int GetState() const { return state; }
    int32_t NewId() { return ++idCounter; }
    int32_t LastId() const { return idCounter; }
    int GetPageNumber() const { return pageNumber; }
    int GetResolution() const { return resolution; }
    const CWordDictionary* GetDictionary() const { return options.dictionary; }
    const CPageFormat& GetPageFormat() const { return *pageFormat; }
    const std::vector<CSystem*>& PageSystems() const { return pageSystems; }
    int PagesFinished() const { return pagesFinished; }
    int SystemsFound() const { return systemsFound; }
    int LargestSystem() const { return largestSystem; }
    int LargestCount() const { return largestCount; }
    int SmallestSystem() const { return smallestSystem; }
    int SmallestCount() const { return smallestCount; }
    // Overflows and missing resources of the page go here when set.
    void SetReport(PageReport* target) { report = target; }

    // ---- Life cycle.
    CPart* CreatePart();
    void ReleasePart();
    // pageImage: the page's image file (empty: no image reference); pageHeight in pixels.
    void Start(const std::string& pageImage, int pageIndex, const CPageFormat& format, int dpi, int pageHeight);
    bool TakeStaveTable(const CStaveTable& table);
    void Finish();
    // A line that prints no key signature is in the key announced at the end of the
    // line above, else in C; a stave without a key on a line whose other staves
    // print one keeps the key in effect. A key read after a barline holds from its bar.
    void SettleLineKeys();

    // ---- Positions.
    int32_t ToUnits(int32_t pixels) const;
    // The bar of the cursor's system item holding the offset, with the rest of the offset.
    CSystem* LocateSystem(int n, int32_t& offset) const;
    // The cursor stave's measure at page x; false when none.
    bool LocateMeasure(int n, int x, BuilderPlace& place) const;
    int32_t PositionInMeasure(const BuilderPlace& place) const;
    int32_t ContentStart(const CMeasure* measure) const;
    // 0x800400 at the stave's middle, 512 a line spacing, upward positive; false for a degenerate item.
    static bool VerticalCode(const BuilderStaveItem& item, int y, int32_t& code);

    // ---- Add operations; null (nothing made) when no measure is found.
    // x relative to the cursor's stave item's left edge; minWidth in pixels, -1 none.
    CBarlineChunk* AddBarline(int n, int x, int minWidth);
    CClefChunk* AddClef(int n, int left, int top, int right, int bottom, int code);
    CKeySignatureChunk* AddKeySignature(int n, int left, int top, int right, int bottom, int count, int kind);
    // A key (or its cancellation, count 0) printed after a line's last barline: it
    // holds from the next line's first bar unless that line prints its own key.
    void AddCourtesyKey(int n, int count, int kind);
    CTimeSignatureChunk* AddTimeSignature(int n, int left, int top, int right, int bottom, int a, int b);
    CRestChunk* AddRest(int n, int x, int type, int dots, int left, int top, int right, int bottom);
    // A second number of the same count over the same columns (the group's number
    // read twice) makes nothing and answers the tuplet made first.
    // A number the options leave out makes nothing and is kept among the refused.
    CTupletChunkData* AddTuplet(int n, int left, int top, int right, int bottom, int number);
    // The tuplet numbers read and left out, on this builder's pages.
    const std::vector<RefusedTupletNumber>& RefusedNumbers() const { return refusedNumbers; }
    CJumpChunk* AddJump(int n, int left, int top, int right, int bottom, int kind);
    CGuitarChordChunk* AddGuitarChord(int n, int left, int top, int right, int bottom, const CGuitarChunkData& chord,
                                      int flags);
    CDynaSymbolChunk* AddDynamic(int n, int left, int top, int right, int bottom, int kind);
    CPedalChunk* AddPedal(int n, int left, int top, int right, int bottom, int kind);
    CTempoSymbolChunk* AddTempo(int n, int left, int top, int right, int bottom, int kind);
    // side: the caller's flag, 0 places the column one unit right of x, else one unit left.
    CStemChunk* AddStem(int n, int x, int side, int durationCode, int dots, int left, int top, int right, int bottom);
    // A tablature stem the same way, the current stem afterwards.
    CTabulatureStemChunk* AddTabStem(int n, int x, int side, int durationCode, int dots, int left, int top, int right,
                                     int bottom);
    // A fret on a string of the stem; null when the string is taken.
    CTabulatureNoteChunk* AddTabNote(CTabulatureStemChunk* stem, int fret, int string, int left, int top, int right,
                                     int bottom);
    // A head on the current stem at step head + 32640; side < 0 above, 0 on, > 0 below the stave.
    CNoteChunk* AddNote(int head, int kind, int side, int left, int top, int right, int bottom);
    CStemChunk* CurrentStem() const { return currentStem; }
    // The stem's direction and length from its line (the heads' end shortened
    // to the outer head's centre), then its heads arranged; the stem back, null when none.
    CStemChunk* FinishStem(int n, CStemChunk* stem, bool up, int left, int top, int right, int bottom);
    // The ending's number (255 without one) on the barline at left, its end at right.
    bool MarkEnding(int n, int left, int right, int number);
    bool SetSystemValue(int n, int x, int32_t value);
    // A text at left (its vertical code from top); "%" reads "b"; the style of
    // the height (pixels) and kind (italic when non-zero) is found or added.
    CTextChunk* AddText(int n, int left, int top, int right, int bottom, const std::string& text, int height, int kind);
    // A beam on the stems' staff, its ends at the vertical codes of y1 and y2.
    CBeamChunkData* AddBeam(int n, int y1, int y2, const std::vector<CStemChunk*>& stems);
    // A tie on the side the page shows it: below the heads when below is set.
    CTieChunkData* AddTie(CNoteChunk* from, CNoteChunk* to, bool below);
    CSlurChunkData* AddSlur(int n, CMeasureChunk* from, CMeasureChunk* to, int y1, int y2);
    // A tie when the two heads take one (symbol type 16414), else when allowed a slur
    // (16436); 0 when nothing was made.
    int AddSlurOrTie(int n, CNoteChunk* from, CNoteChunk* to, int y1, int y2, bool slurAllowed, bool below);
    // A slur or tie from page end points: the heads nearest them on the
    // cursor's stave; kind becomes 16414 or 16436 as placed. False when nothing was made.
    bool AddTieOrSlur(int n, int leftX, int leftY, int rightX, int rightY, bool slurAllowed, bool below, int& kind);
    // A volta ending: its start (numbers: bit k - 1 for ending k, all when
    // none) at the barline under the left x when the left hook is set, its
    // end at the barline under the right x when the right hook is set.
    bool AddEnding(int n, int left, int top, int right, int bottom, bool leftHook, bool rightHook, int numbers);
    // A grace column with a half-length stem and one head at step head + 32640.
    CNoteChunk* AddGraceNote(int n, int left, int top, int right, int bottom, int head);
    void ArrangeNoteHeads(CStemChunk* stem);
    // Spanning marks from the rectangle's left to its right x, vertical code of
    // its centre; null while the mark's class is not in the program.
    CLongChunkData* AddHairpin(int n, int left, int top, int right, int bottom, bool opening);
    CLongChunkData* AddCrescendo(int n, int left, int top, int right, int bottom, int kind = 0);
    CLongChunkData* AddAccelerando(int n, int left, int top, int right, int bottom, int kind = 0);
    CLongChunkData* AddTrill(int n, int left, int top, int right, int bottom);
    CLongChunkData* AddOctaveLine(int n, int left, int top, int right, int bottom);
    // An arpeggio on the column at x (made when there is none) from yTop to
    // yBottom, joined below the previous one of its chain when given.
    CArpeggioChunk* AddArpeggio(int n, int x, int yTop, int yBottom, int kind, CArpeggioChunk* previous);
    bool AddMeasureRepeat(int n, int x, bool emptyOnly);
    // A notched pedal bracket from the rectangle's left to its right x, its lower
    // line at the rectangle's bottom, its hooks up to the top; a pedal change at
    // each step x inside the bracket.
    CLongPedalChunkData* AddLongPedal(int n, int left, int top, int right, int bottom,
                                      const std::vector<int32_t>& steps);
    // After the ossia search inserted ossia stave records (skip-marked) into
    // the table: each gets an ossia staff above the staff of the stave below
    // it, one per staff, and the item table is rebuilt to follow the stave
    // table. Their ossia chunks are placed when the page is finished, once
    // the barlines have split the bars. Answers the ossia records taken.
    int AddOssias(const CStaveTable& table);
    // An ossia chunk on the cursor's (ossia) stave from the left to the right
    // x; the measures it spans are shown.
    COssiaChunkData* AddOssia(int n, int left, int right);
    struct CursorBlock {
        std::array<int32_t, kBuilderCursors> outer{-1, -1, -1, -1};
        std::array<int32_t, kBuilderCursors> inner{-1, -1, -1, -1};
    };

    void ResetCursor(int n);
    void ResetCursorStave(int n);
    void CopyCursor(int from, int to);
    bool NextSystem(int n, int index);
    bool NextStave(int n, int index);
    const BuilderSystemItem* GetCursorSystem(int n) const;
    const BuilderStaveItem* GetCursorItem(int n) const;
    int GetCursorStaveId(int n) const;
    int GetSystemCount() const { return int(items.size()); }
    int GetStaveCount(int n) const;
    // The linear-th stave item of the whole table; false when none.
    bool SeekCursor(int n, int linear);
    bool SeekNearestStave(int n, int y);
    // The first stave item whose bottom lies below y, else the last one.
    bool SeekStaveBelow(int n, int y);
    // From the last system back, the first stave item that is not a second stave
    // and whose bottom lies above y; false when none.
    bool SeekLastStaveAbove(int n, int y);
    // The first stave item that is not a second stave and whose top lies below y;
    // false when none or when it is not the first of its system.
    bool SeekFirstStaveBelowTop(int n, int y);
    // The cursor's stave item for the text conversion's lyric counts; null when none.
    BuilderStaveItem* GetCursorItemForUpdate(int n);
    bool IsCursorLastStave(int n) const;
    // The vertical events of the cursor stave's measures across its system's bars, in order.
    void CollectMeasures(int n, std::vector<CVerticalEventChunk*>& events) const;

    void SaveCursors();
    void RestoreCursors();

    const CursorBlock& Cursors() const { return cursors; }
    std::vector<BuilderSystemItem>& Items() { return items; }
    // Per system item its first stave's linear index and its stave count.
    std::vector<std::pair<int, int>> SystemRuns() const;
    // Rebuilds the linear index after the item table changed.
    void IndexItems();

private:
    static bool Valid(int n) { return n >= 0 && n < kBuilderCursors; }
    void AddStaveGroup(const CStaveTable& table, int first, int last);
    static BuilderStaveItem MakeStaveItem(const CStaveRecord& record, bool second);
    // Stave k of the group first..last is the lower of a pair: its closing line joins it to the stave
    // above and to no third stave (a longer run is a group of parts, each with its own words).
    static bool IsPairSecond(const CStaveTable& table, int first, int last, int k);
    void SetMeasureLines(CMeasure& measure, const CStaveRecord& record, const BuilderStaveItem& item);
    void RaiseContentStart(CMeasure* measure, int32_t offset);
    // Locates x, places the chunk at its position with the vertical code of y; null when nothing fits.
    CMeasureSimplePosChunk* PlaceSimple(int n, int x, int y, std::unique_ptr<CMeasureSimplePosChunk> chunk);
    const CGuchLibrary* ChordLibrary();
    CStemChunk* PlaceStem(int n, int x, int side, std::unique_ptr<CStemChunk> made, int left, int top, int right,
                          int bottom);
    CLongChunkData* AddMarkedSpan(int n, int left, int top, int right, int bottom, uint32_t dataTag, int kind);
    // The ossia chunks AddOssias left for the finish; answers those made.
    int PlaceOssias();
    struct PendingOssia {
        int linear, left, right;
    };
    std::vector<PendingOssia> pendingOssias;
    void Report(const std::string& text);

    Options options;
    int32_t idCounter = 0;
    std::unique_ptr<CScore> pageScore;
    std::unique_ptr<CEditTransaction> transaction;
    CPart* part = nullptr;
    int state = kReleased;
    bool initialSystemFree = false;
    int startCounter = -1;
    int pageNumber = -1;
    int resolution = 300;
    int pageHeightPixels = 0;
    std::unique_ptr<CPageFormat> pageFormat;
    std::vector<CSystem*> pageSystems;
    std::unordered_map<const CMeasure*, int32_t> contentStarts;
    // The keys (count, kind) that line-start measures printed, and the courtesy keys announced for them.
    std::unordered_map<const CMeasure*, std::pair<int, int>> lineKeys;
    // The keys read after a barline, by measure.
    std::unordered_map<const CMeasure*, std::pair<int, int>> barKeys;
    std::unordered_map<const CMeasure*, std::pair<int, int>> courtesyKeys;
    // A line's first measures whose clef was printed after the start signs.
    std::unordered_set<const CMeasure*> clefsAfterSigns;
    // The page's tuplets by measure, first and last column and count: one group has one number.
    std::map<std::tuple<const CMeasure*, int32_t, int32_t, int>, CTupletChunkData*> pageTuplets;
    int systemsFound = 0;
    int pagesFinished = 0;
    int largestSystem = 0, largestCount = 0, largestPage = 0;
    int smallestSystem = 0x7FFFFFFF, smallestCount = 0, smallestPage = 0;
    PageReport* report = nullptr;
    CStemChunk* currentStem = nullptr;
    // The page's note heads as added, for the arcs placed at them.
    std::vector<std::pair<CNoteChunk*, std::array<int32_t, 4>>> pageNotes;
    std::vector<RefusedTupletNumber> refusedNumbers;
    std::unique_ptr<CGuchLibrary> chords;
    bool chordsTried = false;
    std::atomic<bool> chordsReported{false};

    std::vector<BuilderSystemItem> items;
    std::vector<int32_t> firstLinear; // per system item, its first stave's linear index
    CursorBlock cursors;
    std::vector<CursorBlock> cursorStack;
};
