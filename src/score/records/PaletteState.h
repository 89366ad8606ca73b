#pragma once
// The palette state of one score document: the checked tools, the custom
// tool values, where each palette and fly-out stood and the edit-mode word.
// The document owns it; the palette set applies it when the document's view
// becomes active.

#include <array>
#include <cstdint>

class CEnfReadStream;
class CEnfWriteStream;

// Score headers carry the record from this version on.
constexpr uint16_t kFirstVersionWithPaletteState = 581;

struct PaletteState {
    static constexpr int kCommandCount = 174; // commands 16400 to 16573
    static constexpr int kCustomValueCount = 5;
    static constexpr int kPaletteCount = 7;
    static constexpr int kFlyoutCount = 18;

    // A floating window: whether it is shown and, when it is, its top-left
    // corner in screen pixels.
    struct Place {
        bool shown = false;
        int32_t x = 0;
        int32_t y = 0;
        bool operator==(const Place&) const = default;
    };

    // False: the palettes take the default layout instead.
    bool valid = false;
    std::array<bool, kCommandCount> checked{};
    std::array<uint16_t, kCustomValueCount> custom{};
    std::array<Place, kPaletteCount> palettes{};
    std::array<Place, kFlyoutCount> flyouts{};
    uint32_t mode = 0;

    // Fills the record from the score header. A list whose count is not the
    // expected one is passed over and leaves the record not valid, so the
    // fields after it are still read in step.
    void Read(CEnfReadStream& stream);
    // Nothing writes the record back: the writer stores the single byte 0
    // ("no record"), so a document read again starts with the default layout.
    void Write(CEnfWriteStream& stream) const;

    bool operator==(const PaletteState&) const = default;
};
