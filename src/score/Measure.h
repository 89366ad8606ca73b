#pragma once
// One staff's share of one bar: the chunks on that stretch of staff in
// position order, the clef, key and dynamics context in effect, the staff
// line layout, and the timing of its voices.

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "score/Chunk.h"
#include "score/PageRect.h"

class CBarlineChunk;
class CClefChunk;
class CDurationChunk;
class CDynaSymbolChunk;
class CEditTransaction;
class CEnfReadStream;
class CEnfWriteStream;
class CKeySignatureChunk;
class CMidiChunk;
class CMidiMeasure;
class CRestChunk;
class CScore;
class CStaff;
class CSystem;
class CSystemManager;
class CTimeSignatureChunk;
class CVerticalEventChunk;
struct CLyricLine;
class IPropertiesOwner;
class ISpanMeasureMap;
class CSelectionCollector;
struct CPasteContext;

using ChunkList = std::vector<CMeasureChunk*>;
using TagCounts = std::map<Tag, int>;

// Where a page line placed a measure's leading symbols (from the measure's
// left edge) and, from its right edge back, the announced signatures.
struct MeasureItemOffsets {
    int32_t clef = 0;
    int32_t key = 0;
    int32_t time = 0;
    int32_t repeatDots = 0;
    int32_t startBarline = 0;
    int32_t courtesyTime = 0;
    int32_t courtesyKey = 0;
};

class CMeasure : public CScoreObject {
public:
    static constexpr Tag kTag = MakeTag("meas");

    // Measure parameters, read and set by number.
    enum Param {
        kSpaceAbove = 0,
        kSpaceBelow = 1,
        kLineSpacing = 2,
        kPositionWord = 3,
        kLineCount = 4,
        kLineBase = 5,
        kHiddenLineMask = 6,
        kParamCount = 7,
    };
    static constexpr int32_t kDefaultSpace = 2286;
    static constexpr int32_t kDefaultLineSpacing = 609;
    // Seven steps below the bottom line, relative to the measure itself.
    static constexpr int32_t kDefaultPositionWord = 0x087FF900;
    static constexpr int32_t kDefaultLineCount = 5;
    static constexpr int32_t kBottomLineStep = 0x8000;

    explicit CMeasure(int32_t id);
    // Destroys the chunks and leaves the lists of the context chunks.
    ~CMeasure() override;

    // ---- score object
    void SetMarked(bool value) override;
    bool UpdateMarked() override;
    void Read(CEnfReadStream& stream) override;
    void Link(CScoreObject* object) override;
    // Sorts the chunks, recomputes the durations and the lyric line count.
    void FixUpAfterLoad() override;
    // The chunks, then the key signature when the measure owns it; not the measure.
    void CollectObjects(ScoreObjectList& list) override;
    virtual bool IsMeasureSelected() const { return m_measureSelected; }
    virtual void SelectMeasure() { m_measureSelected = true; }
    virtual void DeselectMeasure() { m_measureSelected = false; }
    // Part of a block selection (a whole range of staves and systems); not stored.
    bool HasBlockMark() const { return m_blockMark; }
    void SetBlockMark(bool on) { m_blockMark = on; }
    virtual bool IsMeasureHighlighted() const { return m_measureHighlighted; }
    virtual void HighlightMeasure() { m_measureHighlighted = true; }
    virtual void UnhighlightMeasure() { m_measureHighlighted = false; }

    // The record, then the chunk records, then the owned key signature.
    // With markedSpansOnly the markers of unmarked spans stay out.
    void Write(CEnfWriteStream& stream, bool markedOnly, bool markedSpansOnly = false) const;
    // Pending ids for the reader of older versions.
    void SetPendingSystemAndStaff(int32_t staffId, int32_t systemId);
    void AddPendingChunk(int32_t id);
    void SetPendingKeySignature(int32_t id);

    // ---- parameters and line layout
    int32_t GetParam(int number) const;
    void SetParam(int number, int32_t value);
    int32_t GetSpaceAbove() const { return m_spaceAbove; }
    int32_t GetSpaceBelow() const { return m_spaceBelow; }
    int32_t GetLineSpacing() const { return m_lineSpacing; }
    int32_t GetDisplayLineSpacing() const { return m_displayLineSpacing; }
    void SetDisplayLineSpacing(int32_t value) { m_displayLineSpacing = value; }
    int32_t GetPositionWord() const { return m_positionWord; }
    int32_t GetLineCount() const { return m_lineCount; }
    int32_t GetLineBase() const { return m_lineBase; }
    uint32_t GetHiddenLineMask() const { return m_hiddenLineMask; }
    int32_t GetLyricLineCount() const { return m_lyricLineCount; }
    void SetLyricLineCount(int32_t count) { m_lyricLineCount = count; }
    // Two lines become three with the middle one hidden; centred on the
    // middle line of a five-line staff.
    void SetLineCount(int32_t count);
    int32_t GetVisibleLineCount() const;
    // base + the MIDI key of tablature string n.
    int32_t GetStringPitch(int string, int32_t base) const;

    bool IsShown() const { return m_shown; }
    void SetShown(bool shown) { m_shown = shown; }
    bool IsLaidOut() const { return m_laidOut; }
    void SetLaidOut(bool laidOut) { m_laidOut = laidOut; }
    bool IsRepeatLast() const { return m_repeatLast; }
    // Sets the flag and hands it to the MIDI measure.
    void SetRepeatLast(bool repeat);
    int32_t GetXOffset() const { return m_xOffset; }
    // ---- Display items of a page line (x the measure's left edge on the
    // line, unit its staff space): symbol rectangles into rects, event
    // markers into events.
    void CreateDisplayItems(CChunkRect::Pool& pool, int32_t x, int32_t unit, std::vector<int32_t>& rects,
                            std::vector<int32_t>& events, bool withLeadingSymbols, bool withCourtesy,
                            const MeasureItemOffsets& offsets);
    void CreateEventDisplayItems(CChunkRect::Pool& pool, int32_t x, int32_t unit, std::vector<int32_t>& events);
    // The system's start or end barline as a barline item (flag 0x20); with
    // ownItems (the line's first row) the hit boxes of its jumps go there.
    void CreateBarlineItem(CChunkRect::Pool& pool, bool atStart, int32_t x, int32_t unit,
                           std::vector<int32_t>& list, bool leading, bool lineEnd,
                           const MeasureItemOffsets& offsets, std::vector<int32_t>* ownItems = nullptr) const;
    void SetXOffset(int32_t x) { m_xOffset = x; }
    const CPageRect& GetRecogRect() const { return m_recogRect; }
    void SetRecogRect(const CPageRect& rect) { m_recogRect = rect; }
    int32_t GetDuration() const { return m_duration; }
    bool IsWrongDuration() const { return m_wrongDuration; }
    // A wrong duration the document's setting shows (it does without a document).
    bool ShowsDurationWarning() const;
    void SetWrongDuration(bool wrong) { m_wrongDuration = wrong; }

    // ---- chunk list (x order; equal x keeps the order of entry)
    // A copy of the list, for walks that may change it.
    ChunkList GetChunks() const;
    int GetChunkCount() const { return static_cast<int>(m_chunks.size()); }
    // Takes the chunk into the list behind those at its x, re-sorts and
    // lets the system recompute its durations. Answers the chunk.
    CMeasureChunk* InsertChunk(std::unique_ptr<CMeasureChunk> chunk);
    // Takes the chunk out of the list and gives it back (null when not listed).
    std::unique_ptr<CMeasureChunk> TakeChunk(CMeasureChunk* chunk,
                                             RemovalList* removed = nullptr);
    // Takes the chunk out and destroys it; false when not listed.
    bool RemoveChunk(CMeasureChunk* chunk, RemovalList* removed = nullptr);
    bool ContainsChunk(const CChunk* chunk) const;
    // Takes the chunk out and destroys it with no detach and no recomputation:
    // for stand-ins whose owner goes while the score may be torn down.
    void DropChunkQuietly(CMeasureChunk* chunk);
    // Stable sort by x alone.
    void SortChunks();

    // Look-ups; a tag of 0 matches every chunk. Next/previous of no chunk
    // start at the first/last; a chunk not listed finds nothing.
    CMeasureChunk* FindFirstChunk(Tag tag) const;
    CMeasureChunk* FindNextChunk(const CMeasureChunk* after, Tag tag) const;
    CMeasureChunk* FindLastChunk(Tag tag) const;
    CMeasureChunk* FindPreviousChunk(const CMeasureChunk* before, Tag tag) const;
    CMeasureChunk* FindFirstSelectedChunk(Tag tag) const;
    CMeasureChunk* FindFirstNonClefChunk(Tag tag) const;
    // The key signature in effect when its id matches, else the first chunk with the id.
    CChunk* FindChunkById(int32_t id) const;
    bool HasChunkWithTag(Tag tag) const;
    // The first MIDI event chunk of the tag whose sub-kind (meta or message
    // type) is key; any of the tag when key is -1.
    CMidiChunk* FindMidiChunk(Tag tag, int32_t key) const;
    int CountVerticalEvents() const;
    void CollectVerticalEvents(std::vector<CVerticalEventChunk*>& events) const;
    std::vector<CVerticalEventChunk*> GetVerticalEvents() const
    {
        std::vector<CVerticalEventChunk*> events;
        CollectVerticalEvents(events);
        return events;
    }
    // The next (previous) non-grace column; with none given the first (last).
    CVerticalEventChunk* FindNextVerticalEvent(const CVerticalEventChunk* after) const;
    CVerticalEventChunk* FindPreviousVerticalEvent(const CVerticalEventChunk* before) const;
    CVerticalEventChunk* FindVerticalEventAtX(int32_t x, bool nonGraceOnly, bool fromEnd) const;
    CVerticalEventChunk* FindVerticalEventAtTime(int32_t time, bool fromEnd) const;
    // The column at ceil(bar length x fraction).
    CVerticalEventChunk* FindVerticalEventAtFraction(double fraction, bool fromEnd) const;
    // direction < 0: none right of x; > 0: none left of x. Ties keep the earlier.
    CVerticalEventChunk* FindNearestVerticalEvent(int32_t x, int direction) const;
    CDurationChunk* FindNextVoiceChunk(const CDurationChunk* chunk, int voice) const;
    CDurationChunk* FindPreviousVoiceChunk(const CDurationChunk* chunk, int voice) const;
    CDurationChunk* FindNextDurationChunk(const CDurationChunk* chunk) const;
    // The clef in force at x: the last clef of the list not after x, else the starting clef.
    CClefChunk* GetClefAt(int32_t x) const;

    // ---- context
    CClefChunk* GetStartClef() const { return m_startClef; }
    CClefChunk* GetEndClef() const { return m_endClef; }
    CKeySignatureChunk* GetKeySignature() const { return m_keySignature; }
    CDynaSymbolChunk* GetStartDynamics() const { return m_startDynamics; }
    CDynaSymbolChunk* GetEndDynamics() const { return m_endDynamics; }
    // Each leaves the old chunk's list and joins the new one's.
    void SetStartClef(CClefChunk* clef);
    void SetEndClef(CClefChunk* clef);
    void SetStartDynamics(CDynaSymbolChunk* mark);
    void SetEndDynamics(CDynaSymbolChunk* mark);
    // Leaves the old key signature's list when a new one is given; null only clears.
    void SetKeySignature(CKeySignatureChunk* keySignature);
    // Whether the measure is the first of its key signature's measures.
    bool OwnsKeySignature() const;
    int32_t GetStartClefWidth(int32_t unit) const;
    int32_t GetKeySignatureWidth(int32_t unit, bool always) const;
    // The clef chunk at x 0 of the list, or null.
    CClefChunk* GetOwnStartClef() const;
    // The last clef chunk of the list, or null: the ending clef when there is one.
    CClefChunk* GetLastOwnClef() const;
    // Walks the clefs from startClef; answers the ending clef.
    CClefChunk* ApplyClefContext(CClefChunk* startClef);
    // Hands the running clef and the accidental state to every column.
    void UpdateClefAndKeyContext();
    // Takes the mark as the starting dynamics; each dynamics mark of the list
    // runs on; answers the ending dynamics.
    CDynaSymbolChunk* ApplyDynamicsContext(CDynaSymbolChunk* startMark);
    // Every column gets the dynamics mark in effect at it.
    void UpdateDynamicsContext();
    // Every pedal mark renews its visitors.
    void RelinkPedals();
    // The largest lyric record count among the columns.
    void UpdateLyricLineCount();
    // Passes over the placed marks, tempo words, arpeggios and texts.
    void SetDynamicsVolumeUndoable(CEditTransaction* transaction, int volume, int kind);
    void SetTempoUndoable(CEditTransaction* transaction, int32_t tempo, int kind);
    void SetArpeggioPropertyUndoable(CEditTransaction* transaction, int spread);
    void SetTextStyleUndoable(CEditTransaction* transaction, int style);
    void SetTextStyleOfSelectedUndoable(CEditTransaction* transaction, int style);
    void RemapTextStyles(CEditTransaction* transaction, const std::map<int, int>& styleMap);

    // ---- navigation
    CSystem* GetSystem() const { return m_system; }
    CStaff* GetStaff() const { return m_staff; }
    void SetSystem(CSystem* system) { m_system = system; }
    void SetSystem(CSystem* system, bool shown)
    {
        m_system = system;
        m_shown = shown;
    }
    void SetStaff(CStaff* staff) { m_staff = staff; }
    CSystemManager* GetSystemManager() const;
    CScore* GetScore() const;
    IPropertiesOwner* GetDocumentProperties() const;
    // An application setting the model reads, through the score's document
    // (its default when the measure has none).
    int32_t GetModelSetting(uint32_t id) const;
    // The same for a measure that may be missing: the defaults answer then.
    static int32_t ModelSettingOf(const CMeasure* measure, uint32_t id);
    // The staff's index, else the slot in the system; -1 when neither gives one.
    int GetStaffIndex() const;
    CMeasure* GetNextSystemMeasure() const;
    CMeasure* GetPreviousSystemMeasure() const;
    CMeasure* GetMeasureBelow(bool skipHidden) const;
    CMeasure* GetMeasureAbove(bool skipHidden) const;
    int GetIndexInStaff() const;
    CBarlineChunk* GetSystemBarline(bool start) const;
    CTimeSignatureChunk* GetTimeSignature() const;
    // Ticks of a bar of the system's time signature; 0x2A000 without one.
    int32_t GetBarLength() const;
    int CountOssiaAbove() const;
    int CountOssiaBelow() const;
    bool IsOssia() const;
    bool IsTablature() const;
    CMidiMeasure* GetMidiMeasure() const;
    int32_t GetSystemWidth() const;
    int32_t GetScaledSystemWidth() const;
    int32_t GetContentLeft() const;
    int32_t GetContentWidth() const;
    // The drawing x of an x position: content left + content width x x / 32768.
    int32_t PositionToDrawX(int32_t x) const;
    // The width of one note head in position units.
    int32_t GetSymbolWidthFraction() const;
    // The position of an offset in the bar: (offset - content left) x 32768 /
    // (bar width - content left), truncated; 0 when that width is 0 or below.
    int32_t XToPosition(int32_t offset) const;
    // Line spacing x 9/8 as a share of the content width, in 1/32768: the
    // spacing columns keep from their neighbours.
    int32_t GetSymbolSpacingFraction() const;
    int32_t GetDisplaySymbolWidthFraction() const;
    // Linear conversions between ticks and position units.
    int32_t TimeToFraction(int32_t time) const;
    int32_t FractionToTime(int32_t x) const;

    // ---- attaching and detaching
    // Gives the measure to the system (slot = staff index) and the staff,
    // hides it, and takes the key and starting clef of the previous
    // system's measure. Answers the measure.
    static CMeasure* Attach(std::unique_ptr<CMeasure> measure, CSystem* system, CStaff* staff);
    // Leaves the context chunks' lists and the system's slot; when the
    // system held the measure it is destroyed, otherwise its holder keeps it.
    void Dispose(RemovalList* removed);
    // Also empties the staff's slot, then disposes of the measure.
    void Detach(RemovalList* removed);
    // Appends every chunk, then the measure.
    void CollectChunksAndSelf(ScoreObjectList& list) const;
    void CountTags(TagCounts& counts) const;

    // ---- timing and voices
    void RecomputeDurations(bool keepGrace);
    void PrepareEventsForTiming();
    void TimeGraceEvents();
    void PlaceGraceOnBeat();
    void PlaceGraceBeforeBeat();
    // True when the voices do not fill the bar; notice is raised when a
    // voice differs from the reference while the bar length is not binding.
    bool CheckDurations(bool& notice) const;
    int32_t TimeToPosition(int32_t time) const;
    int32_t PositionAtTime(int32_t time) const;
    // Reassigns the voices of this measure and, unless noNeighbours, of the
    // rest of the staff.
    void ReassignVoices(CEditTransaction* transaction, bool graceOnly, bool noNeighbours);
    void ReassignVoicesHere(CEditTransaction* transaction)
    {
        ReassignVoices(transaction, false, true);
    }
    bool HasVoice(int voice) const;
    void GetUsedVoices(bool flags[4]) const;
    int CountUsedVoices() const;
    CRestChunk* GetWholeMeasureRest() const;
    void GetVoiceNeighbours(const CDurationChunk* chunk, int voice, CDurationChunk*& before,
                            CDurationChunk*& after) const;

    // ---- measure-wide passes
    // No chunks, or only clefs, MIDI meta events and pieces of spanning symbols.
    bool IsEmpty() const;
    // Every chunk and the key signature in effect, then the measure itself.
    void DeselectAll();
    void ClearHighlights();
    // The columns that hold a selected member.
    int CountSelectedEvents() const;
    // Columns drop their empty members; then every chunk without content goes.
    void DeleteInvalidChunksUndoable(CEditTransaction* transaction);

    // ---- beaming, velocities and lyric lines (MeasureBeaming.cpp)
    // A beam over two or more stems, fitted to them.
    void BeamChunks(CEditTransaction* transaction, const std::vector<CDurationChunk*>& stems);
    // Runs of unbeamed eighths and shorter are beamed; a longer chunk ends a run.
    void AutoBeam(CEditTransaction* transaction, const std::vector<CDurationChunk*>& chunks);
    // The stems cut into beats, each beat auto-beamed.
    void BeamByBeats(CEditTransaction* transaction, const std::vector<CDurationChunk*>& stems);
    // Ticks of a beat for beaming: the beat table's count times the time
    // signature's unit; a quarter without a signature or below one tick.
    int32_t GetBeamingBeatLength() const;
    void AutoBeamMeasure(CEditTransaction* transaction);
    // The stems in the second and fourth voice slots turn the other way.
    void ReverseEvenVoiceStems(CEditTransaction* transaction);
    // Durations of the events guessed from their spacing (tablature).
    void Format();
    // Beams of at most one stem go, unless they hold grace stems.
    void RemoveLoneBeams(CEditTransaction* transaction);
    bool SmoothVelocitiesUndoable(CEditTransaction* transaction, double factor);
    bool SetDefaultVelocityUndoable(CEditTransaction* transaction);
    bool IsLyricLineEmpty(int line) const;
    void InsertLyricLineUndoable(CEditTransaction* transaction, int line);
    void DeleteLyricLineUndoable(CEditTransaction* transaction, int line);
    void CompactLyricLines();
    // A column holding a selected member takes in the selected members of
    // the next columns while it has free slots; columns left empty go.
    void MergeSelectedEvents(CEditTransaction* transaction);

    // ---- column passes (MeasureEventPasses.cpp)
    // Deletes the first column without members until there is none.
    void DeleteEmptyEventsUndoable(CEditTransaction* transaction);
    // Columns without members leave at once (no undo).
    void DeleteEmptyEvents();
    // Every column holding a selected member and several voices gives each
    // voice a column; emptied columns go.
    void SplitSelectedEvents(CEditTransaction* transaction);
    // Mean width of the recognised heads of the non-grace stems on the page
    // image; the line spacing without any.
    int32_t GetAverageHeadWidth() const;
    // The merge distance for a "join offset voices" list entry: 0, 1/8, 1/4,
    // 1/2, 3/4 or a whole head width, rounded half up.
    int32_t GetMergeDistance(int32_t setting) const;
    // Columns whose page-image gap to the anchor is at most the distance join
    // it, with their lyrics; emptied columns go.
    void MergeCloseEvents(int32_t distance, CEditTransaction* transaction);
    void MergeNearbyChords(CEditTransaction* transaction);
    // Tempo marks (temk) drawn toward their middle, kept within 30 to 200.
    bool SmoothTempoMarksUndoable(CEditTransaction* transaction, double factor);
    // For each beam of the source, the stems of the same voice between its
    // first and last stem's times are auto-beamed here.
    void CopyBeamingFrom(CEditTransaction* transaction, const CMeasure& source);
    void CollectLyricLines(std::vector<CLyricLine>& lines) const;

    // ---- paste and collecting (ScorePaste.cpp)
    // Pastes this measure's content into the target at offset (1/32768 of a
    // measure; whole widths move on to the following bars); the map learns
    // every copy and where the measure went. Without a context the measure's
    // attributes go too.
    void PasteInto(CMeasure* target, CEditTransaction* transaction, ISpanMeasureMap& map,
                   const CPasteContext* context, int32_t offset) const;
    // Hands the collector the bar's time signature, the members of every
    // column and every other chunk, then the measure as a whole.
    void CollectAll(CSelectionCollector& collector) const;
    // The same for a selected measure; otherwise only what is selected.
    void CollectSelection(CSelectionCollector& collector) const;
    // ---- selection and position passes (SelectionPasses.cpp); "selected"
    // columns hold a selected member, whose selected stems take the edit
    void ToggleStemFlagOfSelected(CEditTransaction* transaction);
    // The selected stems take a new stem's articulation record.
    void ResetArticulationsOfSelected(CEditTransaction* transaction);
    void SetArticulationOfSelected(CEditTransaction* transaction, int articulation, bool above);
    // The first two selected members of each column exchange voices.
    void SeparateSelectedVoices(CEditTransaction* transaction);
    // The smallest position word of the chunks with the tag (only selected
    // ones when asked); 0x7FFFFFFF without any.
    int32_t GetLowestPosition(Tag tag, bool selectedOnly) const;
    void SetPositionsUndoable(CEditTransaction* transaction, Tag tag, bool selectedOnly, int32_t position);
    // Every stem (with stems) and rest (with rests) of the columns takes the value.
    void SetDurationParamUndoable(CEditTransaction* transaction, int parameter, int32_t value, bool stems,
                                  bool rests);
    // Every stem re-links the incomplete ties of its heads (one without a
    // neighbouring note goes); true when any was incomplete.
    bool RefreshStemLinks(CEditTransaction* transaction);
    // Every stem arranges its heads again.
    void RefreshVoiceChunks();
    // Every column lays its voices out again.
    void RelayoutEvents();

    // ---- editing
    void SetParamUndoable(CEditTransaction* transaction, int number, int32_t value);
    void SetSpacingUndoable(CEditTransaction* transaction, int32_t above, int32_t below,
                            int32_t lineSpacing);
    void ScaleSpacingUndoable(CEditTransaction* transaction, int percent);
    void CopyFormatTo(CMeasure* target, CEditTransaction* transaction, bool withVisibility,
                      bool keepLines) const;
    void SetVisibleUndoable(CEditTransaction* transaction, bool visible);
    void SetRepeatLastUndoable(CEditTransaction* transaction, bool repeat);
    void EndMultiRestUndoable(CEditTransaction* transaction);
    void InsertRepeatLastUndoable(CEditTransaction* transaction);
    void SetRecogRectUndoable(CEditTransaction* transaction, const CPageRect& rect);
    CClefChunk* SetStartClefKindUndoable(CEditTransaction* transaction, int kind);
    CKeySignatureChunk* SetKeySignatureUndoable(CEditTransaction* transaction, int count, int kind,
                                                bool keepFollowing);
    void MoveClefAndKeyTo(CEditTransaction* transaction, CMeasure* target);
    CClefChunk* SetClefRangeUndoable(CEditTransaction* transaction, int kind, int32_t from,
                                     int32_t to);
    void RemoveRedundantClefsUndoable(CEditTransaction* transaction);
    // Without a transaction: a clef of the model's kind at x 0 opens the measure.
    CClefChunk* CreateStartClefLike(const CClefChunk& model, int32_t id);
    // The measure may be gone afterwards (when the transaction does not record).
    void DeleteUndoable(CEditTransaction* transaction);
    void ClearUndoable(CEditTransaction* transaction, bool hide);
    void Clear(RemovalList* removed, bool hide);
    void DeleteChunksUndoable(CEditTransaction* transaction, Tag tag, int32_t from, int32_t to,
                              bool includeSpanning, bool onlyAtStart);
    void DeleteChunksOfTagUndoable(CEditTransaction* transaction, Tag tag, bool includeSpanning);
    void DeleteVerticalEventsUndoable(CEditTransaction* transaction);
    void DeleteChunksExceptUndoable(CEditTransaction* transaction, const std::vector<Tag>& tags);
    void DeleteSelectionUndoable(CEditTransaction* transaction);
    void DeleteVoiceUndoable(CEditTransaction* transaction, int voice);
    void MoveAllChunksTo(CMeasure* target);
    // False (nothing changed) for a split at or beyond an edge.
    bool SplitUndoable(int32_t splitX, CMeasure* newMeasure, CEditTransaction* transaction);
    void JoinUndoable(CMeasure* source, CEditTransaction* transaction, bool keepPositions);
    void ScalePositionsUndoable(int32_t from, int32_t to, CEditTransaction* transaction);
    void MoveTextsAndTempoUndoable(CEditTransaction* transaction, CMeasure* target);
    void AlignEventsToUndoable(CEditTransaction* transaction, CMeasure* other);
    CRestChunk* InsertRestAt(CEditTransaction* transaction, double fraction, uint32_t durationBits,
                             int voice);
    CRestChunk* InsertMeasureRest(CEditTransaction* transaction);
    // Deletes the tempo marks without a box; true when one went.
    bool DeleteTempoMarksUndoable(CEditTransaction* transaction);
    // Every column rebuilds its stems for the staff's kind; empty columns go.
    void ConvertStemsForTablature(CEditTransaction* transaction);
    // Spanning markers before the first (after the last) column are moved
    // next to it or into the neighbouring bar; a span left without room is
    // deleted. Deleted objects join skip (when given) and are passed over.
    void FixLeadingMarkersUndoable(CEditTransaction* transaction, RemovalList* skip);
    void FixTrailingMarkersUndoable(CEditTransaction* transaction, RemovalList* skip);
    void FixMarkerUndoable(CEditTransaction* transaction, CMeasureChunk* marker, RemovalList* skip);

private:
    std::vector<int32_t>& PendingList(std::size_t list);
    std::unique_ptr<CMeasureChunk> TakeChunk(CMeasureChunk* chunk, bool deleting,
                                             RemovalList* removed);
    void RecomputeSystem();
    bool ChunkIsListed(int32_t id) const;
    CDurationChunk* FindVoiceChunk(const CDurationChunk* chunk, int voice, bool backward) const;

    CSystem* m_system = nullptr;
    CStaff* m_staff = nullptr;
    CClefChunk* m_startClef = nullptr;
    CClefChunk* m_endClef = nullptr;
    CKeySignatureChunk* m_keySignature = nullptr;
    CDynaSymbolChunk* m_startDynamics = nullptr;
    CDynaSymbolChunk* m_endDynamics = nullptr;
    int32_t m_spaceAbove = kDefaultSpace;
    int32_t m_spaceBelow = kDefaultSpace;
    int32_t m_lineSpacing = kDefaultLineSpacing;
    int32_t m_displayLineSpacing = kDefaultLineSpacing;
    int32_t m_positionWord = kDefaultPositionWord;
    int32_t m_lyricLineCount = 0;
    int32_t m_lineCount = kDefaultLineCount;
    int32_t m_lineBase = kBottomLineStep;
    uint32_t m_hiddenLineMask = 0;
    bool m_shown = true;
    bool m_laidOut = true;
    bool m_repeatLast = false;
    bool m_measureSelected = false;
    bool m_blockMark = false;
    bool m_measureHighlighted = false;
    std::vector<std::unique_ptr<CMeasureChunk>> m_chunks;
    int32_t m_xOffset = 0;
    int32_t m_duration = 0;
    bool m_wrongDuration = false;
    CPageRect m_recogRect;
};
