/*
 * Gives each localiser failure its own type, so that a handler can take one kind or a whole
 * family, and a text through the virtual Describe. Two macros stamp out the simple classes, one
 * for errors that carry a number and one for those that do not. The exceptions hold plain values
 * and own nothing beyond them.
 */
#pragma once
// Exceptions of the localisers. Two roots: `CLocExc` (caught by the passes
// and the per-stem loops) and `CLocExc_BadNum` (index errors and full
// tables, which leave the passes). `CLocLostLocalizerAllocateError` derives
// from neither.

#include <cstdint>
#include <string>

class CLocExc {
public:
    virtual ~CLocExc() = default;
    virtual std::string Describe() const;
};

class CLocExc_BadNum {
public:
    explicit CLocExc_BadNum(int32_t number) : num(number) {}
    virtual ~CLocExc_BadNum() = default;
    virtual std::string Describe() const;
    int32_t num;

protected:
    // Takes the name as an argument because the base cannot know which derived class is reporting.
    std::string Format(const char* name) const;
};

// The stringised class name keeps type and text in step: CLocExc_BadNumStem thrown with 7
// describes itself as CLocExc_BadNumStem(7). A new numbered error needs only another line below.
#define MELVORA_LOCEXC_BADNUM(Name)                                     \
    class Name : public CLocExc_BadNum {                                \
    public:                                                             \
        explicit Name(int32_t number) : CLocExc_BadNum(number) {}       \
        std::string Describe() const override { return Format(#Name); } \
    };
MELVORA_LOCEXC_BADNUM(CLocExc_BadNumStave)
MELVORA_LOCEXC_BADNUM(CLocExc_BadNumStem)
MELVORA_LOCEXC_BADNUM(CLocExc_BadNumNote)
MELVORA_LOCEXC_BADNUM(CLocExc_BadStaveParamsTrBufNum)
#undef MELVORA_LOCEXC_BADNUM

#define MELVORA_LOCEXC_PLAIN(Name)                              \
    class Name : public CLocExc {                               \
    public:                                                     \
        std::string Describe() const override { return #Name; } \
    };
MELVORA_LOCEXC_PLAIN(CLocExc_NoEmptyStem)
MELVORA_LOCEXC_PLAIN(CLocExc_BadStaveParams)
MELVORA_LOCEXC_PLAIN(CLocExc_BadStaveParamsTrBuf)
MELVORA_LOCEXC_PLAIN(CLocExc_BadStaveParamsCut)
MELVORA_LOCEXC_PLAIN(CLocExc_NoStemsInBeam)
MELVORA_LOCEXC_PLAIN(CLocExc_NoMemory)
MELVORA_LOCEXC_PLAIN(CLocExc_NoEmptyNote)
MELVORA_LOCEXC_PLAIN(CLocExc_NoTakenNote)
MELVORA_LOCEXC_PLAIN(CLocExc_NoEmptyNoteTry)
MELVORA_LOCEXC_PLAIN(CLocExc_NotRecognizedBeam)
#undef MELVORA_LOCEXC_PLAIN

class CLocExc_BadRect : public CLocExc {
public:
    CLocExc_BadRect(int32_t l, int32_t t, int32_t r, int32_t b) : left(l), top(t), right(r), bottom(b) {}
    std::string Describe() const override;
    int32_t left, top, right, bottom;
};

// Without a shared base or a Describe, it is taken only by a handler that names it or by a
// catch-all.
class CLocLostLocalizerAllocateError {};
