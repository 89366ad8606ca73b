/*
 * Holds the fixed tables of the symbol palettes and their fly-outs, and the small calculations
 * that go with them. A palette button can name a fly-out by title id, which GetFlyout turns into
 * that fly-out's own button list. Positions travel as packed 32-bit words: DefaultPositions packs
 * each palette's corner and shown flag with PackPosition, and the inline readers in the header
 * unpack them. The tables do not change, so callers may keep the returned references and pointers.
 */
#include "dialogs/palettes/PaletteLayout.h"

namespace palette_layout {
namespace {

// ---- fly-outs
constexpr Button kNotes[] = {{16400, 41000}, {16401, 41004}, {16402, 41008}, {16403, 41012}, {16404, 41016},
                             {16405, 41020}, {16406, 41024}, {16407, 41028}, {16408, 41032}};
constexpr Button kRests[] = {{16431, 41189}, {16422, 41193}, {16423, 41197}, {16424, 41201}, {16425, 41205},
                             {16426, 41209}, {16427, 41213}, {16428, 41217}, {16429, 41221}, {16430, 41225}};
constexpr Button kTuplets[] = {{16498, 41161}, {16499, 41165}, {16500, 41169}, {16501, 41173},
                               {16502, 41177}, {16561, 41181}, {16503, 41185}};
constexpr Button kBeams[] = {{16410, 41044}, {16412, 41040}, {16411, 41048}};
constexpr Button kDots[] = {{16432, 41056}, {16433, 41060}};
constexpr Button kTies[] = {{16414, 41064}, {16415, 41068}};
constexpr Button kAccidentals[] = {{16416, 41072}, {16417, 41076}, {16418, 41080}, {16419, 41084}, {16420, 41088}};
constexpr Button kJumps[] = {{16465, 41401}, {16463, 41409}, {16470, 41413}, {16462, 41405},
                             {16464, 41417}, {16559, 41421}, {16560, 41445}, {16467, 41425},
                             {16466, 41429}, {16471, 41433}, {16472, 41437}};
constexpr Button kClefs[] = {{16447, 41229}, {16452, 41245}, {16453, 41249}, {16448, 41233}, {16454, 41253},
                             {16455, 41257}, {16450, 41237}, {16451, 41269}, {16449, 41273}};
constexpr Button kOttavas[] = {{16546, 41261}, {16547, 41265}};
constexpr Button kTimes[] = {{16474, 41277}, {16475, 41281}, {16476, 41285}, {16477, 41289}, {16478, 41293},
                             {16479, 41297}, {16480, 41301}, {16481, 41305}, {16497, 41309}};
// Laid out in 8 columns: eight buttons, then the blank in the first cell of the second row and
// seven more. Removing the blank would shift the second row one cell to the left. The bases go up
// by 8 within a row, since the two rows take alternate groups of four.
constexpr Button kKeys[] = {{16482, 41313}, {16483, 41321}, {16484, 41329}, {16485, 41337}, {16486, 41345},
                            {16487, 41353}, {16488, 41361}, {16489, 41369}, {kPlaceHolder, kPlaceHolderBitmap},
                            {16490, 41317}, {16491, 41325}, {16492, 41333}, {16493, 41341}, {16494, 41349},
                            {16495, 41357}, {16496, 41365}};
constexpr Button kMordents[] = {{16441, 41129}, {16442, 41133}};
constexpr Button kTremolos[] = {{16443, 41137}, {16444, 41141}, {16445, 41145}, {16446, 41149},
                                {16564, 41728}, {16565, 41732}, {16566, 41736}, {16567, 41740}};
constexpr Button kDynamics[] = {{16555, 41549}, {16515, 41545}, {16514, 41541}, {16513, 41537},
                                {16512, 41533}, {16558, 41529}, {16511, 41525}, {16510, 41521},
                                {16509, 41517}, {16508, 41513}, {16554, 41509}};
constexpr Button kTempoWords[] = {{16518, 41453}, {16519, 41457}, {16520, 41461}, {16521, 41465}, {16522, 41469},
                                  {16523, 41473}, {16524, 41477}, {16525, 41481}, {16562, 41693}};
constexpr Button kTempoChanges[] = {{16527, 41489}, {16552, 41493}, {16526, 41485}};
// Bases are 8 apart, not 4, because each mark has four bitmaps for numbers and four for letters;
// RehearsalBase relies on this spacing.
constexpr Button kRehearsal[] = {{16536, 41577}, {16537, 41585}, {16538, 41593}, {16539, 41601}, {16540, 41609},
                                 {16541, 41617}, {16542, 41625}, {16543, 41633}, {16544, 41641}, {16545, 41649}};

// Indexed by title id - 16366.
constexpr Flyout kFlyouts[kFlyoutCount] = {
    {16366, 0, kRehearsal}, {16367, 0, kDynamics}, {16368, 0, kTempoChanges}, {16369, 0, kTempoWords},
    {16370, 0, kTremolos},  {16371, 0, kMordents}, {16372, 0, kAccidentals},  {16373, 0, kTies},
    {16374, 0, kDots},      {16375, 0, kBeams},    {16376, 0, kTuplets},      {16377, 0, kRests},
    {16378, 0, kNotes},     {16379, 0, kJumps},    {16380, 8, kKeys},         {16381, 0, kTimes},
    {16382, 0, kOttavas},   {16383, 0, kClefs},
};

// ---- palettes
constexpr Button kNotesAndRests[] = {
    {16403, 41012, 16378}, {16409, 41036}, {16425, 41205, 16377}, {16499, 41165, 16376}, {16410, 41044, 16375},
    {16413, 41052},        {16432, 41056, 16374}, {16415, 41068, 16373}, {16416, 41072, 16372}, {16421, 41092},
};
// A palette button with a fly-out repeats one of that fly-out's own entries: 16467 with base 41425
// also stands in kJumps.
constexpr Button kBarlines[] = {{16456, 41441}, {16457, 41449}, {16459, 41373}, {16460, 41377},
                                {16461, 41381}, {16458, 41385}, {16468, 41389}, {16469, 41393},
                                {16473, 41397}, {16467, 41425, 16379}};
constexpr Button kClefsAndSignatures[] = {
    {16447, 41229, 16383}, {16546, 41261, 16382}, {16479, 41297, 16381}, {16490, 41317, 16380}};
// 16416, 16418 and 16420 also belong to the accidental fly-out of the first palette, so a command
// id can appear on more than one palette.
constexpr Button kArticulations[] = {
    {16436, 41097}, {16563, 41724}, {16548, 41101}, {16439, 41105}, {16434, 41109},
    {16435, 41113}, {16437, 41117}, {16438, 41121}, {16440, 41125}, {16416, 41072},
    {16418, 41080}, {16420, 41088}, {16441, 41129, 16371}, {16443, 41137, 16370}, {16556, 41153},
    {16557, 41157},
};
constexpr Button kDynamicsPalette[] = {{16504, 41561}, {16505, 41565}, {16506, 41501},        {16507, 41505},
                                       {16513, 41537, 16367}, {16516, 41553}, {16517, 41557}};
constexpr Button kTempo[] = {{16528, 41497}, {16522, 41469, 16369}, {16527, 41489, 16368}};
constexpr Button kTextAndTools[] = {
    {16529, 41569}, {16530, 41573}, {16531, 41669}, {32957, 41673}, {16536, 41577, 16366},
    {16551, 41681}, {16534, 41657}, {16535, 41689}, {16532, 41685}, {16533, 41677},
    {16549, 41661}, {16550, 41665},
};

// The entry at index i must have window id 16384 + i, as GetPalette and DefaultPositions go by
// index. The palettes shown by default stack down the left edge: the first has ten buttons in 2
// columns, so 5 rows of 23 or 115 in height, and palette 2 follows at y 140.
constexpr Palette kPalettes[kPaletteCount] = {
    {16384, 23, 23, 2, 0, 0, true, kNotesAndRests},
    {16385, 23, 36, 2, 0, 224, true, kBarlines},
    {16386, 23, 36, 2, 0, 140, true, kClefsAndSignatures},
    {16387, 23, 23, 2, 0, 430, true, kArticulations},
    {16388, 47, 21, 1, 101, 136, false, kDynamicsPalette},
    {16389, 69, 21, 1, 156, 136, false, kTempo},
    {16390, 23, 23, 2, 233, 136, false, kTextAndTools},
};

// These are window ids, so subtract kFirstWindowId before calling GetPalette.
constexpr std::array<int, kPaletteCount> kCreationOrder = {16386, 16385, 16384, 16387, 16389, 16388, 16390};

} // namespace

const Palette& GetPalette(int index)
{
    // There is no range check: index must be 0 to 6.
    return kPalettes[index];
}

const Flyout* GetFlyout(int titleId)
{
    if (titleId < kFirstFlyoutId || titleId >= kFirstFlyoutId + kFlyoutCount)
        return nullptr;
    // Depends on kFlyouts being sorted by title id without gaps; 16380 gives entry 14, the key
    // signatures.
    return &kFlyouts[titleId - kFirstFlyoutId];
}

const std::array<int, kPaletteCount>& CreationOrder()
{
    return kCreationOrder;
}

std::array<int, 4> ButtonBitmaps(int command, int base)
{
    // The blank uses one bitmap for all four states. Other buttons reorder their consecutive
    // bitmaps, so base 41012 gives 41012, 41015, 41014, 41013.
    if (command == kPlaceHolder)
        return {base, base, base, base};
    return {base, base + 3, base + 2, base + 1};
}

int RehearsalBase(int command, bool letters)
{
    // Mark 16538 gives 41577 + 8 * 2 = 41593 for numbers and 41597 for letters.
    return kRehearsalBitmapBase + 8 * (command - 16536) + (letters ? 4 : 0);
}

uint32_t PackPosition(int x, int y, bool shown)
{
    // Negative values become 0, while a value above 4095 keeps just its low 12 bits, so 4100 turns
    // into 4. Corner 101, 136 of a hidden palette packs to 0x88065.
    const auto field = [](int v) { return static_cast<uint32_t>(v < 0 ? 0 : v) & 0xFFFu; };
    return field(x) | field(y) << 12 | (shown ? 0x80000000u : 0u);
}

const std::array<uint32_t, kPaletteCount>& DefaultPositions()
{
    static const std::array<uint32_t, kPaletteCount> words = [] {
        std::array<uint32_t, kPaletteCount> result{};
        for (int i = 0; i < kPaletteCount; ++i)
            result[static_cast<std::size_t>(i)] = PackPosition(kPalettes[i].x, kPalettes[i].y, kPalettes[i].shown);
        return result;
    }();
    return words;
}

std::pair<std::string, std::string> PromptAndTip(const std::string& text)
{
    const auto cut = text.find('\n');
    if (cut == std::string::npos)
        return {text, text};
    // Only the first line feed splits; later ones stay in the tip, and a text ending in its only
    // line feed yields an empty tip.
    return {text.substr(0, cut), text.substr(cut + 1)};
}

int PaletteOfFunctionKey(int number)
{
    // F6 and F9 both lead to palette 5. The result is an index, not a window id.
    switch (number) {
    case 2: return 0;
    case 3: return 3;
    case 4: return 2;
    case 5: return 1;
    case 6:
    case 9: return 5;
    case 7: return 6;
    case 8: return 4;
    default: return -1;
    }
}

} // namespace palette_layout
