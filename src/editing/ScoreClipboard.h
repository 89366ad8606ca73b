#pragma once
// What the score editor asks of the program's one score clipboard (the
// paste engine the application owns); tests give their own.

#include <cstdint>

class CEditTransaction;
class CMeasure;
class CPart;
class CSystemManager;

class IScoreClipboard {
public:
    virtual bool HasFragment() const = 0;
    // The part's selection becomes the fragment (empty systems and staves
    // trimmed); false when nothing was copied.
    virtual bool CopySelectionOf(CPart& part) = 0;
    // Before bar `barIndex` (the bar count: after the last bar), in a step of its own.
    virtual void PasteAtBarline(CSystemManager& target, int barIndex, CEditTransaction* transaction,
                                bool replace) = 0;
    // From the position on, inside the caller's step.
    virtual void PasteAtVerticalEvent(CMeasure* target, int32_t position, CEditTransaction* transaction,
                                      bool replace) = 0;

protected:
    ~IScoreClipboard() = default;
};
