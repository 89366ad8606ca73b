/*
 * Supplies the built-in nets with their class tables, the key of their weight stream and the
 * expected length of that stream. Each concrete net is just a constructor, generated by a macro,
 * that hands a description to BuiltInNet; the overrides there answer from that description. The
 * position of a code in its table is the net's output index, so a table's order and length are
 * part of the net's shape and must agree with the stream's output layer. The descriptions hold
 * views, which is why the tables live at namespace scope.
 */
#include "recognition/engine/Nets.h"

#include <algorithm>
#include <array>
#include <stdexcept>

#include "recognition/engine/ModelBlobs.h"

namespace tessel {

namespace {

// Floats of the shared layers: first and second convolution and the hidden layer
// with their headers, plus the output layer's header; each class adds 101.
constexpr int32_t kSharedFloats = 132830;
constexpr int32_t kFloatsPerClass = 101;

// Both ends are included: CodeRange<2, 7>() yields the six codes 2 to 7.
template <int32_t First, int32_t Last>
constexpr auto CodeRange()
{
    std::array<int32_t, Last - First + 1> codes{};
    for (int32_t i = 0; i < int32_t(codes.size()); ++i)
        codes[i] = First + i;
    return codes;
}

template <std::size_t... Sizes>
constexpr auto Concat(const std::array<int32_t, Sizes>&... parts)
{
    std::array<int32_t, (Sizes + ...)> all{};
    // The comma fold runs left to right, so each copy starts where the previous part ended and the
    // argument order becomes the output order.
    std::size_t at = 0;
    ((std::copy(parts.begin(), parts.end(), all.begin() + at), at += parts.size()), ...);
    return all;
}

// Capitals, small letters, digits, then the punctuation (no apostrophe).
constexpr auto kAllCodes =
    Concat(CodeRange<34, 59>(), CodeRange<66, 91>(), CodeRange<17, 26>(), CodeRange<2, 7>(), std::array<int32_t, 1>{13},
           CodeRange<9, 12>(), CodeRange<14, 16>(), CodeRange<27, 33>(), CodeRange<60, 65>(), CodeRange<92, 95>());
// Code 113 is left out: 17 codes up to 112 and 53 from 114 make 70.
constexpr auto kMusicalSymbolCodes = Concat(CodeRange<96, 112>(), CodeRange<114, 166>());
// Codes need not ascend; sorting such a table would give the same outputs different class ids.
constexpr std::array<int32_t, 11> kRestCodes{114, 115, 116, 117, 194, 195, 197, 198, 199, 200, 171};
constexpr auto kDigitCodes = CodeRange<17, 26>();
constexpr std::array<int32_t, 10> kTimeSignNumberCodes{173, 174, 175, 176, 177, 178, 179, 180, 183, 171};
constexpr std::array<int32_t, 6> kFlagCodes{202, 203, 204, 205, 206, 171};
constexpr std::array<int32_t, 7> kSingleDigitCodes{18, 19, 20, 21, 22, 23, 171};
constexpr std::array<int32_t, 3> kNoteheadCodes{169, 170, 171};
constexpr std::array<int32_t, 3> kPedalCodes{158, 159, 171};
constexpr std::array<int32_t, 3> kSemicircleCodes{125, 126, 171};
constexpr std::array<int32_t, 3> kShortTieCodes{207, 208, 171};
constexpr std::array<int32_t, 2> kDotCodes{15, 171};
constexpr std::array<int32_t, 2> kSimileCodes{193, 171};
constexpr std::array<int32_t, 2> kStemMiddleCodes{191, 171};
constexpr std::array<int32_t, 2> kStemNoteCodes{169, 171};
constexpr std::array<int32_t, 2> kTrillCodes{201, 171};
constexpr std::array<int32_t, 2> kWholeNoteCodes{97, 171};

// Guards the counts alone; a wrong code within a range of the right length still compiles.
static_assert(kAllCodes.size() == 93 && kMusicalSymbolCodes.size() == 70);

} // namespace

// The description is set before Load runs. Virtual calls made during this constructor stop at
// BuiltInNet's overrides, so a derived net's own override would not be reached from here.
BuiltInNet::BuiltInNet(const NetDescription& description, bool load) : m_description(description)
{
    if (load)
        Load();
}

int32_t BuiltInNet::ClassCount() const
{
    return static_cast<int32_t>(m_description.classCodes.size());
}

// Maps an output index to its code: with kDotCodes, 0 gives 15, 1 gives 171, and 2 or -1 throws.
int32_t BuiltInNet::ClassId(int32_t output) const
{
    if (output < 0 || output >= ClassCount())
        throw std::out_of_range("net output index");
    return m_description.classCodes[output];
}

std::string BuiltInNet::Name() const
{
    return EngineDataPath() + std::string(m_description.fileName);
}

// Counts floats, not bytes: three classes give 132830 + 3 * 101 = 133133.
int32_t BuiltInNet::WeightCount() const
{
    return kSharedFloats + kFloatsPerClass * ClassCount();
}

std::span<const unsigned char> BuiltInNet::Weights() const
{
    // Looked up by the bare file name, without the data path that Name() puts in front.
    return ModelBlob(m_description.fileName);
}

std::shared_ptr<const NetLayerSet> BuiltInNet::ReadLayers(std::span<const unsigned char> bytes) const
{
    // The class count is part of the stream's size, so one stream never
    // serves nets of different shapes.
    return SharedLayers(bytes);
}

// The codes argument must be an array of static lifetime, since the net keeps a span over it and
// no copy.
#define TESSEL_DEFINE_NET(NetClass, fileName, codes) \
    NetClass::NetClass(bool load) : BuiltInNet({fileName, codes}, load) {}

// The string is the stream's key and may differ from the class name, so renaming a class must
// leave it alone. Nets sharing a table still have keys of their own.
TESSEL_DEFINE_NET(AllNet, "all", kAllCodes)
TESSEL_DEFINE_NET(MusicalSymbolsNet, "musicalSymbolsNet", kMusicalSymbolCodes)
TESSEL_DEFINE_NET(RestsNet, "restsNet", kRestCodes)
TESSEL_DEFINE_NET(NetDigits, "digitRecognitionNet", kDigitCodes)
TESSEL_DEFINE_NET(TimeSignNumbersNet, "timeSignNumbersNet", kTimeSignNumberCodes)
TESSEL_DEFINE_NET(FlagNet, "flagNet", kFlagCodes)
TESSEL_DEFINE_NET(SingleDigitsNet, "SingleDigitsNet", kSingleDigitCodes)
TESSEL_DEFINE_NET(NoteheadsNet, "noteheadsNet", kNoteheadCodes)
TESSEL_DEFINE_NET(SolidNoteheadsNet, "solidNoteheadsNet", kNoteheadCodes)
TESSEL_DEFINE_NET(PedalsNet, "pedalsNet", kPedalCodes)
TESSEL_DEFINE_NET(SemicircleTimeSignNet, "semicircleTimeSignNet", kSemicircleCodes)
TESSEL_DEFINE_NET(ShortTieNet, "shortTieNet", kShortTieCodes)
TESSEL_DEFINE_NET(DotNet, "dotNet", kDotCodes)
TESSEL_DEFINE_NET(SimileMarkNet, "SimileMarkNet", kSimileCodes)
TESSEL_DEFINE_NET(StemMiddlesNet, "stemMiddlesNet", kStemMiddleCodes)
TESSEL_DEFINE_NET(StemNotesLinesNet, "stemNotesLinesNet", kStemNoteCodes)
TESSEL_DEFINE_NET(StemNotesSpacesNet, "stemNotesSpacesNet", kStemNoteCodes)
TESSEL_DEFINE_NET(TrillNet, "TrillNet", kTrillCodes)
TESSEL_DEFINE_NET(WholeNotesNet, "wholeNotesNet", kWholeNoteCodes)
TESSEL_DEFINE_NET(WholeNotesOnLineNet, "wholeNotesOnLinesNet", kWholeNoteCodes)
TESSEL_DEFINE_NET(WholeNotesOnSpaceNet, "wholeNotesOnSpacesNet", kWholeNoteCodes)

} // namespace tessel
