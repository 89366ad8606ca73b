#pragma once
// Small helpers that the note-head and stem edits share: a labelled step of
// the caller's transaction and a new spanning-symbol data object.

#include <cstdint>

#include "score/ScoreObject.h"

class CEditTransaction;
class CLongChunkData;
class CStaff;

// Opens a labelled step of the transaction (none without one) and closes it
// when it goes out of scope, so that every return path ends the step.
class CEditStep {
public:
    CEditStep(CEditTransaction* transaction, int32_t labelId);
    ~CEditStep();
    CEditStep(const CEditStep&) = delete;
    CEditStep& operator=(const CEditStep&) = delete;

private:
    CEditTransaction* m_transaction;
};

// A data object of the tag on the staff with a new id: COpLongChunkCreate
// when the transaction records, else at once. Null when none came about.
CLongChunkData* CreateSpanDataUndoable(CEditTransaction* transaction, CStaff& staff, Tag tag);
