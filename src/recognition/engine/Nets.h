#pragma once
// The 21 built-in nets. They share one shape and differ in their class tables;
// each reads its weights from the stream built into the program.

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "recognition/engine/LearnedNet.h"

namespace tessel {

struct NetDescription {
    std::string_view fileName;
    std::span<const int32_t> classCodes; // by output index
};

class BuiltInNet : public LearnedNet {
public:
    int32_t ClassCount() const override;
    int32_t ClassId(int32_t output) const override;
    std::string Name() const override;
    int32_t WeightCount() const override;
    std::span<const unsigned char> Weights() const override;

protected:
    // Loads at once when load is set.
    BuiltInNet(const NetDescription& description, bool load);
    // Shared by every net of the program with the same stream.
    std::shared_ptr<const NetLayerSet> ReadLayers(std::span<const unsigned char> bytes) const override;

private:
    NetDescription m_description;
};

#define TESSEL_BUILT_IN_NET(NetClass)          \
    class NetClass final : public BuiltInNet { \
    public:                                    \
        explicit NetClass(bool load = false);  \
    };

TESSEL_BUILT_IN_NET(AllNet)
TESSEL_BUILT_IN_NET(MusicalSymbolsNet)
TESSEL_BUILT_IN_NET(RestsNet)
TESSEL_BUILT_IN_NET(NetDigits)
TESSEL_BUILT_IN_NET(TimeSignNumbersNet)
TESSEL_BUILT_IN_NET(FlagNet)
TESSEL_BUILT_IN_NET(SingleDigitsNet)
TESSEL_BUILT_IN_NET(NoteheadsNet)
TESSEL_BUILT_IN_NET(SolidNoteheadsNet)
TESSEL_BUILT_IN_NET(PedalsNet)
TESSEL_BUILT_IN_NET(SemicircleTimeSignNet)
TESSEL_BUILT_IN_NET(ShortTieNet)
TESSEL_BUILT_IN_NET(DotNet)
TESSEL_BUILT_IN_NET(SimileMarkNet)
TESSEL_BUILT_IN_NET(StemMiddlesNet)
TESSEL_BUILT_IN_NET(StemNotesLinesNet)
TESSEL_BUILT_IN_NET(StemNotesSpacesNet)
TESSEL_BUILT_IN_NET(TrillNet)
TESSEL_BUILT_IN_NET(WholeNotesNet)
TESSEL_BUILT_IN_NET(WholeNotesOnLineNet)
TESSEL_BUILT_IN_NET(WholeNotesOnSpaceNet)

#undef TESSEL_BUILT_IN_NET

} // namespace tessel
