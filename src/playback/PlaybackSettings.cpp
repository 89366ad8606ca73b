/*
 * Keeps one process-wide pointer to the settings owner and gives the playback engine short read
 * functions over it. SetPlaybackSettings takes no ownership, so whoever sets the pointer must
 * clear or replace it before the owner is destroyed. While it is null, readers answer 0 or false.
 */
#include "playback/PlaybackSettings.h"

#include "playback/PlaybackMessages.h"
#include "settings/PropertiesOwner.h"

namespace {
IPropertiesOwner* g_settings = nullptr;
}

void SetPlaybackSettings(IPropertiesOwner* settings)
{
    g_settings = settings;
}

void DefinePlaybackSettingDefaults(IPropertiesOwner& settings)
{
    settings.BeginPrefSet(false);
    // Ids run from 1284 to 1299; channel 15 gets the value 0x01000F.
    for (uint32_t channel = 0; channel < 16; ++channel)
        settings.DefineDword(kSettingChannelColour + channel, false, 0x010000 + channel);
    settings.BeginSettingSet(false);
    // The 128 ids, 1301 to 1428, end just below kSettingEcho.
    for (uint32_t note = 0; note < 128; ++note)
        settings.DefineDword(kSettingNoteKey + note, false, 0);
    for (uint32_t id = kSettingEcho; id <= kSettingSecondaryBeat; ++id)
        settings.DefineBool(id, false, false);
    // Must follow the id order from 1434: two pitches, two volumes, port, channel.
    const int32_t metronome[] = {42, 43, 120, 90, 1, 9};
    for (uint32_t i = 0; i < 6; ++i)
        settings.DefineInt(kSettingPrimaryPitch + i, false, metronome[i]);
    settings.DefineBool(kSettingSynchroStart, false, false);
    settings.DefineInt(kSettingLeadIn, false, 2);
    settings.DefineBool(kSettingModWheelVelocity, false, false);
}

IPropertiesOwner* GetPlaybackSettings()
{
    return g_settings;
}

bool PlaybackSettingBool(uint32_t id)
{
    return g_settings && g_settings->GetSettingBool(id);
}

int32_t PlaybackSettingInt(uint32_t id)
{
    return g_settings ? g_settings->GetSettingInt(id) : 0;
}

uint32_t PlaybackSettingDword(uint32_t id)
{
    return g_settings ? g_settings->GetSettingDword(id) : 0;
}

uint32_t PlaybackPrefDword(uint32_t id)
{
    return g_settings ? g_settings->GetPrefDword(id) : 0;
}

unsigned CPlaybackMessageEvent::MessageOf(const QEvent* event)
{
    // The cast gives null for a null event and for another event type, and both read as message 0.
    const auto* message = dynamic_cast<const CPlaybackMessageEvent*>(event);
    return message ? message->Message() : 0;
}
