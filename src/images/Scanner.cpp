/*
 * Scans a page through SANE and turns it into an image record, with state shared by the whole
 * process: the start state of SANE, the scan settings, the queued capabilities, the option presets
 * and the two callbacks. Settings and the frame are queued first; Acquire then opens a connection,
 * applies the queue, runs the options window if wanted, transfers the page, crops it and replaces
 * the caller's picture. The transfer runs on a worker thread that feeds raw bytes to
 * CScanFrameBuilder, which assembles and converts the rows. SANE starts on first need and stays up
 * until ShutdownScanner.
 */
#include "images/Scanner.h"

#include <sane/sane.h>
#include <sane/saneopts.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <mutex>
#include <thread>

#if defined(__SANITIZE_ADDRESS__)
#include <dlfcn.h>
#include <link.h>
#endif

#include "images/ImageRecord.h"
#include "platform/Profile.h"

namespace {

constexpr double kMmPerInch = 25.4;
constexpr int kMaxSamplesPerPixel = 3;

// Outcome of the latest scan next to the start state of SANE. A cancel or an empty feeder leaves
// ready true, so callers can tell these from a real failure.
struct ScanState {
    bool initialised = false;
    bool present = false;
    bool cancelled = false;
    bool ready = true;
};

ScanState& State()
{
    static ScanState state;
    return state;
}

ScanWaiter& Waiter()
{
    static ScanWaiter waiter;
    return waiter;
}

ScanOptionsWindow& OptionsWindow()
{
    static ScanOptionsWindow window;
    return window;
}

// Starts SANE on the first call and remembers the outcome. A failed start is remembered too: later
// calls return false without trying again until ShutdownScanner resets the flags.
bool StartSane()
{
    ScanState& state = State();
    if (!state.initialised) {
        SANE_Int version = 0;
        state.present = sane_init(&version, nullptr) == SANE_STATUS_GOOD;
        state.initialised = true;
    }
    return state.present;
}

double WordToDouble(SANE_Word word, SANE_Value_Type type)
{
    return type == SANE_TYPE_FIXED ? SANE_UNFIX(word) : double(word);
}

// Fixed options hold the value times 65536, so 1.5 becomes 98304; integer options are rounded to
// the nearest whole number.
SANE_Word DoubleToWord(double value, SANE_Value_Type type)
{
    return type == SANE_TYPE_FIXED ? SANE_FIX(value) : SANE_Word(std::lround(value));
}

// Exactly one word is required because the callers hand SANE the address of a single SANE_Word; an
// array option would read or write past it.
bool IsNumeric(const SANE_Option_Descriptor* d)
{
    return d && (d->type == SANE_TYPE_INT || d->type == SANE_TYPE_FIXED) && d->size == sizeof(SANE_Word);
}

// The value the option's constraint allows nearest to value (in the option's word).
SANE_Word Constrain(const SANE_Option_Descriptor* d, SANE_Word value)
{
    // Element 0 of a SANE word list is the number of values that follow, hence the loop from 1 to
    // list[0]. The comparison is strict, so a tie keeps the earlier entry: with 100, 200, 300 and
    // a value of 150 the result is 100. The differences are taken in 64 bits so that extreme words
    // cannot overflow.
    if (d->constraint_type == SANE_CONSTRAINT_WORD_LIST && d->constraint.word_list &&
        d->constraint.word_list[0] > 0) {
        const SANE_Word* list = d->constraint.word_list;
        SANE_Word best = list[1];
        for (int i = 1; i <= list[0]; ++i)
            if (std::llabs(int64_t(list[i]) - value) < std::llabs(int64_t(best) - value))
                best = list[i];
        return best;
    }
    if (d->constraint_type == SANE_CONSTRAINT_RANGE && d->constraint.range) {
        const SANE_Range* r = d->constraint.range;
        // std::clamp requires its lower bound not to exceed the upper one, which the std::max
        // ensures even for an inverted range.
        int64_t v = std::clamp<int64_t>(value, r->min, std::max(r->min, r->max));
        // Rounds to the nearest step counted from the minimum, then steps back if that went past
        // the maximum. With minimum 0, maximum 20 and quant 7, a value of 20 rounds to 21 and ends
        // as 14.
        if (r->quant > 0) {
            v = r->min + (v - r->min + r->quant / 2) / r->quant * r->quant;
            if (v > r->max)
                v -= r->quant;
        }
        return SANE_Word(v);
    }
    return value;
}

} // namespace

// Acquire overwrites showUI and autoBright on each run, while resolution and brightness keep their
// values between scans.
ScanSettings& ProcessScanSettings()
{
    static ScanSettings settings;
    return settings;
}

void SetScanShowUI(bool show) { ProcessScanSettings().showUI = show; }
void SetScanAutoBright(bool automatic) { ProcessScanSettings().autoBright = automatic; }

std::vector<CGearScanCap>& ScanCapList()
{
    static std::vector<CGearScanCap> list;
    return list;
}

void AddScanCap(int kind, int32_t value)
{
    // Indexed by kind - 3, so the order must follow the kind numbers: kind 3 gives the contrast
    // id, kind 7 the bit depth.
    static constexpr uint16_t ids[] = {kCapContrast, kCapBrightness, kCapXResolution, kCapYResolution, kCapBitDepth};
    if (kind >= 3 && kind <= 7)
        ScanCapList().push_back({ids[kind - 3], value});
}

// The rectangle is stored apart from the queue; the entry with id 0 only marks when to apply it.
// After two calls both entries therefore use the later rectangle.
void SetScanFrame(double left, double top, double right, double bottom)
{
    RequestedScanFrame() = ScanFrame{left, top, right, bottom};
    ScanCapList().push_back({0, 0});
}

// ---- frame conversion ----

bool CScanFrameBuilder::Begin(const ScanFrameFormat& f)
{
    m_format = f;
    m_rows = 0;
    m_partial.clear();
    m_out.clear();
    // Zero samples marks a format that is neither grey nor RGB, such as the -1 that
    // AcquireScanImage passes for other SANE frames. RGB at one bit per sample is refused as well.
    const int samples = f.format == 1 ? 3 : f.format == 0 ? 1 : 0;
    if (samples == 0 || (f.depth != 1 && f.depth != 8 && f.depth != 16) || (samples == 3 && f.depth == 1))
        return false;
    if (f.pixelsPerLine <= 0 || f.pixelsPerLine > kMaxImageSide || f.lines == 0 || f.lines < -1 ||
        f.lines > kMaxImageSide)
        return false;
    // The announced line must hold at least the packed samples: 1001 pixels at one bit need (1001
    // + 7) / 8 = 126 bytes. ConvertRow relies on this, as it reads that many bytes without
    // checking.
    const int64_t needed = (int64_t(f.pixelsPerLine) * f.depth * samples + 7) / 8;
    // Devices may pad their lines, so longer ones are accepted up to three 16-bit samples for the
    // widest row plus 64 bytes. That bounds what m_partial can grow to.
    if (f.bytesPerLine < needed || f.bytesPerLine > int64_t(kMaxImageSide) * 2 * kMaxSamplesPerPixel + 64)
        return false;
    const int outBits = f.depth == 1 ? 1 : 8;
    m_outBytes = int((int64_t(f.pixelsPerLine) * outBits + 7) / 8);
    // Rows are gathered packed, but the size limit is counted with rows padded to four bytes: 1001
    // bilevel pixels take 126 bytes in m_out and 128 in this sum.
    const int64_t stride = (int64_t(f.pixelsPerLine) * outBits + 31) / 32 * 4;
    const int64_t limitRows = std::min<int64_t>(kMaxImageSide, kMaxImageBytes / stride);
    if (f.lines > limitRows)
        return false;
    // With an unknown height (-1) the limit itself becomes the row count at which Append stops.
    m_maxRows = f.lines > 0 ? f.lines : int(limitRows);
    return true;
}

void CScanFrameBuilder::ConvertRow(const uint8_t* row)
{
    // The output pointer is taken only after the resize, since growing the vector may move its
    // storage.
    const size_t at = m_out.size();
    m_out.resize(at + m_outBytes);
    uint8_t* out = m_out.data() + at;
    const int w = m_format.pixelsPerLine;
    if (m_format.depth == 1) {
        std::memcpy(out, row, m_outBytes);
        // Clears the padding bits behind the last pixel, which could otherwise carry stray black.
        // For 1001 pixels one bit of the last byte counts, and the mask is 0x80.
        if (w % 8)
            out[m_outBytes - 1] &= uint8_t(0xFF << (8 - w % 8));
        return;
    }
    auto sample = [&](int i) -> int {
        if (m_format.depth == 8)
            return row[i];
        // 16-bit samples arrive in the machine's byte order. They are copied out because the row
        // pointer need not be aligned, and the shift keeps the upper eight bits.
        uint16_t v;
        std::memcpy(&v, row + 2 * i, 2);
        return v >> 8;
    };
    for (int x = 0; x < w; ++x) {
        // The weights add up to 1000, so white stays 255 and the result always fits a byte; pure
        // red gives 255 * 299 / 1000 = 76.
        if (m_format.format == 1)
            out[x] = uint8_t((sample(3 * x) * 299 + sample(3 * x + 1) * 587 + sample(3 * x + 2) * 114) / 1000);
        else
            out[x] = uint8_t(sample(x));
    }
}

// Chunks may end anywhere in a line. Whole lines are converted straight from the input while no
// remainder is pending; otherwise m_partial is filled up first. With 100-byte lines, a chunk of
// 250 gives two rows and keeps 50 bytes; a second chunk of 250 completes the third row and gives
// two more. Begin must have succeeded before, as it sets the line length and the row limit.
bool CScanFrameBuilder::Append(const uint8_t* bytes, size_t size)
{
    const size_t line = size_t(m_format.bytesPerLine);
    while (size > 0 && m_rows < m_maxRows) {
        if (m_partial.empty() && size >= line) {
            ConvertRow(bytes);
            ++m_rows;
            bytes += line;
            size -= line;
            continue;
        }
        const size_t take = std::min(size, line - m_partial.size());
        m_partial.insert(m_partial.end(), bytes, bytes + take);
        bytes += take;
        size -= take;
        if (m_partial.size() == line) {
            ConvertRow(m_partial.data());
            ++m_rows;
            m_partial.clear();
        }
    }
    return m_rows < m_maxRows;
}

// Builds the image from the complete rows; an unfinished line left in m_partial is dropped. Call
// it once per Begin, because the gathered rows are released here. The caller owns the returned
// record.
ImageRecord* CScanFrameBuilder::Finish()
{
    if (m_rows <= 0)
        return nullptr;
    const bool bilevel = m_format.depth == 1;
    ImageRecord* image = bilevel ? NewBilevelImage(m_rows, m_format.pixelsPerLine) : NewImage();
    if (image && !bilevel && InitImage(image, m_rows, m_format.pixelsPerLine, IMAGE_GREY) != IMAGE_OK) {
        DeleteImage(image);
        image = nullptr;
    }
    if (!image)
        return nullptr;
    // Copied row by row because m_out is packed, while the image's rows are located through
    // GetImageRow.
    for (int y = 0; y < m_rows; ++y)
        std::memcpy(GetImageRow(image, y), m_out.data() + size_t(y) * m_outBytes, m_outBytes);
    m_out.clear();
    m_out.shrink_to_fit();
    return image;
}

// Fewer bytes than announced still give a page, just with fewer rows.
ImageRecord* ScanFrameToImage(const ScanFrameFormat& format, const uint8_t* bytes, size_t size)
{
    CScanFrameBuilder builder;
    if (!builder.Begin(format))
        return nullptr;
    builder.Append(bytes, size);
    return builder.Finish();
}

// ---- connection ----

struct CScannerConnection::Impl {
    bool grey = true;
    std::atomic<bool> cancelled{false};
    // Needs no atomic: the worker writes it, and the caller reads it only after the join.
    SANE_Status status = SANE_STATUS_GOOD;
};

CScannerConnection::CScannerConnection() : m_impl(std::make_unique<Impl>()) {}

CScannerConnection::~CScannerConnection() { CloseScanner(); }

namespace {

// Option 0 of a SANE device holds the number of options, so the search starts at 1 and callers
// test for an index above 0. A null handle gives -1, which lets the helpers below run on a closed
// connection and simply report failure.
int FindOption(SANE_Handle handle, const char* name)
{
    if (!handle)
        return -1;
    const SANE_Option_Descriptor* first = sane_get_option_descriptor(handle, 0);
    SANE_Int count = 0;
    if (!first || sane_control_option(handle, 0, SANE_ACTION_GET_VALUE, &count, nullptr) != SANE_STATUS_GOOD)
        return -1;
    for (int i = 1; i < count; ++i) {
        const SANE_Option_Descriptor* d = sane_get_option_descriptor(handle, i);
        if (d && d->name && std::strcmp(d->name, name) == 0)
            return i;
    }
    return -1;
}

// Accepts null, so callers can pass the result of a failed lookup straight in.
bool Settable(const SANE_Option_Descriptor* d)
{
    return d && SANE_OPTION_IS_ACTIVE(d->cap) && SANE_OPTION_IS_SETTABLE(d->cap);
}

// Sets a numeric option to the allowed value nearest to value (in the option's unit).
bool SetNumber(SANE_Handle handle, const char* name, double value, SANE_Word* written = nullptr)
{
    const int index = FindOption(handle, name);
    const SANE_Option_Descriptor* d = index > 0 ? sane_get_option_descriptor(handle, index) : nullptr;
    if (!Settable(d) || !IsNumeric(d))
        return false;
    // A SANE fixed number has 16 integer bits including the sign, so a larger value would overflow
    // the word. The same limit applies to integer options.
    const double limited = std::clamp(value, -32767.0, 32767.0);
    SANE_Word word = Constrain(d, DoubleToWord(limited, d->type));
    // Stores the constrained word before the device is asked, so it is filled in even when the
    // call then fails. The device may still settle on another value; ReadWord tells which.
    if (written)
        *written = word;
    return sane_control_option(handle, index, SANE_ACTION_SET_VALUE, &word, nullptr) == SANE_STATUS_GOOD;
}

// Unlike SetNumber this needs only an active option, not a settable one. The descriptor is handed
// out so that the caller can convert the word by its type.
bool ReadWord(SANE_Handle handle, const char* name, SANE_Word* word, const SANE_Option_Descriptor** desc = nullptr)
{
    const int index = FindOption(handle, name);
    const SANE_Option_Descriptor* d = index > 0 ? sane_get_option_descriptor(handle, index) : nullptr;
    if (!d || !IsNumeric(d) || !SANE_OPTION_IS_ACTIVE(d->cap))
        return false;
    if (desc)
        *desc = d;
    return sane_control_option(handle, index, SANE_ACTION_GET_VALUE, word, nullptr) == SANE_STATUS_GOOD;
}

bool SetString(SANE_Handle handle, const char* name, const std::string& value)
{
    const int index = FindOption(handle, name);
    const SANE_Option_Descriptor* d = index > 0 ? sane_get_option_descriptor(handle, index) : nullptr;
    if (!Settable(d) || d->type != SANE_TYPE_STRING || d->size <= 0)
        return false;
    // SANE expects a buffer of the option's full size. Copying at most size - 1 bytes keeps the
    // terminator: with size 8, "Halftone" is cut to "Halfton".
    std::vector<char> buffer(size_t(d->size), '\0');
    std::memcpy(buffer.data(), value.data(), std::min(value.size(), buffer.size() - 1));
    return sane_control_option(handle, index, SANE_ACTION_SET_VALUE, buffer.data(), nullptr) == SANE_STATUS_GOOD;
}

bool ListsString(SANE_Handle handle, const char* name, const char* item)
{
    const int index = FindOption(handle, name);
    const SANE_Option_Descriptor* d = index > 0 ? sane_get_option_descriptor(handle, index) : nullptr;
    if (!d || d->constraint_type != SANE_CONSTRAINT_STRING_LIST || !d->constraint.string_list)
        return false;
    for (const SANE_String_Const* s = d->constraint.string_list; *s; ++s)
        if (strcasecmp(*s, item) == 0)
            return true;
    return false;
}

// Bilevel: "Lineart" when listed, else grey at one bit; grey: eight bits.
bool SetPixelType(SANE_Handle handle, int depth)
{
    if (depth == 1 && ListsString(handle, SANE_NAME_SCAN_MODE, SANE_VALUE_SCAN_MODE_LINEART))
        return SetString(handle, SANE_NAME_SCAN_MODE, SANE_VALUE_SCAN_MODE_LINEART);
    // Both options are tried, and one success is enough, since a device may offer only one of
    // them. The depth is fitted to what the device allows: with depths 8 and 16 a request for 1
    // ends as 8, and the page arrives grey.
    const bool mode = SetString(handle, SANE_NAME_SCAN_MODE, SANE_VALUE_SCAN_MODE_GRAY);
    const bool bits = SetNumber(handle, SANE_NAME_BIT_DEPTH, depth == 1 ? 1 : 8);
    return mode || bits;
}

// Returns 0 when the option is missing or has no range, which BedSize reports as an unknown side.
double RangeMax(SANE_Handle handle, const char* name)
{
    const int index = FindOption(handle, name);
    const SANE_Option_Descriptor* d = index > 0 ? sane_get_option_descriptor(handle, index) : nullptr;
    if (!d || !IsNumeric(d) || d->constraint_type != SANE_CONSTRAINT_RANGE || !d->constraint.range)
        return 0;
    return WordToDouble(d->constraint.range->max, d->type);
}

double RangeStep(SANE_Handle handle, const char* name)
{
    const int index = FindOption(handle, name);
    const SANE_Option_Descriptor* d = index > 0 ? sane_get_option_descriptor(handle, index) : nullptr;
    if (!d || !IsNumeric(d) || d->constraint_type != SANE_CONSTRAINT_RANGE || !d->constraint.range)
        return 0;
    return WordToDouble(d->constraint.range->quant, d->type);
}

} // namespace

// Closes any device already open, so a connection can be reused. The options set here are best
// effort: a device that lacks some of them still opens with result 0.
int CScannerConnection::OpenScanner(const std::string& device, bool grey)
{
    CloseScanner();
    if (!StartSane())
        return -1;
    std::string name = device;
    // Without a chosen device the first one listed is used, at the price of a device search on
    // each opening.
    if (name.empty()) {
        const std::vector<ScannerDevice> devices = ListScanners();
        if (devices.empty())
            return -3;
        name = devices.front().name;
    }
    SANE_Handle handle = nullptr;
    if (sane_open(name.c_str(), &handle) != SANE_STATUS_GOOD || !handle)
        return -3;
    // Must be set before the calls below, which all reach the device through m_handle.
    m_handle = handle;
    m_impl->grey = grey;
    // Presets go first so that the pixel type, resolution and brightness of this scan win where
    // both touch the same option. The map yields them in order of name, not in the order they were
    // stored.
    for (const auto& [option, value] : ScannerOptionPresets())
        SetOption(option, value);
    SetPixelType(handle, grey ? 8 : 1);
    const ScanSettings& settings = ProcessScanSettings();
    SetScanCapability(kCapXResolution, settings.resolution);
    SetScanCapability(kCapYResolution, settings.resolution);
    if (!settings.autoBright)
        SetScanCapability(kCapBrightness, settings.brightness);
    return 0;
}

// Clearing the handle makes a repeated call harmless: Acquire closes explicitly, and the
// destructor does so again.
void CScannerConnection::CloseScanner()
{
    if (m_handle)
        sane_close(static_cast<SANE_Handle>(m_handle));
    m_handle = nullptr;
}

int CScannerConnection::SetScanCapability(uint16_t id, int32_t value)
{
    SANE_Handle handle = static_cast<SANE_Handle>(m_handle);
    if (!handle)
        return -1;
    switch (id) {
    case kCapXResolution:
    case kCapYResolution: {
        // Devices without an option for the axis share one resolution, so either id sets both axes
        // there and the later call wins: 300 for X followed by 200 for Y scans at 200.
        const char* own = id == kCapXResolution ? SANE_NAME_SCAN_X_RESOLUTION : SANE_NAME_SCAN_Y_RESOLUTION;
        if (FindOption(handle, own) > 0)
            return SetNumber(handle, own, value) ? 0 : -1;
        return SetNumber(handle, SANE_NAME_SCAN_RESOLUTION, value) ? 0 : -1;
    }
    case kCapBrightness:
    case kCapContrast: {
        // A value of 250 becomes 25 on a percent option; with other units 250 goes on unscaled and
        // is fitted to the option's constraint.
        const char* name = id == kCapBrightness ? SANE_NAME_BRIGHTNESS : SANE_NAME_CONTRAST;
        const int index = FindOption(handle, name);
        const SANE_Option_Descriptor* d = index > 0 ? sane_get_option_descriptor(handle, index) : nullptr;
        if (!d)
            return -1;
        // The value comes in tenths; an option in percent takes whole units.
        const double v = d->unit == SANE_UNIT_PERCENT ? value / 10.0 : double(value);
        return SetNumber(handle, name, v) ? 0 : -1;
    }
    case kCapBitDepth: return SetPixelType(handle, value == 1 ? 1 : 8) ? 0 : -1;
    default: return -1;
    }
}

// Takes the largest lower-right corner as millimetres: 215.9 gives 8.5 inches. Both outputs are
// written even when the result is false, so one known side can still be used.
bool CScannerConnection::BedSize(double* width, double* height)
{
    SANE_Handle handle = static_cast<SANE_Handle>(m_handle);
    *width = RangeMax(handle, SANE_NAME_SCAN_BR_X) / kMmPerInch;
    *height = RangeMax(handle, SANE_NAME_SCAN_BR_Y) / kMmPerInch;
    return *width > 0 && *height > 0;
}

// Asks the device for the frame and compares what it took. When the edges match, or cannot be set
// or read back, actual is the request limited to the bed and no crop is asked for. When the device
// rounded them, they are widened and actual becomes the frame the device reports.
int CScannerConnection::ApplyScanFrame(const ScanFrame& requested, ScanFrame* actual)
{
    SANE_Handle handle = static_cast<SANE_Handle>(m_handle);
    *actual = requested;
    static const char* const names[4] = {SANE_NAME_SCAN_TL_X, SANE_NAME_SCAN_TL_Y, SANE_NAME_SCAN_BR_X,
                                         SANE_NAME_SCAN_BR_Y};
    double bedW = 0, bedH = 0;
    BedSize(&bedW, &bedH);
    // Holds inches only until the loop below limits each edge to the bed and converts it to
    // millimetres. A side of unknown length (0) is not limited.
    double mm[4] = {requested.left, requested.top, requested.right, requested.bottom};
    for (int i = 0; i < 4; ++i) {
        const double bed = i % 2 == 0 ? bedW : bedH;
        if (bed > 0 && mm[i] > bed)
            mm[i] = bed;
        mm[i] *= kMmPerInch;
    }
    const ScanFrame clamped{mm[0] / kMmPerInch, mm[1] / kMmPerInch, mm[2] / kMmPerInch, mm[3] / kMmPerInch};
    SANE_Word set[4], got[4];
    bool ok = true;
    // SetNumber stands before ok so that all four edges are sent even after one has failed.
    for (int i = 0; i < 4; ++i)
        ok = SetNumber(handle, names[i], mm[i], &set[i]) && ok;
    const SANE_Option_Descriptor* desc[4] = {};
    // Read back only after all four are set, since setting one edge may move another.
    for (int i = 0; i < 4 && ok; ++i)
        ok = ReadWord(handle, names[i], &got[i], &desc[i]);
    if (!ok) {
        *actual = clamped;
        return 0;
    }
    auto readBack = [&](int i) { return WordToDouble(got[i], desc[i]->type); };
    bool rounded = false;
    // The tolerance of 0.001 mm lies well above the resolution of a fixed-point word (1/65536), so
    // plain conversion loss does not count as rounding.
    for (int i = 0; i < 4; ++i)
        rounded |= std::abs(readBack(i) - mm[i]) > 1e-3;
    if (!rounded) {
        *actual = clamped;
        return 0;
    }
    // Widen the edges the device moved inwards by one of its steps, so that the request is covered.
    for (int i = 0; i < 4; ++i) {
        // With a step of 1 mm, a left edge of 10.6 is rounded to 11 and moved back to 10, and a
        // right edge of 50.4 is rounded to 50 and moved out to 51. Without a step the minimum of
        // 0.001 mm is used.
        const double step = std::max(RangeStep(handle, names[i]), 1e-3);
        const bool lowEdge = i < 2;
        if (lowEdge && readBack(i) > mm[i] + 1e-3)
            SetNumber(handle, names[i], readBack(i) - step);
        else if (!lowEdge && readBack(i) < mm[i] - 1e-3)
            SetNumber(handle, names[i], readBack(i) + step);
    }
    // The widened edges may have been rounded again, so the frame used for cropping comes from the
    // device and not from the sums above.
    for (int i = 0; i < 4; ++i)
        if (!ReadWord(handle, names[i], &got[i], &desc[i])) {
            *actual = clamped;
            return 0;
        }
    *actual = ScanFrame{readBack(0) / kMmPerInch, readBack(1) / kMmPerInch, readBack(2) / kMmPerInch,
                        readBack(3) / kMmPerInch};
    return 1;
}

std::vector<ScannerOption> CScannerConnection::Options()
{
    std::vector<ScannerOption> options;
    SANE_Handle handle = static_cast<SANE_Handle>(m_handle);
    SANE_Int count = 0;
    if (!handle || !sane_get_option_descriptor(handle, 0) ||
        sane_control_option(handle, 0, SANE_ACTION_GET_VALUE, &count, nullptr) != SANE_STATUS_GOOD)
        return options;
    // Index 0 is the option count itself and is not offered to the user.
    for (int i = 1; i < count; ++i) {
        const SANE_Option_Descriptor* d = sane_get_option_descriptor(handle, i);
        if (!Settable(d) || !d->name || !*d->name || d->type == SANE_TYPE_GROUP)
            continue;
        if ((d->type != SANE_TYPE_STRING && d->type != SANE_TYPE_BUTTON && d->size != sizeof(SANE_Word)) ||
            d->size <= 0)
            continue; // arrays such as gamma tables
        ScannerOption o;
        o.index = i;
        o.name = d->name;
        o.title = d->title ? d->title : d->name;
        o.description = d->desc ? d->desc : "";
        o.type = int(d->type);
        o.unit = int(d->unit);
        if (d->constraint_type == SANE_CONSTRAINT_RANGE && d->constraint.range) {
            o.hasRange = true;
            o.minimum = WordToDouble(d->constraint.range->min, d->type);
            o.maximum = WordToDouble(d->constraint.range->max, d->type);
            o.step = WordToDouble(d->constraint.range->quant, d->type);
        } else if (d->constraint_type == SANE_CONSTRAINT_WORD_LIST && d->constraint.word_list) {
            for (int k = 1; k <= d->constraint.word_list[0]; ++k) {
                const double v = WordToDouble(d->constraint.word_list[k], d->type);
                char text[32];
                // Written in the form SetOption can parse back; %g keeps six significant digits,
                // so 300 gives "300" and 8.5 gives "8.5".
                std::snprintf(text, sizeof text, "%g", v);
                o.items.emplace_back(text);
            }
        } else if (d->constraint_type == SANE_CONSTRAINT_STRING_LIST && d->constraint.string_list) {
            for (const SANE_String_Const* s = d->constraint.string_list; *s; ++s)
                o.items.emplace_back(*s);
        }
        if (d->type == SANE_TYPE_STRING) {
            // The extra byte guarantees a terminator even if the device fills the whole option
            // size.
            std::vector<char> buffer(size_t(d->size) + 1, '\0');
            if (sane_control_option(handle, i, SANE_ACTION_GET_VALUE, buffer.data(), nullptr) == SANE_STATUS_GOOD)
                o.value = buffer.data();
        } else if (d->type != SANE_TYPE_BUTTON) {
            SANE_Word word = 0;
            // If the value cannot be read, the option is still listed, with an empty value.
            if (sane_control_option(handle, i, SANE_ACTION_GET_VALUE, &word, nullptr) == SANE_STATUS_GOOD) {
                char text[32];
                if (d->type == SANE_TYPE_BOOL)
                    std::snprintf(text, sizeof text, "%s", word ? "yes" : "no");
                else
                    std::snprintf(text, sizeof text, "%g", WordToDouble(word, d->type));
                o.value = text;
            }
        }
        options.push_back(std::move(o));
    }
    return options;
}

// The option's type decides how the text is read; numbers then pass through SetNumber and land on
// the nearest allowed value.
int CScannerConnection::SetOption(const std::string& name, const std::string& value)
{
    SANE_Handle handle = static_cast<SANE_Handle>(m_handle);
    const int index = FindOption(handle, name.c_str());
    const SANE_Option_Descriptor* d = index > 0 ? sane_get_option_descriptor(handle, index) : nullptr;
    if (!Settable(d))
        return -1;
    if (d->type == SANE_TYPE_STRING)
        return SetString(handle, name.c_str(), value) ? 0 : -1;
    if (d->type == SANE_TYPE_BOOL && d->size == sizeof(SANE_Word)) {
        // Any other text, including an empty one, switches the option off.
        SANE_Word word = value == "yes" || value == "1" || value == "true";
        return sane_control_option(handle, index, SANE_ACTION_SET_VALUE, &word, nullptr) == SANE_STATUS_GOOD ? 0 : -1;
    }
    // Setting a button triggers its action, so no value is passed and the text is ignored.
    if (d->type == SANE_TYPE_BUTTON)
        return sane_control_option(handle, index, SANE_ACTION_SET_VALUE, nullptr, nullptr) == SANE_STATUS_GOOD ? 0 : -1;
    char* end = nullptr;
    const double number = std::strtod(value.c_str(), &end);
    // Text without a leading number is refused, while trailing text is ignored: "300 dpi" sets
    // 300. A NaN must be stopped here because it would pass through std::clamp unchanged.
    if (end == value.c_str() || !std::isfinite(number))
        return -1;
    return SetNumber(handle, name.c_str(), number) ? 0 : -1;
}

// Leaves the output untouched on failure, so a caller can try a second option name with the same
// variable.
bool CScannerConnection::ReadNumber(const std::string& name, double* value)
{
    SANE_Word word = 0;
    const SANE_Option_Descriptor* d = nullptr;
    if (!ReadWord(static_cast<SANE_Handle>(m_handle), name.c_str(), &word, &d))
        return false;
    *value = WordToDouble(word, d->type);
    return true;
}

ImageRecord* CScannerConnection::AcquireScanImage()
{
    SANE_Handle handle = static_cast<SANE_Handle>(m_handle);
    if (!handle)
        return nullptr;
    Impl& impl = *m_impl;
    impl.cancelled = false;
    impl.status = SANE_STATUS_GOOD;
    ImageRecord* image = nullptr;
    // Polled by the waiter while the worker runs. It is set last in the transfer, after the image
    // and status have been stored.
    std::atomic<bool> finished{false};
    // Captures locals by reference, so the worker has to be joined before this method returns.
    auto transfer = [&] {
        SANE_Status status = sane_start(handle);
        SANE_Parameters p{};
        CScanFrameBuilder builder;
        if (status == SANE_STATUS_GOOD)
            status = sane_get_parameters(handle, &p);
        if (status == SANE_STATUS_GOOD) {
            const ScanFrameFormat format{p.format == SANE_FRAME_GRAY ? 0 : p.format == SANE_FRAME_RGB ? 1 : -1,
                                         p.bytes_per_line, p.pixels_per_line, p.lines, p.depth};
            // Only formats that deliver the page in a single frame are taken; a device sending its
            // colours in separate passes ends here with an error.
            if (!p.last_frame || !builder.Begin(format))
                status = SANE_STATUS_INVAL;
        }
        std::vector<uint8_t> buffer(65536);
        while (status == SANE_STATUS_GOOD) {
            SANE_Int length = 0;
            status = sane_read(handle, buffer.data(), SANE_Int(buffer.size()), &length);
            // A read may return fewer bytes than asked for, or none, with a good status; the loop
            // just continues, and Append joins the pieces.
            if (status == SANE_STATUS_GOOD && length > 0 &&
                !builder.Append(buffer.data(), size_t(std::min<SANE_Int>(length, SANE_Int(buffer.size())))))
                status = SANE_STATUS_EOF; // everything announced (or the library's limit) arrived
        }
        // Only a regular end yields a page. After a cancel or a read error the rows received so
        // far are discarded.
        if (status == SANE_STATUS_EOF)
            image = builder.Finish();
        // SANE requires this call after a completed scan too; it brings the device back to idle.
        sane_cancel(handle);
        impl.status = status;
        finished = true;
    };
    std::thread worker(transfer);
    // The waiter keeps the calling thread busy, for example with its interface, and may call the
    // second function to stop the device. sane_cancel only requests the stop; the worker sees it
    // as a status from its read.
    if (Waiter())
        Waiter()([&] { return finished.load(); },
                 [&] {
                     impl.cancelled = true;
                     sane_cancel(handle);
                 });
    // From here on the worker has ended, so image and status can be read without locking.
    worker.join();
    // A cancel that comes from the device's side counts like one from the waiter.
    if (impl.status == SANE_STATUS_CANCELLED)
        impl.cancelled = true;
    State().cancelled = impl.cancelled;
    if (!image) {
        State().ready = impl.cancelled || impl.status == SANE_STATUS_NO_DOCS;
        return nullptr;
    }
    // The page's resolution is the one the device reports back.
    double x = 0, y = 0;
    // The shared resolution is read only when the axis has no option of its own. Values below 1
    // leave the image's resolution unset by this method.
    const bool hasX = ReadNumber(SANE_NAME_SCAN_X_RESOLUTION, &x) || ReadNumber(SANE_NAME_SCAN_RESOLUTION, &x);
    const bool hasY = ReadNumber(SANE_NAME_SCAN_Y_RESOLUTION, &y) || ReadNumber(SANE_NAME_SCAN_RESOLUTION, &y);
    if (hasX && x >= 1)
        SetImageXDpi(image, int(std::lround(x)));
    if (hasY && y >= 1)
        SetImageYDpi(image, int(std::lround(y)));
    return image;
}

// ---- process-wide ----

void SetScanWaiter(ScanWaiter waiter) { Waiter() = std::move(waiter); }
void SetScanOptionsWindow(ScanOptionsWindow window) { OptionsWindow() = std::move(window); }

std::map<std::string, std::string>& ScannerOptionPresets()
{
    static std::map<std::string, std::string> presets;
    return presets;
}

// Runs one acquisition from opening the device to replacing the picture. The picture in handle is
// deleted only once a new page is ready, so a failed or cancelled scan leaves it as it was.
int Acquire(void* owner, bool show, PictureHandle handle, bool grey)
{
    (void)owner;
    if (!handle)
        return -1;
    ScanState& state = State();
    state.cancelled = false;
    SetScanShowUI(show);
    // Turned off so that OpenScanner applies the stored brightness; a queued brightness comes
    // later and overrides it.
    SetScanAutoBright(false);
    // Queued capabilities are meant for a single scan, so each exit from here on empties the
    // queue, whether the scan succeeded or not.
    auto finish = [](int result) {
        ScanCapList().clear();
        return result;
    };
    CScannerConnection connection;
    if (connection.OpenScanner(ChosenScanner(), grey) != 0) {
        state.ready = false;
        return finish(-1);
    }
    ScanFrame actual;
    const ScanFrame requested = RequestedScanFrame();
    bool crop = false;
    // Applied in the order queued, so a later entry for the same option wins. Capabilities the
    // device refuses are passed over.
    for (const CGearScanCap& cap : ScanCapList()) {
        if (cap.id)
            connection.SetScanCapability(cap.id, cap.value);
        else
            crop = connection.ApplyScanFrame(requested, &actual) == 1;
    }
    // Runs after the queue so that the window starts from those settings and the user's changes
    // come last.
    if (show && OptionsWindow() && !OptionsWindow()(connection)) {
        state.cancelled = true;
        return finish(-1);
    }
    ImagePtr image(connection.AcquireScanImage());
    // Everything needed from the device, including the resolution, has been read by now, so it is
    // freed before the cropping.
    connection.CloseScanner();
    if (!image)
        return finish(-1);
    state.ready = true;
    const double wa = std::abs(actual.right - actual.left), ha = std::abs(actual.bottom - actual.top);
    // A frame the device reports as empty leaves the page as scanned.
    if (crop && wa > 0 && ha > 0) {
        const ScanFrame r = requested; // edges past the bed were clamped to it
        const int w = GetImageWidth(image.get()), h = GetImageHeight(image.get());
        // Length of an interval after both ends are limited to the scanned edge; the absolute
        // value allows for swapped edges.
        auto span = [](double a, double b, double bed) { return std::abs(std::min(b, bed) - std::min(a, bed)); };
        const double right = std::max(actual.right, actual.left);
        const double bottom = std::max(actual.bottom, actual.top);
        // Scales inches to pixels by the width actually scanned. For a 1200-pixel page covering 1
        // to 5 inches, a request from 1.25 to 4.75 starts at 1200 * 0.25 / 4 = 75 and is 1200 *
        // 3.5 / 4 = 1050 wide. Fractions are cut off.
        const int x = int(w * std::abs(std::min(r.left, right) - actual.left) / wa);
        const int y = int(h * std::abs(std::min(r.top, bottom) - actual.top) / ha);
        const int cw = int(w * span(r.left, r.right, right) / wa);
        const int ch = int(h * span(r.top, r.bottom, bottom) / ha);
        // If the copy fails, the uncropped page is kept. The resolution is carried over by hand,
        // and reset deletes the larger page.
        if (ImageRecord* cropped = CopySubImage(image.get(), x, y, cw, ch)) {
            SetImageXDpi(cropped, GetImageXDpi(image.get()));
            SetImageYDpi(cropped, GetImageYDpi(image.get()));
            image.reset(cropped);
        }
    }
    // Ownership leaves the smart pointer here because NormaliseBilevel takes the address of the
    // pointer and may put another record in its place.
    ImageRecord* raw = image.release();
    NormaliseBilevel(&raw);
    DeleteImage(*handle);
    *handle = raw;
    return finish(0);
}

bool ScanWasCancelled()
{
    const bool cancelled = State().cancelled;
    State().cancelled = false;
    return cancelled;
}

bool IsScannerReady() { return State().ready; }

// Asking starts SANE as a side effect and leaves it running.
int TwainDllPresent() { return StartSane() ? 1 : 0; }

// Includes network devices, as SANE_FALSE turns off the local-only search. The strings are copied
// because SANE owns the list and may replace it on the next search. An empty result can mean
// either no device or a failed search.
std::vector<ScannerDevice> ListScanners()
{
    std::vector<ScannerDevice> devices;
    const SANE_Device** list = nullptr;
    if (!StartSane() || sane_get_devices(&list, SANE_FALSE) != SANE_STATUS_GOOD || !list)
        return devices;
    for (; *list; ++list) {
        const SANE_Device* d = *list;
        devices.push_back({d->name ? d->name : "", d->vendor ? d->vendor : "", d->model ? d->model : "",
                           d->type ? d->type : ""});
    }
    return devices;
}

std::string ChosenScanner() { return CProfile::App().GetProfileString("Scanner", "Device", ""); }

void SetChosenScanner(const std::string& name) { CProfile::App().WriteProfileString("Scanner", "Device", name); }

#if defined(__SANITIZE_ADDRESS__)
namespace {

// The backends keep their device lists past sane_exit, which unloads them; the
// leak checker names only a library still loaded, so that build keeps them.
void KeepBackendsLoaded()
{
    // RTLD_NOLOAD loads nothing new and only adds RTLD_NODELETE to libraries already present, so
    // the unloading in sane_exit leaves them mapped. Returning 0 continues with the next library.
    dl_iterate_phdr(
        [](dl_phdr_info* info, size_t, void*) {
            if (info->dlpi_name && std::strstr(info->dlpi_name, "/sane/libsane-"))
                dlopen(info->dlpi_name, RTLD_LAZY | RTLD_NOLOAD | RTLD_NODELETE);
            return 0;
        },
        nullptr);
}

} // namespace
#endif

// Close every connection first, since sane_exit also ends the open device handles. It is called
// only after a successful start, but the flags are reset in either case, so a failed start can be
// tried again.
void ShutdownScanner()
{
    ScanState& state = State();
    if (state.initialised && state.present) {
#if defined(__SANITIZE_ADDRESS__)
        KeepBackendsLoaded();
#endif
        sane_exit();
    }
    state.initialised = false;
    state.present = false;
}
