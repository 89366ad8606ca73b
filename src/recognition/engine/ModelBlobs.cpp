/*
 * Finds a model's bytes by file name, first among the blobs set for testing, then in a table of
 * those linked into the program. One macro list yields both the weak symbol declarations and the
 * table rows, so the two cannot drift apart. Each change to the test blobs raises a generation
 * counter, by which LearnedNet::SharedLayers knows to drop layers it parsed earlier.
 */
#include "recognition/engine/ModelBlobs.h"

#include <atomic>
#include <cstddef>
#include <map>
#include <string>

// The build embeds resources/models/<file name>.bin as melvora_model_<file name> when
// that file exists (net weights and the character classifier's models) and makes the linker keep it; a blob that is not
// there leaves its weak symbols null.
#define MELVORA_MODEL_BLOB(name)                                                 \
    extern "C" __attribute__((weak)) const unsigned char melvora_model_##name[]; \
    extern "C" __attribute__((weak)) const std::size_t melvora_model_##name##_size;
// Takes the address of the size, not its value: the symbol may be null, and reading it here would
// dereference that null.
#define MELVORA_MODEL_ENTRY(name) {#name, melvora_model_##name, &melvora_model_##name##_size},

// A new model needs its name added here; the name must be a valid identifier, as it becomes part
// of the symbols, and it must match the file name exactly.
#define MELVORA_MODELS(X)                                                                                              \
    X(all)                                                                                                             \
    X(musicalSymbolsNet) X(restsNet) X(digitRecognitionNet) X(timeSignNumbersNet) X(flagNet) X(SingleDigitsNet)        \
        X(noteheadsNet) X(solidNoteheadsNet) X(pedalsNet) X(semicircleTimeSignNet) X(shortTieNet) X(dotNet)            \
            X(SimileMarkNet) X(stemMiddlesNet) X(stemNotesLinesNet) X(stemNotesSpacesNet) X(TrillNet) X(wholeNotesNet) \
                X(wholeNotesOnLinesNet) X(wholeNotesOnSpacesNet) X(svm_tree) X(svm_ranges) X(class_table2)             \
                    X(digit_scorer) X(glyph_flag) X(grace_glyph) X(jump_glyph)

MELVORA_MODELS(MELVORA_MODEL_BLOB)

namespace tessel {

namespace {

struct EmbeddedBlob {
    const char* fileName;
    const unsigned char* bytes;
    const std::size_t* size;
};

const EmbeddedBlob kEmbeddedBlobs[] = {MELVORA_MODELS(MELVORA_MODEL_ENTRY)};

// The transparent std::less<> lets ModelBlob search by string_view without building a string.
std::map<std::string, std::span<const unsigned char>, std::less<>>& TestBlobs()
{
    static std::map<std::string, std::span<const unsigned char>, std::less<>> blobs;
    return blobs;
}

// Only the counter is atomic; the map of test blobs has no lock.
std::atomic<uint64_t> g_generation{0};

} // namespace

std::span<const unsigned char> ModelBlob(std::string_view fileName)
{
    const auto& testBlobs = TestBlobs();
    // An entry with an empty span still counts as found, which is how a test hides an embedded
    // model.
    if (const auto it = testBlobs.find(fileName); it != testBlobs.end())
        return it->second;
    for (const EmbeddedBlob& blob : kEmbeddedBlobs)
        if (fileName == blob.fileName && blob.bytes != nullptr && blob.size != nullptr)
            return {blob.bytes, *blob.size};
    return {};
}

void SetModelBlobForTesting(std::string_view fileName, std::span<const unsigned char> bytes)
{
    // Keeps only the span, so the caller's bytes must outlive their use here.
    TestBlobs()[std::string(fileName)] = bytes;
    ++g_generation;
}

void ClearModelBlobsForTesting()
{
    TestBlobs().clear();
    ++g_generation;
}

uint64_t ModelBlobGeneration()
{
    return g_generation.load();
}

} // namespace tessel
