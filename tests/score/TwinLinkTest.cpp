/*
 * Checks the two-way link between a CScoreSyncObject and a CMidiSyncObject. Setting a partner from
 * either side writes both pointers, while unlinking, clearing or destroying a score object resets
 * the partner's pointer only if it still points back. Two subclasses override Unlink, one to count
 * the calls and one to drop just its own pointer. The objects live on the stack, so inner scopes
 * decide which side dies first.
 */
#include <gtest/gtest.h>

#include <memory>

#include "score/TwinLink.h"

namespace {

class CCountingMidi : public CMidiSyncObject {
public:
    int unlinks = 0;
    CScoreSyncObject* Unlink() override
    {
        // Counts, then leaves the work to the base, so the link behaves as it would without the
        // counter.
        ++unlinks;
        return CMidiSyncObject::Unlink();
    }
};

// A note group keeps its partner's pointer when it unlinks.
class CGroupLikeMidi : public CMidiSyncObject {
public:
    CScoreSyncObject* Unlink() override
    {
        CScoreSyncObject* former = GetScorePartner();
        ClearScorePartner();
        return former;
    }
};

} // namespace

TEST(TwinLink, PairingAgainMovesThePartner)
{
    CScoreSyncObject s;
    CCountingMidi m, m2;
    s.SetMidiPartner(&m);
    EXPECT_EQ(s.GetMidiPartner(), &m);
    EXPECT_EQ(m.GetScorePartner(), &s);

    s.SetMidiPartner(&m); // already paired: nothing happens
    // Unlinking and pairing again would leave the same pointers, so only the count shows that the
    // setter did nothing.
    EXPECT_EQ(m.unlinks, 0);

    s.SetMidiPartner(&m2);
    EXPECT_EQ(m.unlinks, 1);
    EXPECT_EQ(m.GetScorePartner(), nullptr);
    EXPECT_EQ(s.GetMidiPartner(), &m2);
    EXPECT_EQ(m2.GetScorePartner(), &s);
}

TEST(TwinLink, ScorePartnerSetterPairsBothSides)
{
    CScoreSyncObject s;
    CMidiSyncObject m, m2;
    m.SetScorePartner(&s);
    EXPECT_EQ(s.GetMidiPartner(), &m);
    m2.SetScorePartner(&s);
    EXPECT_EQ(s.GetMidiPartner(), &m2);
    // Taking s for m2 also released m, so no two MIDI objects claim the same score object here.
    EXPECT_EQ(m.GetScorePartner(), nullptr);
}

TEST(TwinLink, DestroyingEitherSideUnpairsTheOther)
{
    CScoreSyncObject s;
    {
        CMidiSyncObject m;
        s.SetMidiPartner(&m);
    }
    EXPECT_EQ(s.GetMidiPartner(), nullptr);

    CMidiSyncObject m;
    {
        CScoreSyncObject s2;
        s2.SetMidiPartner(&m);
    }
    EXPECT_EQ(m.GetScorePartner(), nullptr);

    // An object whose partner points elsewhere leaves that pointer alone.
    CScoreSyncObject owner;
    {
        CScoreSyncObject stale;
        stale.SetMidiPartner(&m);
        owner.SetMidiPartner(&m); // m now points at owner; stale still points at m
        EXPECT_EQ(stale.GetMidiPartner(), &m);
    }
    EXPECT_EQ(m.GetScorePartner(), &owner);
}

TEST(TwinLink, NoteGroupUnlinkKeepsThePartnersPointer)
{
    CGroupLikeMidi group;
    CScoreSyncObject symbol;
    symbol.SetMidiPartner(&group);
    EXPECT_EQ(group.Unlink(), &symbol);
    EXPECT_EQ(group.GetScorePartner(), nullptr);
    EXPECT_EQ(symbol.GetMidiPartner(), &group);
    // The group has already dropped its side, so symbol holds the last pointer of the link; it is
    // cleared before either object is destroyed.
    symbol.SetMidiPartner(nullptr);
}

TEST(TwinLink, UnlinkClearsOnlyAPartnerThatPointsBack)
{
    CScoreSyncObject s, other;
    CMidiSyncObject m;
    s.SetMidiPartner(&m);
    other.SetMidiPartner(&m); // m now points at other; s still points at m
    EXPECT_EQ(m.GetScorePartner(), &other);
    // Unlink still returns the former partner, although m has moved on to other and keeps that
    // pointer.
    EXPECT_EQ(s.Unlink(), &m);
    EXPECT_EQ(m.GetScorePartner(), &other);
    EXPECT_EQ(s.GetMidiPartner(), nullptr);
}

TEST(TwinLink, ClearingTheScoreSideClearsThePartnersPointer)
{
    CScoreSyncObject s, other;
    CMidiSyncObject m;
    s.SetMidiPartner(&m);
    s.SetMidiPartner(nullptr);
    EXPECT_EQ(s.GetMidiPartner(), nullptr);
    EXPECT_EQ(m.GetScorePartner(), nullptr);

    // A partner that points elsewhere keeps its pointer.
    s.SetMidiPartner(&m);
    other.SetMidiPartner(&m);
    s.SetMidiPartner(nullptr);
    EXPECT_EQ(m.GetScorePartner(), &other);
}
