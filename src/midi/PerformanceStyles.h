#pragma once
// The performance styles: the swing plays pairs of beamed eighths long-short,
// the randomizer moves notes and changes their velocities by random amounts.

#include <cstdint>

#include "midi/MidiStyles.h"

class CMidi;

class CStyleSwing : public CMidiStyle {
public:
    CStyleSwing() : CMidiStyle(kKindSwing) {}
    void ApplyBeforeGroups(CMidiMeasure* measure) override;
    // The measure, and the neighbour a pair across its bar line reaches.
    void MarkDirty(CMidiMeasure* measure) override;
};

// Integers 0 to 32767 from a linear congruential generator.
class CStyleRandomGenerator {
public:
    explicit CStyleRandomGenerator(uint32_t seed) : m_state(seed) {}
    void Seed(uint32_t seed) { m_state = seed; }
    int Next();

private:
    uint32_t m_state;
};

class CMidiRandomStyle : public CMidiStyle {
public:
    // Seeded from the clock.
    CMidiRandomStyle(uint32_t timeRange, uint32_t velocityRange);
    uint32_t GetTimeRange() const { return m_timeRange; }
    uint32_t GetVelocityRange() const { return m_velocityRange; }
    void SetRanges(uint32_t timeRange, uint32_t velocityRange);
    void Seed(uint32_t seed) { m_random.Seed(seed); }
    void ApplyBeforeGroups(CMidiMeasure* measure) override;
    void MarkDirty(CMidiMeasure* measure) override;

private:
    void Randomize(CMidiNote* note);
    uint32_t m_timeRange;
    uint32_t m_velocityRange;
    CStyleRandomGenerator m_random;
};

// The document's settings: swing and randomizer on, the randomizer's ranges.
constexpr uint32_t kSwingSetting = 8322;
constexpr uint32_t kRandomizerSetting = 8323;
constexpr uint32_t kRandomTimeSetting = 8324;
constexpr uint32_t kRandomVelocitySetting = 8326;

// The document's settings add, update or remove the styles of the MIDI
// document, its parts and tracks.
void ApplyPlaybackStyles(CMidi* midi);
