#pragma once
// The karaoke view: one line of lyrics per track, the syllable being sung in
// its own colour, sung syllables fading into the background and a ball that
// bounces with the beat, over scrolling text or across still text.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <QColor>
#include <QFont>
#include <QImage>

#include "midiviews/MidiViewBase.h"

class IPropertiesOwner;
class CMidiPlayOrder;

// Settings of the view.
constexpr uint32_t kKaraokeBackground = 1445;
constexpr uint32_t kKaraokeCurrentColour = 1446;
constexpr uint32_t kKaraokeLyricColour = 1447;
constexpr uint32_t kKaraokeShowDashes = 1448;
constexpr uint32_t kKaraokeScrolling = 1449;
constexpr uint32_t kKaraokeBallFrequency = 1451;
constexpr uint32_t kKaraokeTextSize = 1452;
constexpr uint32_t kKaraokeBallImage = 1453;

// Commands of the karaoke menu.
enum KaraokeCommand : int {
    ID_KARAOKE_LARGEST = 57394,
    ID_KARAOKE_LARGER = 57395,
    ID_KARAOKE_MEDIUM = 57396,
    ID_KARAOKE_SMALLER = 57397,
    ID_KARAOKE_SMALLEST = 57398,
    ID_KARAOKE_QUARTER = 57399,
    ID_KARAOKE_EIGHTH = 57400,
    ID_KARAOKE_SIXTEENTH = 57401,
    ID_KARAOKE_DASHES = 57402,
    ID_KARAOKE_SCROLL_LYRICS = 57403,
    ID_KARAOKE_SCROLL_BALL = 57404,
    ID_KARAOKE_BACKGROUND = 57406,
    ID_KARAOKE_CURRENT = 57407,
    ID_KARAOKE_LYRIC = 57408,
};

// The two ball pictures (366 for a light background, 267 for a dark one):
// 32 x 32, 24 bits, magenta where the background shows through.
QImage DrawKaraokeBall(int id);

struct CKaraokeSyllable {
    std::string text;
    // What the line shows and measured: the display text, a space after a word's end.
    std::string shown;
    char separator = ' ';
    // The lyric record's further values, carried along.
    int32_t width = 0;
    int32_t verseLine = 0;
    bool empty = false;
    int32_t time = 0;
    int32_t duration = 0;
    int32_t x = 0;
    int32_t xEnd = 0;
};

struct CKaraokeLine {
    CMidiTrack* track = nullptr;
    std::vector<CKaraokeSyllable> syllables;
    int32_t width = 0;
    int32_t height = 0;
    int current = -1;
    int offset = 0;
};

// Gives the lines one time scale: a syllable sung at the time of a syllable of
// another line moves right to stand above or below it (the first of each line stays).
void AlignKaraokeLines(std::vector<CKaraokeLine>& lines);

// What the last paint drew, for whoever checks the picture.
struct CKaraokePaintRecord {
    struct Drawn {
        int line = 0;
        int syllable = 0;
        QRect rect;
        QColor colour;
    };
    bool hadDocument = false;
    int ballX = 0;
    int ballY = 0;
    int copiedHeight = 0;
    std::vector<Drawn> drawn;
};

class CMidiKaraokeView : public CMidiScrView {
public:
    // Null settings: the defaults, nothing stored.
    CMidiKaraokeView(CDocument* document, CScoreDocModel* model, IPropertiesOwner* settings,
                     QWidget* parent = nullptr);
    ~CMidiKaraokeView() override;

    void OnUpdate(CDocView* sender, int hint, void* hintObject) override;
    void OnInitialUpdate() { OnUpdate(nullptr, kMidiHintFull, nullptr); }

    void OnCommand(int id);
    std::optional<MidiCommandState> UpdateCommand(int id) const;

    // Text size s: a new font and a full update; nothing when it is the size in use.
    void SetTextFont(int size);

    // The x on the line's strip where the singing is at the time.
    int PositionAt(CKaraokeLine& line, int32_t time, bool remember) const;
    // Paints the view at the time into its off-screen picture and answers it.
    const QImage& RenderAt(int32_t time);

    const std::vector<CKaraokeLine>& GetLines() const { return m_lines; }
    const CKaraokePaintRecord& GetPaintRecord() const { return m_record; }
    int32_t GetCurrentTime() const { return m_currentTime; }
    int GetTextSize() const { return m_textSize; }
    int GetBallFrequency() const { return m_ballFrequency; }
    bool IsBallScrolling() const { return m_ballScrolling; }
    bool ShowsDashes() const { return m_showDashes; }
    int GetPageOffset() const { return m_pageOffset; }
    int GetPaintCount() const { return m_paints; }
    uint32_t GetBackgroundColour() const { return m_background; }
    // The ball period in ticks (at least one).
    int BallPeriod() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void ReadSettings();
    void ReadSizeAndFrequency();
    int32_t SettingInt(uint32_t id, int32_t fallback) const;
    uint32_t SettingDword(uint32_t id, uint32_t fallback) const;
    void StoreInt(uint32_t id, int32_t value);
    void FullUpdate();
    bool MakeFont(int size);
    void RebuildLines();
    CKaraokeLine& FindOrMakeLine(CMidiTrack* track);
    void BuildLine(CKaraokeLine& line, const CMidiPlayOrder* order);
    std::string DisplayText(const std::string& text, char separator) const;
    void Paint(int32_t time);
    void ChooseColour(uint32_t id);

    IPropertiesOwner* m_settings;
    QImage m_balls[2];
    int32_t m_currentTime = -1;
    std::vector<CKaraokeLine> m_lines;
    int m_textSize = 40;
    QFont m_font;
    bool m_hasFont = false;
    QImage m_offscreen;
    bool m_ballScrolling = false;
    bool m_showDashes = false;
    int m_pageOffset = 0;
    uint32_t m_background = 0xFFFFFF;
    uint32_t m_lyric = 0x800040;
    uint32_t m_currentColour = 0x8000FF;
    int m_ballImage = 0;
    int m_ballFrequency = 1;
    int m_copyHeight = 0;
    int m_paints = 0;
    CKaraokePaintRecord m_record;
};
