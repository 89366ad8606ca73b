/*
 * Builds the template text an instrument table falls back on from a constant table of instruments.
 * The rows go through the same header and line formatters that write a user's template file, so
 * CInstrumentTable::ParseTemplateText reads both with one parser. The text is made on the first
 * call and shared after that.
 */
#include "score/records/InstrumentDefaults.h"

#include <iterator>

namespace {

// Program numbers count from 0 as in MIDI messages: the General MIDI violin, number 41 in printed
// lists, is 40 here. Transposition follows the semitone steps from written to sounding pitch, for
// instance -2 for the B flat clarinet and -9 for the alto saxophone.
struct BuiltInTemplate {
    const char* name;
    const char* abbreviation;
    int program;
    int transposition;
    // Colour bytes packed into one number: 4210752 is 0x404040, a grey with three equal parts.
    int32_t colour;
};

// Name-set numbers for the header line, in the numbering GetInstrumentName and GetDrumName use;
// they have to follow kNameSets if its rows move.
constexpr int kGeneralMidiInstruments = 0;
constexpr int kGeneralMidiDrums = 7;

// A row's position becomes its entry index, so inserting or moving a row shifts the indices of
// those after it.
constexpr BuiltInTemplate kBuiltInTemplates[] = {
    {"PianoR", "PiaR", 0, 0, 0},
    {"PianoL", "PiaL", 0, 0, 0},
    {"Electric Piano", "ElPiano", 4, 0, 4210752},
    {"Harpsichord", "Harpsi", 6, 0, 6250335},
    {"OrganR", "OrgR", 19, 0, 8421504},
    {"OrganL", "OrgL", 19, 0, 8421504},
    {"Pedal", "Ped", 19, 0, 8421504},
    {"Accordian", "Acdn", 21, 0, 11184810},
    {"Bandanion", "Bndn", 23, 0, 11184810},
    {"Nylon Guitar", "GuitNyl", 24, -12, 6291456},
    {"Jazz Guitar", "GuitJaz", 26, -12, 8388608},
    {"Rock Guitar", "GuitRck", 30, -12, 10485760},
    {"Acoustic Bass", "BassAc", 32, 0, 12582912},
    {"Fingered Bass", "BassFng", 33, 0, 14680064},
    {"Fretless Bass", "BassFtl", 33, 0, 16711680},
    {"Banjo", "Bnjo", 105, -12, 16728128},
    {"Sop Sax (Bb)", "SopSax", 64, -2, 96},
    {"Alto Sax (Eb)", "AltSax", 65, -9, 128},
    {"Tenor Sax (Bb)", "TenSax", 66, -14, 160},
    {"Bari Sax (Eb)", "BariSax", 67, -21, 192},
    {"Bass Sax (Bb)", "BsSax", 67, -14, 224},
    {"Flute", "Flu", 73, 0, 24576},
    {"Alto Flute (G)", "AltFlu", 73, -5, 32768},
    {"Piccolo", "Piclo", 72, 0, 38144},
    {"Oboe", "Obo", 68, 0, 43520},
    {"English Horn (F)", "EngHrn", 69, -7, 48896},
    {"Sop. Clarinet (Eb)", "SopCla", 71, 15, 54528},
    {"Clarinet (A)", "ClaA", 71, -3, 57344},
    {"Clarinet (Bb)", "Cla", 71, -2, 59904},
    {"Alto Clarinet (Eb)", "AltCla", 71, 3, 65280},
    {"Bass Clarinet (Bb)", "BsCla", 71, -14, 2883371},
    {"Bassoon", "Bassn", 70, -12, 5635925},
    {"Contrabassoon", "CntBsn", 70, -24, 8454016},
    {"Horn (G)", "Hrn", 60, -5, 96},
    {"Horn (F)", "HrnF", 60, -7, 96},
    {"Horn (A)", "HrnA", 60, -3, 96},
    {"Trumpet (Eb)", "TrpEfl", 56, 3, 128},
    {"Trumpet in D", "TrpD", 56, 2, 160},
    {"Trumpet C", "TrpC", 56, 0, 192},
    {"Trumpet (Bb)", "TrpBfl", 56, -2, 224},
    {"Trumpet (A)", "TrpA", 56, -3, 233},
    {"Bass Trumpet (Bb)", "BsTrp", 56, -14, 255},
    {"Trombone", "Trbn", 57, 0, 2105599},
    {"Contrabass Trombone", "CntTrbn", 57, -12, 4210943},
    {"Flugelhorn (Bb)", "Flug", 58, -2, 5592575},
    {"Alto Horn (Eb)", "AltHrn", 58, -9, 6974207},
    {"Baritone Horn C", "BarHrn", 58, -12, 8421631},
    {"Bass Tuba", "BsTub", 58, -12, 9803263},
    {"Cntra Bass Tuba", "CntTub", 58, -24, 11184895},
    {"Violin I", "Vio1", 40, 0, 6291456},
    {"Violin II", "Vio2", 40, 0, 8388608},
    {"Viola", "Vla", 41, 0, 10485760},
    {"Cello", "Cel", 42, 0, 12582912},
    {"Contrabass", "CntBass", 43, -12, 14680064},
    {"String Bass", "StBass", 43, -12, 16711680},
    {"Harp", "Hrp", 46, 0, 16728128},
    {"Timpani", "Tim", 47, 0, 16512},
    {"Marimbas", "Mrmb", 12, 0, 24768},
    {"Xylophone", "Xylo", 13, 0, 33023},
    {"Triangle", "Tri", 121, 0, 4235519},
    {"Soprano", "Sop", 53, 0, 6291552},
    {"Alto", "Alt", 53, 0, 8388736},
    {"Tenor", "Ten", 52, 0, 10485920},
    {"Bass", "Bass", 52, 0, 12583104},
    {"Mezzo-Soprano", "MezSop", 53, -12, 14680288},
    {"Countertenor", "CtrTen", 52, 0, 16711935},
    {"Womens Voices", "Wmn", 53, 0, 0},
    {"Mens Voices", "Men", 52, 0, 0},
    {"Drum", "Drum", 118, 0, 0},
};

} // namespace

const std::string& BuiltInInstrumentTemplateText()
{
    // The function-local static is filled on first use, so a table built during the static
    // initialisation of another source file still finds the text complete.
    static const std::string text = [] {
        constexpr int count = static_cast<int>(std::size(kBuiltInTemplates));
        std::string all =
            FormatInstrumentTemplateHeader(count, kGeneralMidiInstruments, kGeneralMidiDrums);
        // The index written has to equal the row's position, since the parser rejects a text whose
        // lines are not numbered 0, 1, 2 and so on.
        for (int i = 0; i < count; ++i) {
            const BuiltInTemplate& row = kBuiltInTemplates[i];
            all += FormatInstrumentTemplateLine(i, row.name, row.abbreviation, row.program,
                                                row.transposition, row.colour);
        }
        return all;
    }();
    return text;
}
