#pragma once
// The application settings the playback engine reads (set at start-up; null in
// tests that need none: every setting then reads as 0 or off).

#include <cstdint>

class IPropertiesOwner;

void SetPlaybackSettings(IPropertiesOwner* settings);
// Defines, at their defaults and not persisting, the settings the engine
// reads, for owners outside the application (tools, tests).
void DefinePlaybackSettingDefaults(IPropertiesOwner& settings);
IPropertiesOwner* GetPlaybackSettings();

bool PlaybackSettingBool(uint32_t id);
int32_t PlaybackSettingInt(uint32_t id);
uint32_t PlaybackSettingDword(uint32_t id);
uint32_t PlaybackPrefDword(uint32_t id);

// Setting ids.
constexpr uint32_t kSettingEcho = 1429;
constexpr uint32_t kSettingExternalTimer = 1430;
constexpr uint32_t kSettingMetronomeOn = 1431;
constexpr uint32_t kSettingPrimaryBeat = 1432;
constexpr uint32_t kSettingSecondaryBeat = 1433;
constexpr uint32_t kSettingPrimaryPitch = 1434;
constexpr uint32_t kSettingSecondaryPitch = 1435;
constexpr uint32_t kSettingPrimaryVolume = 1436;
constexpr uint32_t kSettingSecondaryVolume = 1437;
constexpr uint32_t kSettingMetronomePort = 1438;
constexpr uint32_t kSettingMetronomeChannel = 1439;
constexpr uint32_t kSettingSynchroStart = 1440;
constexpr uint32_t kSettingLeadIn = 1441;
constexpr uint32_t kSettingModWheelVelocity = 1825;
constexpr uint32_t kSettingChannelColour = 1284;
constexpr uint32_t kSettingNoteKey = 1301;
