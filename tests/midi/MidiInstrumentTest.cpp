// The voice instruments of staves and the document's instrument list.

#include <gtest/gtest.h>

#include "midi/MidiInstrument.h"
#include "score/Staff.h"

TEST(MidiInstrument, FollowsTheStaffUntilItHasItsOwnValues)
{
    CStaff staff(1);
    CMidiInstrument* voice = staff.GetVoiceRecord(2);
    ASSERT_NE(voice, nullptr);
    // GetStoredProgram gives the raw field, here still the follow marker, while GetProgram
    // resolves that marker through the staff's template.
    EXPECT_EQ(voice->GetStoredProgram(), CMidiInstrument::kFollowProgram);
    EXPECT_EQ(voice->GetProgram(), staff.GetTemplateProgram());
    // The staff's own transposition is stored as "follow the staff".
    voice->SetTransposition(staff.GetTemplateTransposition());
    EXPECT_EQ(voice->GetStoredTransposition(), CMidiInstrument::kFollowTransposition);
    voice->SetTransposition(-3);
    EXPECT_EQ(voice->GetTransposition(), -3);
    voice->SetProgram(20);
    EXPECT_EQ(voice->GetProgram(), 20);
    EXPECT_FALSE(voice->IsPanSet());
    voice->SetPan(10);
    EXPECT_TRUE(voice->IsPanSet());
}

TEST(MidiInstrument, ChannelAssignmentAgainstTheListReference)
{
    CMidiInstrumentList list;
    CMidiInstrument* a = list.CreateInstrument();
    CMidiInstrument* b = list.CreateInstrument();
    CMidiInstrument* c = list.CreateInstrument();
    EXPECT_NE(a->GetId(), b->GetId());
    // a and b share channel 3 and c sits alone on channel 4; the expectations below all turn on
    // this split.
    a->SetChannel(3);
    b->SetChannel(3);
    c->SetChannel(4);

    // Without a reference each keeps its own flag.
    a->SetOwnChannelAssignment(true);
    EXPECT_TRUE(a->HasOwnChannelAssignment());
    EXPECT_TRUE(b->GetOwnChannelFlag()); // same channel and port: the flag is shared
    EXPECT_FALSE(c->GetOwnChannelFlag());

    // The reference now decides by channel: b on 3 matches a and falls back to the list, while c
    // on 4 differs and counts as having its own assignment although its flag is still false.
    a->SetAsListReference(true);
    EXPECT_EQ(list.GetReference(), a);
    EXPECT_FALSE(b->HasOwnChannelAssignment());
    EXPECT_TRUE(b->UsesListChannelAssignment());
    EXPECT_TRUE(c->HasOwnChannelAssignment());
    // Clearing from an instrument of another channel leaves the reference.
    c->SetAsListReference(false);
    EXPECT_EQ(list.GetReference(), a);
    // b is not the reference itself, but it shares channel 3 with it, so clearing through b is
    // enough.
    b->SetAsListReference(false);
    EXPECT_EQ(list.GetReference(), nullptr);
}

TEST(MidiInstrumentList, PercussionAndMembership)
{
    CMidiInstrumentList list;
    CMidiInstrument* percussion = list.GetPercussionInstrument();
    EXPECT_EQ(list.GetPercussionInstrument(), percussion);
    EXPECT_TRUE(percussion->IsDrumFlag());
    EXPECT_EQ(percussion->GetOwnName(), "Percussion");

    CMidiInstrument* adopted = list.AddInstrument(std::make_unique<CMidiInstrument>());
    EXPECT_NE(adopted->GetId(), -1);
    EXPECT_EQ(adopted->GetList(), &list);
    EXPECT_EQ(list.FindById(adopted->GetId()), adopted);

    CMidiInstrument stranger;
    // The stranger belongs to no list, so making it current must not turn it into the reference.
    list.SetCurrent(&stranger);
    EXPECT_EQ(list.GetReference(), nullptr);
    list.RemoveInstrument(adopted);
    // Only the percussion instrument made by the first request is left; the second request
    // returned the same one.
    EXPECT_EQ(list.GetCount(), 1);
}

TEST(MidiInstrumentList, ADestroyedInstrumentLeavesItsStaffVoice)
{
    CStaff staff(1);
    CMidiInstrumentList list;
    CMidiInstrument* instrument = list.CreateInstrument();
    instrument->SetStaffLink(&staff, 1);
    EXPECT_EQ(staff.PeekVoiceRecord(1), instrument);
    // Removal destroys the instrument, so the staff must drop its pointer for voice 1 or it would
    // be left dangling.
    list.RemoveInstrument(instrument);
    EXPECT_EQ(staff.PeekVoiceRecord(1), nullptr);
}
