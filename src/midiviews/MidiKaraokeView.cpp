/*
 * Turns the lyrics of each track into a strip of timed, measured syllables and paints the strips
 * with a bouncing ball for a given play time. A full update runs in a fixed order: settings, font,
 * lines, then one shared time scale when the ball is the part that moves, because each step uses
 * what the earlier ones left. A play time hint stores the time and repaints; Paint then asks
 * PositionAt for the x of that time, which also leaves in each line the index of the syllable
 * being sung. That index and the page offset carry over from one paint to the next.
 */
#include "midiviews/MidiKaraokeView.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <numbers>

#include <QFontMetrics>
#include <QPainter>
#include <QPaintEvent>
#include <QRadialGradient>

#include "dialogs/instruments/ui/ColorDialog.h"
#include "layout/TransparentBitmap.h"
#include "midi/Midi.h"
#include "midi/MidiGrid.h"
#include "midi/MidiMetaEvents.h"
#include "midi/MidiPart.h"
#include "midi/MidiPlayOrder.h"
#include "platform/LogFont.h"
#include "platform/ui/FontChoice.h"
#include "playback/PlayHints.h"
#include "settings/PropertiesOwner.h"
#include "platform/Saturate.h"

namespace {
constexpr int kBallSize = 32;
// Red and blue are equal, so the value means the same colour in COLORREF byte order as the
// QColor(255, 0, 255) the ball pictures are filled with.
constexpr COLORREF kMagenta = 0xFF00FF;
constexpr int32_t kEmptyBarWidth = 100;
constexpr int kLightBall = 366;
constexpr int kDarkBall = 267;

QColor Colour(uint32_t colour)
{
    return ColorRefToQColor(colour);
}

// A map from time to x whose additions to every key from a time on are kept as
// running offsets (a Fenwick tree over the times it can hold), so that each
// question and each change costs a logarithm of the keys.
class CTimeMap {
public:
    // Takes all times that will serve as keys, in whatever order and with duplicates. The tree is
    // sized again after the duplicates go; its slot 0 stays unused.
    explicit CTimeMap(std::vector<int32_t> times) : m_times(std::move(times)), m_tree(m_times.size() + 1, 0)
    {
        std::sort(m_times.begin(), m_times.end());
        m_times.erase(std::unique(m_times.begin(), m_times.end()), m_times.end());
        m_tree.assign(m_times.size() + 1, 0);
    }
    bool Empty() const { return m_base.empty(); }
    // The key must have been given to Set before, or at() throws.
    int64_t Value(int32_t key) const { return m_base.at(key) + Offset(Index(key)); }
    // The value of the greatest key not above t; 0 when none.
    int64_t Floor(int32_t t) const
    {
        auto it = m_base.upper_bound(t);
        if (it == m_base.begin())
            return 0;
        --it;
        return it->second + Offset(Index(it->first));
    }
    // The value of the first key not below t, else of the last key; 0 when empty.
    int64_t Ceiling(int32_t t) const
    {
        if (m_base.empty())
            return 0;
        auto it = m_base.lower_bound(t);
        if (it == m_base.end())
            --it;
        return it->second + Offset(Index(it->first));
    }
    // Adds d to the value of every key not below t.
    void AddFrom(int32_t t, int64_t d)
    {
        // Climbs by adding the lowest set bit: with 8 times, an addition at position 2 goes into
        // slots 3, 4 and 8.
        for (std::size_t i = Index(t) + 1; i < m_tree.size(); i += i & (~i + 1))
            m_tree[i] += d;
    }
    // Stores the value less the additions that already reach the key, so that Value gives back
    // exactly this value while later additions still move it.
    void Set(int32_t key, int64_t value) { m_base[key] = value - Offset(Index(key)); }

private:
    // Position of the first held time not below t.
    std::size_t Index(int32_t t) const
    {
        return static_cast<std::size_t>(std::lower_bound(m_times.begin(), m_times.end(), t) - m_times.begin());
    }
    // The sum of the additions made at positions up to i.
    int64_t Offset(std::size_t i) const
    {
        int64_t sum = 0;
        // Descends by removing the lowest set bit: position 4 sums slots 5 and 4. A time beyond
        // the last held one is capped to the last slot and so gets the sum of all additions.
        for (std::size_t j = std::min(i + 1, m_tree.size() - 1); j > 0; j -= j & (~j + 1))
            sum += m_tree[j];
        return sum;
    }

    std::vector<int32_t> m_times;
    std::vector<int64_t> m_tree;
    std::map<int32_t, int64_t> m_base;
};

} // namespace

// Any id other than the dark one draws the red ball. The corners left magenta are what Paint keys
// out.
QImage DrawKaraokeBall(int id)
{
    QImage image(kBallSize, kBallSize, QImage::Format_RGB888);
    image.fill(QColor(255, 0, 255));
    QPainter painter(&image);
    const bool dark = id == kDarkBall;
    QRadialGradient shade(QPointF(12, 11), 18);
    shade.setColorAt(0, dark ? QColor(255, 255, 220) : QColor(255, 150, 150));
    shade.setColorAt(1, dark ? QColor(230, 190, 30) : QColor(170, 0, 30));
    // Hard edges only: a soft edge would blend into the magenta key.
    painter.setPen(Qt::NoPen);
    painter.setBrush(shade);
    painter.drawEllipse(QRect(3, 3, 26, 26));
    painter.end();
    return image;
}

CMidiKaraokeView::CMidiKaraokeView(CDocument* document, CScoreDocModel* model, IPropertiesOwner* settings,
                                   QWidget* parent)
    : CMidiScrView(document, model, parent), m_settings(settings)
{
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setFrameShape(QFrame::NoFrame);
    m_balls[0] = DrawKaraokeBall(kLightBall);
    m_balls[1] = DrawKaraokeBall(kDarkBall);
    // The font is not made here but in the first full update, which must come before the lines can
    // be measured.
    ReadSettings();
}

CMidiKaraokeView::~CMidiKaraokeView() = default;

// The fallback counts only without a settings object; with one, its answer is taken as it is.
int32_t CMidiKaraokeView::SettingInt(uint32_t id, int32_t fallback) const
{
    return m_settings ? m_settings->GetPrefInt(id) : fallback;
}

uint32_t CMidiKaraokeView::SettingDword(uint32_t id, uint32_t fallback) const
{
    return m_settings ? m_settings->GetPrefDword(id) : fallback;
}

void CMidiKaraokeView::StoreInt(uint32_t id, int32_t value)
{
    if (m_settings)
        m_settings->SetPrefInt(id, value);
}

void CMidiKaraokeView::ReadSettings()
{
    m_ballScrolling = SettingInt(kKaraokeScrolling, 0) == 1;
    m_showDashes = m_settings ? m_settings->GetPrefBool(kKaraokeShowDashes) : false;
    // The mask keeps the three colour bytes and drops the top one.
    m_background = SettingDword(kKaraokeBackground, 0xFFFFFF) & 0xFFFFFF;
    m_lyric = SettingDword(kKaraokeLyricColour, 0x800040) & 0xFFFFFF;
    m_currentColour = SettingDword(kKaraokeCurrentColour, 0x8000FF) & 0xFFFFFF;
    m_ballImage = SettingInt(kKaraokeBallImage, 0);
}

void CMidiKaraokeView::ReadSizeAndFrequency()
{
    const int32_t frequency = SettingInt(kKaraokeBallFrequency, 0);
    // Stored 0, 1 and 2 mean 1, 2 and 4 parts of a quarter; another value is used directly as the
    // divisor.
    m_ballFrequency = frequency == 0 ? 1 : frequency == 1 ? 2 : frequency == 2 ? 4 : frequency;
    const int32_t size = SettingInt(kKaraokeTextSize, 2);
    // Stored steps 0 to 4 give heights 20 to 60, so step 2 gives 40. A value outside that range is
    // itself taken as the height.
    MakeFont(size >= 0 && size <= 4 ? 20 + 10 * size : size);
}

bool CMidiKaraokeView::MakeFont(int size)
{
    // The size alone is not enough: m_textSize starts at 40, so without m_hasFont a first call
    // with 40 would leave the font unmade.
    if (size == m_textSize && m_hasFont)
        return false;
    m_textSize = size;
    LOGFONT description = DefaultLogFont();
    description.lfHeight = size;
    description.lfWeight = 400;
    SetLogFontFaceName(description, "Times New Roman");
    m_font = LogFontToQFont(description);
    m_hasFont = true;
    return true;
}

void CMidiKaraokeView::SetTextFont(int size)
{
    if (MakeFont(size))
        FullUpdate();
}

void CMidiKaraokeView::FullUpdate()
{
    // Settings and font come first because BuildLine measures the text with them. Aligning comes
    // last because it moves the positions that BuildLine has just computed.
    ReadSettings();
    ReadSizeAndFrequency();
    RebuildLines();
    if (m_ballScrolling)
        AlignKaraokeLines(m_lines);
    viewport()->update();
}

void CMidiKaraokeView::OnUpdate(CDocView* /*sender*/, int hint, void* hintObject)
{
    switch (hint) {
    case kMidiHintFull:
        FullUpdate();
        break;
    case kMidiHintPlayTime: {
        // The hint pointer passes through void*, so it is first taken back as CHint* and only then
        // checked for its real type. A null or other hint ends here, as does a time that is
        // negative or already shown.
        const auto* timeHint = dynamic_cast<const CPlayTimeHint*>(static_cast<CHint*>(hintObject));
        if (!timeHint || timeHint->time < 0 || timeHint->time == m_currentTime)
            return;
        m_currentTime = timeHint->time;
        viewport()->repaint();
        break;
    }
    case kMidiHintTrackRemoving: {
        // The line of a track that goes goes with it.
        const auto* removing = dynamic_cast<const CMidiTrackRemoveHint*>(static_cast<CHint*>(hintObject));
        if (!removing || !removing->track)
            return;
        // The slot is blanked, not erased, so that the other lines keep their places. Paint skips
        // a line without a track, and FindOrMakeLine can fill the slot again.
        for (CKaraokeLine& line : m_lines)
            if (line.track == removing->track)
                line = CKaraokeLine();
        break;
    }
    default:
        break;
    }
}

// The reference holds only until the next call, which may resize the vector or insert into it;
// RebuildLines uses it at once.
CKaraokeLine& CMidiKaraokeView::FindOrMakeLine(CMidiTrack* track)
{
    for (CKaraokeLine& line : m_lines)
        if (line.track == track)
            return line;
    // A new line goes to the slot of the track's global index, with a negative index counted as 0.
    // If another track holds the slot, a blank line is inserted there and the later lines move
    // down by one.
    const auto index = static_cast<std::size_t>(std::max(track->GetGlobalIndex(), 0));
    if (m_lines.size() < index + 1)
        m_lines.resize(index + 1);
    if (m_lines[index].track) {
        m_lines.insert(m_lines.begin() + static_cast<std::ptrdiff_t>(index), CKaraokeLine());
    }
    m_lines[index].track = track;
    return m_lines[index];
}

void CMidiKaraokeView::RebuildLines()
{
    CMidi* midi = GetMidi();
    // Without a document the lines stay as they were; Paint draws none of them in that case.
    if (!midi)
        return;
    for (int p = 0; p < midi->GetPartCount(); ++p) {
        CMidiPart* part = midi->GetPart(p);
        if (!part)
            continue;
        // The order is built once per part and shared by its tracks. It lives just for this pass,
        // and BuildLine copies what it needs from it.
        const std::unique_ptr<CMidiPlayOrder> order = part->BuildPlayOrder();
        for (int t = 0; t < part->GetTrackCount(); ++t)
            if (CMidiTrack* track = part->GetTrack(t))
                BuildLine(FindOrMakeLine(track), order.get());
    }
}

std::string CMidiKaraokeView::DisplayText(const std::string& text, char separator) const
{
    // A lone underscore is shown as nothing, yet its syllable still takes part in the timing. With
    // dashes on, "la" before '-' becomes "la-"; with them off it stays "la".
    std::string shown = text == "_" ? std::string() : text;
    if (m_showDashes && separator != '_')
        shown += separator;
    return shown;
}

// Lays the syllables end to end from x 0 in playing order, so a system played twice appears twice,
// each time with its own start time. Without a play order the systems are taken once, in part
// order, with the first verse.
void CMidiKaraokeView::BuildLine(CKaraokeLine& line, const CMidiPlayOrder* order)
{
    line.syllables.clear();
    int32_t x = 0;
    int32_t height = 0;
    const QFontMetrics metrics(m_font);
    CMidiPart* part = line.track->GetPart();
    const int systems = order ? order->GetCount() : (part ? part->GetSystemCount() : 0);
    std::vector<std::vector<CTimedLyricRecord>> lyrics;
    for (int s = 0; s < systems; ++s) {
        CMidiSystem* system = order ? order->GetMidiSystem(s) : part->GetSystem(s);
        if (!system)
            continue;
        const int32_t start = order ? order->GetStartTimeOfEntry(s) : system->GetStartTime();
        int verse = order ? order->GetEntry(s).pass : 0;
        CMidiMeasure* measure = system->GetMeasureOfTrack(line.track);
        // A bar that repeats the one before takes its lyrics from the nearest earlier bar that
        // does not. The start time stays that of the repeating bar.
        while (measure && measure->RepeatsPreviousBar())
            measure = measure->GetPreviousMeasure();
        if (!measure)
            continue;
        measure->CollectLyrics(lyrics);
        for (const std::vector<CTimedLyricRecord>& event : lyrics) {
            // A pass beyond the verses of an event takes its last one: pass 2 at an event with two
            // verses uses index 1. An event without verses is skipped.
            if (verse >= static_cast<int>(event.size()))
                verse = static_cast<int>(event.size()) - 1;
            if (verse < 0)
                continue;
            const CTimedLyricRecord& lyric = event[static_cast<std::size_t>(verse)];
            CKaraokeSyllable syllable;
            syllable.separator = static_cast<char>(lyric.record.separator);
            syllable.shown = DisplayText(lyric.record.text, syllable.separator);
            syllable.text = lyric.record.text;
            // Everything but a hyphen ends a word and gets a space. This must come before
            // measuring, since the width includes that space.
            if (syllable.separator != '-') {
                syllable.shown += ' ';
                syllable.text = syllable.shown;
            }
            const QString shown = QString::fromStdString(syllable.shown);
            const int width = metrics.horizontalAdvance(shown);
            height = std::max(height, metrics.height());
            syllable.width = lyric.record.width;
            syllable.verseLine = lyric.record.line;
            syllable.empty = lyric.record.empty;
            syllable.time = start + lyric.time;
            syllable.duration = lyric.duration;
            syllable.x = x;
            syllable.xEnd = x + width;
            x = syllable.xEnd;
            line.syllables.push_back(std::move(syllable));
        }
        // A bar without lyrics still takes up strip and time, so the position glides through it
        // instead of jumping. It adds no height: a line made of fillers alone keeps height 0, and
        // Paint leaves it out.
        if (lyrics.empty()) {
            CKaraokeSyllable filler;
            filler.time = start;
            filler.duration = measure->GetBarLength();
            filler.x = x;
            filler.xEnd = x + kEmptyBarWidth;
            x = filler.xEnd;
            line.syllables.push_back(std::move(filler));
        }
    }
    line.width = x;
    line.height = height;
}

// The first pass collects in a map the x each time needs over all lines; the second moves the
// syllables there. Two passes are needed because a later line can still push times an earlier line
// has set. Example: two lines have a syllable from 480 to 960, one at x 50 to 90, the other at 70
// to 100. The second line raises 480 from 50 to 70 and with it 960 from 90 to 110, so both end up
// at 70 to 110.
void AlignKaraokeLines(std::vector<CKaraokeLine>& lines)
{
    std::vector<int32_t> times;
    // Starts at 1, like the loops below, because the first syllable of a line is not moved.
    for (const CKaraokeLine& line : lines)
        for (std::size_t i = 1; i < line.syllables.size(); ++i) {
            times.push_back(line.syllables[i].time);
            times.push_back(line.syllables[i].time + line.syllables[i].duration);
        }
    CTimeMap map(std::move(times));
    for (const CKaraokeLine& line : lines) {
        for (std::size_t i = 1; i < line.syllables.size(); ++i) {
            const CKaraokeSyllable& syllable = line.syllables[i];
            // The x may not lie left of an earlier time's x. If the next known time lies further
            // left than this x, it and all later ones are pushed right by the difference, which
            // keeps the map rising with time.
            const int64_t x = std::max<int64_t>(syllable.x, map.Floor(syllable.time));
            if (const int64_t d = x - map.Ceiling(syllable.time); d > 0)
                map.AddFrom(syllable.time, d);
            map.Set(syllable.time, x);
            if (syllable.duration) {
                const int32_t end = syllable.time + syllable.duration;
                const int64_t e = std::max<int64_t>(x + (syllable.xEnd - syllable.x), map.Floor(end));
                if (const int64_t d = e - map.Ceiling(end); d > 0)
                    map.AddFrom(end, d);
                map.Set(end, e);
            }
        }
    }
    if (map.Empty())
        return;
    for (CKaraokeLine& line : lines) {
        for (std::size_t i = 1; i < line.syllables.size(); ++i) {
            CKaraokeSyllable& syllable = line.syllables[i];
            // Value finds the key because the first pass has set the time of each syllable visited
            // here.
            const int32_t x = ClampToInt32(std::max<int64_t>(syllable.x, map.Value(syllable.time)));
            const int32_t shift = x - syllable.x;
            syllable.x = x;
            // Without a duration there is no end time in the map, so the syllable just moves and
            // keeps its width. Otherwise its end is stretched to the x of its end time.
            if (!syllable.duration)
                syllable.xEnd += shift;
            else
                syllable.xEnd = ClampToInt32(
                    std::max<int64_t>(syllable.xEnd + shift, map.Floor(syllable.time + syllable.duration)));
        }
    }
}

// Finds the syllable sung at t and interpolates x between its start and the next one's start. With
// remember, line.current becomes -1 before the first syllable and the syllable count after the end
// of the last, so readers must check it before using it as an index.
int CMidiKaraokeView::PositionAt(CKaraokeLine& line, int32_t t, bool remember) const
{
    const std::vector<CKaraokeSyllable>& syllables = line.syllables;
    const int count = static_cast<int>(syllables.size());
    if (count == 0)
        return 0;
    // The search starts at the syllable found last time, so steady playing costs a step or two,
    // while a jump in either direction still works.
    int d = std::clamp(line.current, 0, count - 1);
    while (d >= 0 && t < syllables[static_cast<std::size_t>(d)].time)
        --d;
    while (d + 1 < count && t >= syllables[static_cast<std::size_t>(d + 1)].time)
        ++d;
    if (d == -1) {
        if (remember)
            line.current = d;
        // Before the first syllable the text comes in at one pixel per tick.
        return ClampToInt32(int64_t{syllables.front().x} + (int64_t{t} - syllables.front().time));
    }
    const CKaraokeSyllable& last = syllables.back();
    // A last syllable without duration never counts as over and stays the current one.
    if (d == count - 1 && last.duration && int64_t{t} >= int64_t{last.time} + last.duration)
        d = count;
    const int k = std::min(d, count - 1);
    const CKaraokeSyllable& from = syllables[static_cast<std::size_t>(k)];
    int64_t te = 0;
    int64_t xe = 0;
    if (d + 1 >= count) {
        te = int64_t{last.time} + last.duration;
        xe = last.xEnd;
    } else {
        te = syllables[static_cast<std::size_t>(d + 1)].time;
        xe = syllables[static_cast<std::size_t>(d + 1)].x;
    }
    if (remember)
        line.current = d;
    // A last syllable of zero duration has no span to divide by.
    if (te == from.time)
        return from.x;
    // For a syllable at time 480 and x 50 with the next at 960 and x 90, time 600 gives 50 + 40 *
    // 120 / 480 = 60. After the end of the last syllable the same slope carries on past its xEnd.
    return ClampToInt32(from.x + (xe - from.x) * (int64_t{t} - from.time) / (te - from.time));
}

int CMidiKaraokeView::BallPeriod() const
{
    const CMidi* midi = GetMidi();
    // With 480 ticks to the quarter and frequency 2 the period is 240 ticks.
    const int quarter = midi ? midi->GetTicksPerQuarter() : 0;
    // A period below one tick counts as one tick.
    return std::max(1, quarter / std::max(1, m_ballFrequency));
}

void CMidiKaraokeView::Paint(int32_t t)
{
    ++m_paints;
    m_record = CKaraokePaintRecord();
    // No frame and no scroll bars: the client area is the contents rectangle, shown or not.
    const QSize client = contentsRect().size();
    if (m_offscreen.size() != client)
        m_offscreen = QImage(client, QImage::Format_RGB32);
    const QColor background = Colour(m_background);
    m_offscreen.fill(background);
    // Holds for the early return below, so that the whole background is copied; a full paint
    // replaces it with the bottom of the last line.
    m_copyHeight = client.height();
    if (!GetMidi() || client.isEmpty()) {
        m_record.copiedHeight = m_copyHeight;
        return;
    }
    m_record.hadDocument = true;
    QPainter painter(&m_offscreen);
    painter.setFont(m_font);
    const int width = client.width();
    const int right = width;
    int ballX = width / 10;
    const int lyricTop = client.height() / 3;
    int offset = -1;
    // With a moving ball the text stands still in pages and the ball goes to the average position
    // of the shown lines, which makes sense only on the shared scale of AlignKaraokeLines.
    // Otherwise the ball stays at a tenth of the width and each line scrolls under it.
    if (m_ballScrolling) {
        int64_t sum = -1;
        int shown = 0;
        for (CKaraokeLine& line : m_lines)
            if (line.track && line.height > 0) {
                sum += PositionAt(line, t, true);
                ++shown;
            }
        if (shown > 0) {
            const int g = ClampToInt32(sum / shown);
            const int back = ballX - right;
            // Pages back after a jump to an earlier time, but not below -ballX, where the strip's
            // start stands at the left margin.
            while (back < 0 && m_pageOffset > -ballX && g - m_pageOffset < ballX)
                m_pageOffset = std::max(m_pageOffset + back, -ballX);
            // A page back that leaves the ball beyond the right margin is taken back here:
            // going back the text pages once the ball reaches the left edge.
            const int step = right - ballX;
            // Without this check a step of zero would loop for ever. At width 1000 the step is
            // 900: position 950 with offset 0 moves the offset to 900 and puts the ball at 50.
            if (step > 0)
                while (g - m_pageOffset > right - ballX)
                    m_pageOffset += step;
            offset = m_pageOffset;
            ballX = g - m_pageOffset;
        }
    }
    const int period = BallPeriod();
    // The ball is down at even multiples of the period and highest at odd ones: with period 480,
    // down at 0 and 960, at the top at 480.
    const double lift =
        std::trunc(std::fabs(std::sin(static_cast<double>(t) * std::numbers::pi / 2.0 / period)) * (lyricTop - kBallSize));
    const int ballY = lyricTop - kBallSize - static_cast<int>(lift);
    DrawTransparentBitmap(painter, m_balls[m_ballImage == 1 ? 1 : 0], ballX, ballY, kBallSize, kBallSize, kMagenta, 0, 0);
    m_record.ballX = ballX;
    m_record.ballY = ballY;

    const QColor lyric = Colour(m_lyric);
    const QColor current = Colour(m_currentColour);
    // Blends by the distance from the left edge: at w 0 the background, at ballX the full lyric
    // colour. With ballX 100 and w 50, a channel going from 255 to 55 gives 155. The clamp covers
    // syllables whose middle lies right of the ball.
    const auto fade = [&](int w) {
        if (w <= 0 || ballX <= 0)
            return background;
        const auto mix = [&](int b, int l) { return std::clamp(b + (l - b) * w / ballX, 0, 255); };
        return QColor(mix(background.red(), lyric.red()), mix(background.green(), lyric.green()),
                      mix(background.blue(), lyric.blue()));
    };
    int top = lyricTop;
    for (std::size_t index = 0; index < m_lines.size(); ++index) {
        CKaraokeLine& line = m_lines[index];
        if (!line.track || line.height <= 0)
            continue;
        // This must come before line.current is read, since PositionAt sets it. With a moving ball
        // the averaging loop above has already done so.
        line.offset = m_ballScrolling ? offset : PositionAt(line, t, true) - ballX;
        const int u = line.current;
        const int count = static_cast<int>(line.syllables.size());
        const auto rectOf = [&](int i) {
            const CKaraokeSyllable& s = line.syllables[static_cast<std::size_t>(i)];
            // QRect's corner points are inclusive, hence the - 1; rect.right() + 1 is the true
            // right edge.
            return QRect(QPoint(s.x - line.offset, top), QPoint(s.xEnd - line.offset - 1, top + line.height - 1));
        };
        const auto draw = [&](int i, const QRect& rect, const QColor& colour) {
            const std::string& text = line.syllables[static_cast<std::size_t>(i)].shown;
            // A syllable with empty text is still recorded, though nothing is drawn for it.
            m_record.drawn.push_back({static_cast<int>(index), i, rect, colour});
            if (text.empty())
                return;
            painter.setPen(colour);
            painter.drawText(rect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine | Qt::TextDontClip,
                             QString::fromStdString(text));
        };
        if (u >= 0 && u < count)
            draw(u, rectOf(u), current);
        // Goes left from the current syllable and stops at the first one out of sight, as those
        // before it lie further left. After the end of the song u equals count, and this loop then
        // draws all visible syllables as sung.
        for (int i = std::min(u, count) - 1; i >= 0; --i) {
            const QRect rect = rectOf(i);
            if (rect.right() + 1 < 0)
                break;
            draw(i, rect, fade((rect.left() + rect.right() + 1) / 2));
        }
        // Before the first syllable u is -1, so this starts at 0 and the whole line appears as
        // still to come.
        for (int i = std::max(u + 1, 0); i < count; ++i) {
            const QRect rect = rectOf(i);
            if (rect.left() > right)
                break;
            draw(i, rect, lyric);
        }
        top += line.height;
    }
    m_copyHeight = top;
    m_record.copiedHeight = top;
}

// The picture is overwritten by the next paint. The current time stays as it is, but the lines'
// current syllables and the page offset change as in a normal paint.
const QImage& CMidiKaraokeView::RenderAt(int32_t time)
{
    Paint(time);
    return m_offscreen;
}

void CMidiKaraokeView::paintEvent(QPaintEvent* /*event*/)
{
    Paint(m_currentTime);
    QPainter painter(viewport());
    painter.drawImage(QPoint(0, 0), m_offscreen, QRect(0, 0, m_offscreen.width(), m_copyHeight));
    // Below the copied strip the window keeps the erased background.
    if (m_copyHeight < viewport()->height())
        painter.fillRect(QRect(0, m_copyHeight, viewport()->width(), viewport()->height() - m_copyHeight),
                         Colour(m_background));
}

void CMidiKaraokeView::resizeEvent(QResizeEvent* event)
{
    CMidiScrView::resizeEvent(event);
    viewport()->update();
}

void CMidiKaraokeView::ChooseColour(uint32_t id)
{
    // Cancelling the dialog leaves setting and picture alone; on acceptance FullUpdate reads the
    // stored colour back.
    const uint32_t before = SettingDword(id, 0);
    CMVColorDlg dialog(before, 0, this);
    if (dialog.DoModal() != QDialog::Accepted)
        return;
    if (m_settings)
        m_settings->SetPrefDword(id, dialog.GetColor());
    FullUpdate();
}

void CMidiKaraokeView::OnCommand(int id)
{
    switch (id) {
    case ID_KARAOKE_BACKGROUND: ChooseColour(kKaraokeBackground); break;
    case ID_KARAOKE_CURRENT: ChooseColour(kKaraokeCurrentColour); break;
    case ID_KARAOKE_LYRIC: ChooseColour(kKaraokeLyricColour); break;
    case ID_KARAOKE_LARGEST:
    case ID_KARAOKE_LARGER:
    case ID_KARAOKE_MEDIUM:
    case ID_KARAOKE_SMALLER:
    case ID_KARAOKE_SMALLEST: {
        // Relies on the five size ids being consecutive, largest first: 57398 - 57394 gives step
        // 4, a height of 60.
        const int step = ID_KARAOKE_SMALLEST - id; // 0 smallest .. 4 largest
        // Stored before SetTextFont, because the full update it starts reads the size from the
        // settings again.
        StoreInt(kKaraokeTextSize, step);
        SetTextFont(20 + 10 * step);
        break;
    }
    case ID_KARAOKE_QUARTER:
    case ID_KARAOKE_EIGHTH:
    case ID_KARAOKE_SIXTEENTH:
        // Stores 0, 1 or 2 and uses 1, 2 or 4, the same mapping as in ReadSizeAndFrequency.
        StoreInt(kKaraokeBallFrequency, id - ID_KARAOKE_QUARTER);
        m_ballFrequency = 1 << (id - ID_KARAOKE_QUARTER);
        FullUpdate();
        break;
    case ID_KARAOKE_SCROLL_LYRICS:
    case ID_KARAOKE_SCROLL_BALL:
        StoreInt(kKaraokeScrolling, id == ID_KARAOKE_SCROLL_BALL ? 1 : 0);
        m_ballScrolling = id == ID_KARAOKE_SCROLL_BALL;
        // The full update is needed, not just a repaint: it lays the lines out afresh, which
        // aligns them for a moving ball and drops the alignment for scrolling text.
        FullUpdate();
        break;
    case ID_KARAOKE_DASHES:
        m_showDashes = !m_showDashes;
        if (m_settings)
            m_settings->SetPrefBool(kKaraokeShowDashes, m_showDashes);
        FullUpdate();
        break;
    default:
        break;
    }
}

// Size, frequency and scrolling items act as radio groups; dashes is a plain check mark and the
// colours carry no check. An id that is not a karaoke command gives nullopt.
std::optional<MidiCommandState> CMidiKaraokeView::UpdateCommand(int id) const
{
    MidiCommandState state;
    state.radio = true;
    switch (id) {
    case ID_KARAOKE_BACKGROUND:
    case ID_KARAOKE_CURRENT:
    case ID_KARAOKE_LYRIC:
        state.radio = false;
        return state;
    case ID_KARAOKE_LARGEST:
    case ID_KARAOKE_LARGER:
    case ID_KARAOKE_MEDIUM:
    case ID_KARAOKE_SMALLER:
    case ID_KARAOKE_SMALLEST:
        // A height taken directly from the settings, such as 35, matches no step and leaves all
        // five items unchecked.
        state.checked = m_textSize == 20 + 10 * (ID_KARAOKE_SMALLEST - id) ? 1 : 0;
        return state;
    case ID_KARAOKE_QUARTER:
    case ID_KARAOKE_EIGHTH:
    case ID_KARAOKE_SIXTEENTH:
        state.checked = m_ballFrequency == 1 << (id - ID_KARAOKE_QUARTER) ? 1 : 0;
        return state;
    case ID_KARAOKE_SCROLL_LYRICS:
    case ID_KARAOKE_SCROLL_BALL:
        state.checked = m_ballScrolling == (id == ID_KARAOKE_SCROLL_BALL) ? 1 : 0;
        return state;
    case ID_KARAOKE_DASHES:
        state.radio = false;
        state.checked = m_showDashes ? 1 : 0;
        return state;
    default:
        return std::nullopt;
    }
}
