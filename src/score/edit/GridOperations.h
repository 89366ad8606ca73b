/*
 * Declares the undoable edits of a part's grid as operation objects that pair an Execute with a
 * CreateInverse. Changes of one value derive from CScoreValueOperation, which holds the old and
 * the new value; inserts, deletions and the swap derive from CScoreAtomOperation and keep the ids
 * and positions that rebuilding needs. Insert and delete classes take matching arguments, so
 * either can be built from the other's path. Barline and jump operations pass through
 * CBarlineTarget, which lets shared code reach their part and ids whatever the base. Operations
 * whose effect goes beyond a single bar override MarkStale to report a structural change.
 */
#pragma once
// Operations on the grid of a part: staves, measures as grid cells, systems,
// barlines and their jump symbols. Each has a free routine that the model's
// setters call when nothing is recorded.

#include <cstdint>
#include <string>
#include <utility>

#include "score/edit/Operation.h"
#include "score/ScoreObject.h"
#include "score/stream/DrumMaps.h"

class CBarlineChunk;
class CJumpChunk;

// ------------------------------------------------------------ free routines

// Takes the staff out of its manager and destroys it.
bool DeleteStaffFromGrid(CStaff& staff);
// Name and abbreviation go in together, as COpStaffNameAbbr records them, so a caller changing
// just one must pass the current text of the other.
void SetStaffNameAndAbbreviation(CStaff& staff, const std::string& name, const std::string& abbreviation);
// Removes the system from its part and destroys it, keeping one of its barlines.
bool DeleteSystemFromGrid(CSystem& system, bool keepEndBarline, RemovalList* removed);

// ------------------------------------------------------------ staves

class COpStaffIns : public CScoreAtomOperation {
public:
    COpStaffIns(CPart& part, int position, int32_t staffId, int32_t ossiaKind);
    // Builds the insertion from another operation's path and plain numbers. No CStaff is needed,
    // which matters when the staff has been destroyed and has to come back.
    COpStaffIns(const CScoreAtomOperation& path, int position, int32_t staffId, int32_t ossiaKind);
    bool Execute() override;
    std::unique_ptr<COperation> CreateInverse() override;

private:
    int m_position;
    // The id is chosen by the caller and not drawn during Execute, so a staff brought back can
    // carry the id that other recorded operations refer to.
    int32_t m_staffId;
    int32_t m_ossiaKind;
};

// Unlike COpStaffIns this class has no field for the staff id; its own fields are just the extra
// facts, position and ossia kind, that a re-insertion would need.
class COpStaffDel : public CScoreAtomOperation {
public:
    explicit COpStaffDel(CStaff& staff);
    COpStaffDel(const CScoreAtomOperation& path, int32_t staffId, int position, int32_t ossiaKind);
    bool Execute() override;
    std::unique_ptr<COperation> CreateInverse() override;

private:
    // Has to be read while the staff is still in place, since the position can't be asked of a
    // staff that is gone.
    int m_position;
    int32_t m_ossiaKind;
};

// The flags are recorded as one whole word, so undo puts back the complete set and not single
// bits.
class COpStaffBracketing : public CScoreValueOperation<int32_t> {
public:
    COpStaffBracketing(CStaff& staff, int32_t flags);
    // The bool keeps this constructor apart from the copy constructor, which would repeat the
    // change instead of reversing it. Forwarding to the base is enough because the class adds no
    // field of its own.
    COpStaffBracketing(const COpStaffBracketing& inverseOf, bool inverse) : CScoreValueOperation(inverseOf, inverse) {}
    bool Execute() override;
    std::unique_ptr<COperation> CreateInverse() override;
};

// Old and new value are complete drum map sets, so the inverse needs no knowledge of which map in
// the set was changed.
class COpStaffDrumSet : public CScoreValueOperation<CDrumMapSet> {
public:
    COpStaffDrumSet(CStaff& staff, const CDrumMapSet& maps);
    COpStaffDrumSet(const COpStaffDrumSet& inverseOf, bool inverse) : CScoreValueOperation(inverseOf, inverse) {}
    bool Execute() override;
    std::unique_ptr<COperation> CreateInverse() override;
};

// Both texts form one value and thus one undo step: going from ("Flute", "Fl.") to ("Oboe", "Ob.")
// is undone as a pair, never half.
class COpStaffNameAbbr : public CScoreValueOperation<std::pair<std::string, std::string>> {
public:
    COpStaffNameAbbr(CStaff& staff, const std::string& name, const std::string& abbreviation);
    COpStaffNameAbbr(const COpStaffNameAbbr& inverseOf, bool inverse) : CScoreValueOperation(inverseOf, inverse) {}
    bool Execute() override;
    std::unique_ptr<COperation> CreateInverse() override;
};

class COpStaffTemplate : public CScoreValueOperation<int32_t> {
public:
    COpStaffTemplate(CStaff& staff, int32_t number);
    COpStaffTemplate(const COpStaffTemplate& inverseOf, bool inverse) : CScoreValueOperation(inverseOf, inverse) {}
    bool Execute() override;
    std::unique_ptr<COperation> CreateInverse() override;
};

class COpStaffVoiceInstr : public CScoreValueOperation<int32_t> {
public:
    COpStaffVoiceInstr(CStaff& staff, int voice, int program);
    // The base constructor handles the value alone. The voice says where that value belongs, so it
    // must be copied here, or the inverse would write to an undefined voice.
    COpStaffVoiceInstr(const COpStaffVoiceInstr& inverseOf, bool inverse)
        : CScoreValueOperation(inverseOf, inverse), m_voice(inverseOf.m_voice)
    {
    }
    bool Execute() override;
    std::unique_ptr<COperation> CreateInverse() override;

private:
    int m_voice;
};

// A voice instrument's own transposition (kFollowTransposition: the staff's).
class COpStaffVoiceTransposition : public CScoreValueOperation<int32_t> {
public:
    COpStaffVoiceTransposition(CStaff& staff, int voice, int32_t transposition);
    COpStaffVoiceTransposition(const COpStaffVoiceTransposition& inverseOf, bool inverse)
        : CScoreValueOperation(inverseOf, inverse), m_voice(inverseOf.m_voice)
    {
    }
    // The base knows nothing of m_voice, so a merge decision that depends on the voice has to be
    // taken in this class. Two changes on the same staff can still concern different voices.
    bool CanMerge(const COperation& later) const override;
    bool Execute() override;
    std::unique_ptr<COperation> CreateInverse() override;

private:
    int m_voice;
};

// ------------------------------------------------------------ measures

class COpSwapMeasures : public CScoreAtomOperation {
public:
    // A staff and a system together name one cell of the grid, so the four arguments describe two
    // cells.
    COpSwapMeasures(CStaff& staffA, CSystem& systemA, CStaff& staffB, CSystem& systemB);
    // The unnamed bool only sets this apart from the copy constructor. Exchanging the same two
    // cells twice restores the start, so no old and new state is stored.
    COpSwapMeasures(const COpSwapMeasures& other, bool);
    bool Execute() override;
    std::unique_ptr<COperation> CreateInverse() override;
    // Structural: bars change places.
    void MarkStale(CStaleMark& mark) const override { mark.MarkStructure(); }

private:
    // The inherited path can name one cell; this second set of ids names the other. Ids are kept
    // instead of pointers, so they can be looked up again after objects were re-created.
    IdPath m_secondIds{};
};

// ------------------------------------------------------------ systems

class COpSystemIns : public CScoreAtomOperation {
public:
    // Two ids are needed because a system comes in together with a barline, just as COpSystemDel
    // removes a barline along with its system.
    COpSystemIns(CPart& part, int32_t systemId, int32_t barlineId, int position, bool takeEndSide);
    COpSystemIns(const CScoreAtomOperation& path, int32_t systemId, int32_t barlineId, int position,
                 bool takeEndSide);
    bool Execute() override;
    std::unique_ptr<COperation> CreateInverse() override;
    // Structural: bars come in or go.
    void MarkStale(CStaleMark& mark) const override { mark.MarkStructure(); }

private:
    int32_t m_systemId;
    int32_t m_barlineId;
    int m_position;
    // Counterpart of m_keepEndBarline in COpSystemDel; the path constructors of both classes take
    // this side flag as their last argument, after the same ids and position.
    bool m_takeEndSide;
};

class COpSystemDel : public CScoreAtomOperation {
public:
    COpSystemDel(CSystem& system, bool keepEndBarline);
    // Takes the same arguments in the same order as the path constructor of COpSystemIns. The
    // system id has no field in this class, while the barline id does, because the path doesn't
    // name that barline.
    COpSystemDel(const CScoreAtomOperation& path, int32_t systemId, int32_t barlineId, int position,
                 bool keepEndBarline);
    bool Execute() override;
    std::unique_ptr<COperation> CreateInverse() override;
    // Structural: bars come in or go.
    void MarkStale(CStaleMark& mark) const override { mark.MarkStructure(); }

private:
    // The barline the deletion destroys, which the inverse brings back.
    int32_t m_barlineId;
    // Index of the system in its part, kept so that the inverse can put it back between the same
    // neighbours.
    int m_position;
    bool m_keepEndBarline;
};

class COpSystemFavSysParam : public CScoreValueOperation<int32_t> {
public:
    COpSystemFavSysParam(CSystem& system, int number, int32_t value);
    // Besides the value, the parameter number must be carried over, or undo would write the old
    // value into an undefined parameter.
    COpSystemFavSysParam(const COpSystemFavSysParam& inverseOf, bool inverse)
        : CScoreValueOperation(inverseOf, inverse), m_number(inverseOf.m_number)
    {
    }
    bool Execute() override;
    std::unique_ptr<COperation> CreateInverse() override;
    // Structural: line and page breaks.
    void MarkStale(CStaleMark& mark) const override { mark.MarkStructure(); }

private:
    int m_number;
};

class COpSystemResize : public CScoreValueOperation<int32_t> {
public:
    // Differs from the merge kinds 1 and 5 of the chunk operations and 6 of the jump position. Two
    // operations sharing a number could no longer be told apart by it.
    static constexpr int32_t kMergeKind = 2;
    COpSystemResize(CSystem& system, int32_t width);
    COpSystemResize(const COpSystemResize& inverseOf, bool inverse) : CScoreValueOperation(inverseOf, inverse) {}
    bool Execute() override;
    std::unique_ptr<COperation> CreateInverse() override;
};

class COpSystemSetMultiRest : public CScoreValueOperation<int32_t> {
public:
    // Structural: a rest over several bars.
    void MarkStale(CStaleMark& mark) const override { mark.MarkStructure(); }
    COpSystemSetMultiRest(CSystem& system, int32_t count);
    COpSystemSetMultiRest(const COpSystemSetMultiRest& inverseOf, bool inverse)
        : CScoreValueOperation(inverseOf, inverse)
    {
    }
    bool Execute() override;
    std::unique_ptr<COperation> CreateInverse() override;
};

// ------------------------------------------------------------ barlines and jumps

CPart* PartOfPath(CScoreObject* object);

// Barlines are addressed by part (level 0) and barline id (level 4), jumps
// also by their id (level 5); nothing below the part is resolved by the path.
class CScoreAtomOperationAccess {
public:
    virtual ~CScoreAtomOperationAccess() = default;
    // Stores where the operation points without changing the score. The barline and the jump are
    // given by id, the part as an object.
    virtual void SetPartAndIds(CPart* part, int32_t barlineId, int32_t jumpId) = 0;
    // Returns null when the path no longer resolves, so callers must check before they search the
    // part for the barline.
    virtual CPart* ResolvePart() = 0;
    virtual const CScoreAtomOperation::IdPath& GetIds() const = 0;
};

// Base is CScoreAtomOperation or some CScoreValueOperation<Value>. The value operations are
// unrelated template instances for this purpose, so the second, non-template base gives helper
// code one type to work with for all of them.
template <class Base>
class CBarlineTarget : public Base, public CScoreAtomOperationAccess {
public:
    using Base::Base;
    void SetPartAndIds(CPart* part, int32_t barlineId, int32_t jumpId) override
    {
        // The explicit this is required: Base depends on the template parameter, and an
        // unqualified call would not be looked up in it.
        this->SetPathFromPart(part);
        this->SetPathId(CScoreAtomOperation::kChunk, barlineId);
        this->SetPathId(CScoreAtomOperation::kChild, jumpId);
    }
    CPart* ResolvePart() override
    {
        // Resolve has to succeed before PathObject is read, since the path keeps ids that must
        // first be turned into live objects.
        return this->Resolve() ? PartOfPath(this->PathObject(CScoreAtomOperation::kPart)) : nullptr;
    }
    // Needed although Base already has a GetIds: a method inherited from one base doesn't
    // implement the pure virtual of another. The Base:: prefix stops the call from recursing into
    // itself.
    const CScoreAtomOperation::IdPath& GetIds() const override { return Base::GetIds(); }
};

class CBarlineAtomOperation : public CBarlineTarget<CScoreAtomOperation> {
protected:
    // Declaring the path constructor below suppresses the implicit default constructor, so it is
    // asked for here for operations that fill in their path afterwards.
    CBarlineAtomOperation() = default;
    // The path (and score) of another operation, as inverses take it.
    explicit CBarlineAtomOperation(const CScoreAtomOperation& path) : CBarlineTarget(path, true) {}
};

template <class Value>
using CBarlineValueOperation = CBarlineTarget<CScoreValueOperation<Value>>;

class COpBarlineParam : public CBarlineValueOperation<int32_t> {
public:
    COpBarlineParam(CBarlineChunk& barline, int index, int32_t value);
    // The index is copied alongside the value pair; it selects the barline parameter and is the
    // same in both directions.
    COpBarlineParam(const COpBarlineParam& inverseOf, bool inverse)
        : CBarlineValueOperation<int32_t>(inverseOf, inverse), m_index(inverseOf.m_index)
    {
    }
    bool Execute() override;
    std::unique_ptr<COperation> CreateInverse() override;
    // Structural: repeats and endings reach other bars.
    void MarkStale(CStaleMark& mark) const override { mark.MarkStructure(); }

private:
    int m_index;
};

class COpBarlineAltRepeatNum : public CBarlineValueOperation<int32_t> {
public:
    // Structural: repeats and endings reach other bars.
    void MarkStale(CStaleMark& mark) const override { mark.MarkStructure(); }
    COpBarlineAltRepeatNum(CBarlineChunk& barline, int32_t number);
    COpBarlineAltRepeatNum(const COpBarlineAltRepeatNum& inverseOf, bool inverse)
        : CBarlineValueOperation<int32_t>(inverseOf, inverse)
    {
    }
    bool Execute() override;
    std::unique_ptr<COperation> CreateInverse() override;
};

class COpBarlineAltRepeatEnd : public CBarlineValueOperation<bool> {
public:
    // Structural: repeats and endings reach other bars.
    void MarkStale(CStaleMark& mark) const override { mark.MarkStructure(); }
    COpBarlineAltRepeatEnd(CBarlineChunk& barline, bool value);
    COpBarlineAltRepeatEnd(const COpBarlineAltRepeatEnd& inverseOf, bool inverse)
        : CBarlineValueOperation<bool>(inverseOf, inverse)
    {
    }
    bool Execute() override;
    std::unique_ptr<COperation> CreateInverse() override;
};

class COpJumpSymbolIns : public CBarlineAtomOperation {
public:
    // The jump doesn't exist yet, so its id and kind come from the caller, while the barline
    // supplies the place.
    COpJumpSymbolIns(CBarlineChunk& barline, int32_t jumpId, int kind);
    COpJumpSymbolIns(const CScoreAtomOperation& path, int32_t jumpId, int kind);
    bool Execute() override;
    std::unique_ptr<COperation> CreateInverse() override;
    // Structural: jumps reach other bars.
    void MarkStale(CStaleMark& mark) const override { mark.MarkStructure(); }

private:
    int32_t m_jumpId;
    int m_kind;
};

class COpJumpSymbolDel : public CBarlineAtomOperation {
public:
    explicit COpJumpSymbolDel(CJumpChunk& jump);
    COpJumpSymbolDel(const CScoreAtomOperation& path, int32_t jumpId, int kind);
    bool Execute() override;
    std::unique_ptr<COperation> CreateInverse() override;
    // Structural: jumps reach other bars.
    void MarkStale(CStaleMark& mark) const override { mark.MarkStructure(); }

private:
    // The id alone can't rebuild a jump; the kind is kept here so that the inverse can create the
    // same symbol again.
    int m_kind;
};

// The position word and the x offset travel as one pair, so a drag that changes both is undone in
// one step.
class COpJumpSymbolPos : public CBarlineValueOperation<std::pair<int32_t, int32_t>> {
public:
    // Structural: jumps reach other bars.
    void MarkStale(CStaleMark& mark) const override { mark.MarkStructure(); }
    static constexpr int32_t kMergeKind = 6;
    COpJumpSymbolPos(CJumpChunk& jump, int32_t positionWord, int32_t xOffset);
    COpJumpSymbolPos(const COpJumpSymbolPos& inverseOf, bool inverse) : CBarlineValueOperation<std::pair<int32_t, int32_t>>(inverseOf, inverse) {}
    bool Execute() override;
    std::unique_ptr<COperation> CreateInverse() override;
};

class COpHideJumpSymbol : public CBarlineValueOperation<bool> {
public:
    // Structural: jumps reach other bars.
    void MarkStale(CStaleMark& mark) const override { mark.MarkStructure(); }
    COpHideJumpSymbol(CJumpChunk& jump, bool hidden);
    COpHideJumpSymbol(const COpHideJumpSymbol& inverseOf, bool inverse) : CBarlineValueOperation<bool>(inverseOf, inverse) {}
    bool Execute() override;
    std::unique_ptr<COperation> CreateInverse() override;
};
