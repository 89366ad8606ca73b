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
    const auto* message = dynamic_cast<const CPlaybackMessageEvent*>(event);
    return message ? message->Message() : 0;
}
