/*
 * Builds the main window's tool bars, draws their button pictures in code and switches between
 * sets of visible bars as the active view changes. CreateControlBars has to run first: it
 * registers the picture loader, fills m_bars and the button pointers, and applies layout 0. From
 * then on SetLayout stores the window's dock state in the slot of the layout being left and
 * restores or sets up the new one, with m_current naming the active slot. Menu commands come in
 * through OnCommand and UpdateCommand, which show, hide and report the bars.
 */
#include "app/ControlBars.h"

#include <span>

#include <QApplication>
#include <QGuiApplication>
#include <QMainWindow>
#include <QPainter>
#include <QPixmap>
#include <QScreen>
#include <QStatusBar>

#include "app/BarPictures.h"
#include "app/CommandTable.h"
#include "dialogs/palettes/ui/ToolBox.h"
#include "platform/Profile.h"
#include "platform/StringTable.h"

namespace {

// A string id, not a profile key: the string it loads is split into section and key by
// SaveBarStateById and LoadBarStateById. CreateControlBars writes this entry and ResetLayouts
// reads it back.
constexpr uint32_t kDefaultBarState = 184;

// One button: its command and four picture ids. The order normal, hover, disabled, pressed
// matters, because BitmapTable numbers the looks 0 to 3 by position and AddButtons passes them on
// in the same order.
struct Button {
    int command; // 0: a separator
    int normal, hover, disabled, pressed;
};
// Command 0 marks a gap: AddButtons turns it into a separator and BitmapTable skips it, so its
// zero picture ids never enter the table.
constexpr Button kSeparator{0, 0, 0, 0, 0};
// The drop-down arrows beside Undo and Redo, narrower than the buttons.
constexpr int kUndoArrow = 34110;
constexpr int kRedoArrow = 34111;
// Used for both the button's size in AddButtons and the picture's width in LoadBarBitmap, so the
// two stay equal.
constexpr int kArrowWidth = 12;

// Main toolbar.
constexpr Button kMainButtons[] = {
    {57600, 513, 515, 514, 512}, {57601, 521, 523, 522, 520}, {57603, 549, 551, 550, 548},
    {57635, 509, 511, 510, 508}, {57634, 505, 507, 506, 504}, {57637, 525, 527, 526, 524},
    {57643, 565, 567, 566, 564}, {kUndoArrow, 3411000, 3411001, 3411002, 3411003},
    {57644, 541, 543, 542, 540}, {kRedoArrow, 3411100, 3411101, 3411102, 3411103}, {32867, 553, 555, 554, 552},
    {32863, 537, 539, 538, 536}, {375, 561, 563, 562, 560},   {33207, 609, 611, 610, 608},
    {32928, 545, 547, 546, 544}, {57651, 557, 559, 558, 556}, {32807, 529, 531, 530, 528},
    {32808, 517, 519, 518, 516}, kSeparator,                  {32872, 617, 619, 618, 616},
    {32809, 849, 851, 850, 848}, {32925, 857, 859, 858, 856},
};
// CreateControlBars looks up 33189 and 32839 on this bar and keeps them, because their pictures
// change while the program runs. The ids given here are just their first pictures: 645 to 647 with
// 644, and the set of voice 1.
constexpr Button kScoreButtons[] = {
    {33186, 621, 623, 622, 620}, {32855, 625, 627, 626, 624}, {32834, 613, 615, 614, 612},
    {32836, 601, 603, 602, 600}, kSeparator,                  {33189, 645, 647, 646, 644},
    {32839, 629, 631, 630, 628}, kSeparator,                  {32851, 678, 680, 679, 677},
    {63505, 597, 599, 598, 596}, {63506, 593, 595, 594, 592}, kSeparator,
    {16529, 585, 587, 586, 584}, {16530, 577, 579, 578, 576}, kSeparator,
    {16531, 569, 571, 570, 568}, {33159, 573, 575, 574, 572}, kSeparator,
    {22464, 853, 855, 854, 852}, kSeparator,                  {33174, 605, 607, 606, 604},
    {32988, 589, 591, 590, 588}, {32989, 581, 583, 582, 580}, kSeparator,
};
constexpr Button kMidiButtons[] = {
    {33134, 686, 688, 687, 685}, {33133, 694, 696, 695, 693}, {33131, 698, 700, 699, 697},
    {33132, 690, 692, 691, 689}, kSeparator,                  {32924, 714, 716, 715, 713},
    kSeparator,                  {22442, 706, 708, 707, 705}, {33176, 710, 712, 711, 709},
    {32883, 702, 704, 703, 701}, {22460, 682, 684, 683, 681}, kSeparator,
    {22464, 853, 855, 854, 852},
};
constexpr Button kImageButtons[] = {
    {32805, 810, 812, 811, 809}, {374, 774, 776, 775, 773},   {371, 798, 800, 799, 797},
    {32771, 790, 792, 791, 789}, kSeparator,                  {365, 770, 772, 771, 769},
    kSeparator,                  {373, 786, 788, 787, 785},   {372, 794, 796, 795, 793},
    {33194, 778, 780, 779, 777}, {33173, 782, 784, 783, 781}, {142, 802, 804, 803, 801},
    {143, 806, 808, 807, 805},   kSeparator,                  {34107, 766, 768, 767, 765},
};
// A command may sit on several bars with different pictures: 57600 uses 746 here and 513 on the
// main toolbar. Picture ids therefore have to be unique per picture, while commands need not be.
constexpr Button kNavigatorButtons[] = {
    {32914, 730, 732, 731, 729}, {32867, 742, 744, 743, 741}, {32863, 734, 736, 735, 733},
    {32853, 758, 760, 759, 757}, {32819, 871, 873, 872, 870}, {32820, 867, 869, 868, 866},
    {32818, 750, 752, 751, 749}, {34109, 814, 816, 815, 813}, {57600, 746, 748, 747, 745},
    {32913, 738, 740, 739, 737}, {33134, 722, 724, 723, 721}, {22411, 726, 728, 727, 725},
    {57651, 754, 756, 755, 753},
};
constexpr Button kPreviewButtons[] = {
    {33207, 822, 824, 823, 821}, {375, 826, 828, 827, 825}, {32818, 830, 832, 831, 829}, {33199, 834, 846, 835, 833},
};
// Pictures the mode buttons switch to.
constexpr Button kModeImages[] = {
    {33189, 649, 651, 650, 648}, {32839, 633, 635, 634, 632}, {32839, 637, 639, 638, 636},
    {32839, 641, 643, 642, 640},
};
// No bar is filled from this list; it only makes the four console pictures known to BitmapTable,
// so that LoadBarBitmap can draw them.
constexpr Button kConsoleImages[] = {
    {1171, 661, 663, 662, 660}, {1172, 665, 667, 666, 664}, {1173, 653, 655, 654, 652}, {1174, 657, 659, 658, 656},
};
// Row voice - 1 holds the pictures for that voice, in the order normal, hover, disabled, pressed.
// The first row repeats the ids that command 32839 has in kScoreButtons.
constexpr std::array<std::array<int, 4>, 4> kVoiceImages = {{
    {629, 631, 630, 628}, {633, 635, 634, 632}, {637, 639, 638, 636}, {641, 643, 642, 640},
}};

// Layout defaults: navigator, main, score, MIDI, image, console, console score mode, print preview.
struct Defaults {
    // The order of these fields is the order of the columns in kDefaults. scoreMode is not a bar:
    // it is passed to the console's EnableConsole.
    bool navigator, main, score, midi, image, console, scoreMode, preview;
};
// The row number is the layout number: 0 with no document open, 1 and 5 for score views, 2 for
// MIDI, 3 for images, and 4 showing the preview bar alone. Rows 1 and 5 start out alike but have
// separate slots, so later changes to one do not show in the other.
constexpr Defaults kDefaults[CControlBars::kLayoutCount] = {
    {true, true, true, false, false, false, false, false}, {true, true, true, false, false, true, true, false},
    {true, true, false, true, false, true, true, false},   {true, true, false, false, true, false, false, false},
    {false, false, false, false, false, false, false, true}, {true, true, true, false, false, true, true, false},
};

// The bar commands: command, bar.
constexpr std::pair<int, int> kBarCommands[] = {
    {59392, bar_id::kMain},  {32838, bar_id::kScore},   {32799, bar_id::kImage},        {32912, bar_id::kNavigator},
    {32935, bar_id::kConsole}, {32929, bar_id::kMidi}, {34108, bar_id::kPrintPreview},
};
// Both commands put the window back to its start rectangle; only kResetTools also resets the
// layouts.
constexpr int kResetPalettes = 32877, kResetTools = 32928;

// Adds the buttons in list order. The two arrow commands need an explicit size, since they are 12
// pixels wide instead of the bar's cell width.
void AddButtons(CMVToolBox& bar, std::span<const Button> buttons)
{
    for (const Button& b : buttons) {
        if (b.command == kUndoArrow || b.command == kRedoArrow)
            bar.AddButtonSized(QSize(kArrowWidth, 40), b.command, b.normal, b.hover, b.disabled, b.pressed);
        else if (b.command)
            bar.AddButton(b.command, b.normal, b.hover, b.disabled, b.pressed);
        else
            bar.AddSeparator();
    }
}

// ---- bitmaps: a short caption per command, drawn in the four looks

const char* Caption(int command)
{
    // Built on the first call and kept. A command without an entry gets "?". The Undo and Redo
    // arrows need none, because LoadBarBitmap returns their picture before it asks for a caption.
    static const std::map<int, const char*> captions = {
        {57600, "New"},   {57601, "Open"},  {57603, "Save"},  {57635, "Cut"},   {57634, "Copy"},  {57637, "Paste"},
        {57643, "Undo"},  {57644, "Redo"},  {32867, "Scan"},  {32863, "Rec"},   {375, "Zoom"},    {33207, "Hand"},
        {32928, "Reset"}, {57651, "Tile"},  {32807, "Prev"},  {32808, "Next"},  {32872, "Cons"},  {32809, "VST"},
        {33186, "Prop"},  {32855, "Sel"},   {32834, "Ins"},   {32836, "Del"},   {33189, "Col"},   {32839, "V"},
        {32851, "Trsp"},  {63505, "Spc"},   {63506, "Beam"},  {16529, "Text"},  {16530, "Lyr"},   {16531, "Chrd"},
        {33159, "Hide"},  {22464, "Prog"},  {33174, "Drum"},  {32988, "Vel"},   {32989, "Tmp"},   {33134, "Kar"},
        {33133, "Ovw"},   {33131, "Roll"},  {33132, "List"},  {32924, "Shtl"},  {22442, "Rec"},   {33176, "RecN"},
        {32883, "VDrm"},  {22460, "DelT"},  {32805, "Crop"},  {374, "Dskw"},    {371, "Sel"},     {32771, "Inv"},
        {365, "DelP"},    {373, "Brsh"},    {372, "Line"},    {33194, "LW"},    {33173, "B/W"},   {142, "RotL"},
        {143, "RotR"},    {34107, "toBW"},  {32914, "Open"},  {32853, "Unify"}, {32819, "Sys"},   {32820, "Strc"},
        {32818, "Page"},  {34109, "Prvw"},  {32913, "MIDI"},  {22411, "Views"}, {33199, "Main"},  {1171, "<<"},
        {1172, "Stop"},   {1173, "Play"},   {1174, "Rec"},
    };
    const auto it = captions.find(command);
    return it == captions.end() ? "?" : it->second;
}

// What LoadBarBitmap needs to know to draw one picture id. voice is 1 to 4 for the pictures of the
// voice button, -1 for the second picture set of command 33189, and 0 otherwise.
struct BitmapInfo {
    int command;
    int role; // 0 normal, 1 hover, 2 disabled, 3 pressed
    int voice;
    bool wide = false; // the print preview bar's low, wide cells
};
// The print preview bar's cells.
constexpr int kPreviewCellWidth = 67, kPreviewCellHeight = 21;

// Turns the button lists round, from picture id to command and look, so a picture can be drawn
// from its id alone. The table is built once, on first use. A new button list must be added here
// too, or its ids give empty pictures.
const std::map<int, BitmapInfo>& BitmapTable()
{
    static const std::map<int, BitmapInfo> table = [] {
        std::map<int, BitmapInfo> out;
        // The row {57600, 513, 515, 514, 512} becomes four entries: 513 with role 0, 515 with role
        // 1, 514 with role 2 and 512 with role 3. An id that is listed twice, such as 853 for
        // command 22464 on two bars, is simply written again with the same content.
        auto add = [&out](std::span<const Button> buttons, bool wide = false) {
            for (const Button& b : buttons) {
                const int ids[4] = {b.normal, b.hover, b.disabled, b.pressed};
                for (int role = 0; role < 4; ++role)
                    if (b.command)
                        out[ids[role]] = {b.command, role, 0, wide};
            }
        };
        add(kMainButtons);
        add(kScoreButtons);
        add(kMidiButtons);
        add(kImageButtons);
        add(kNavigatorButtons);
        add(kPreviewButtons, true);
        add(kModeImages);
        add(kConsoleImages);
        // Runs after the lists on purpose: it overwrites the entries that kScoreButtons and
        // kModeImages made for command 32839, which carry voice 0. Picture 637, for example, ends
        // up as voice 3, role 0.
        for (int voice = 0; voice < 4; ++voice)
            for (int role = 0; role < 4; ++role)
                out[kVoiceImages[static_cast<std::size_t>(voice)][static_cast<std::size_t>(role)]] = {32839, role,
                                                                                                      voice + 1};
        // Changes entries that kModeImages has already made, so it must stay after that add. Done
        // earlier, the mark would be overwritten and the picture would read "Col" instead of
        // "Blk".
        for (int role = 0; role < 4; ++role)
            out[std::array<int, 4>{649, 651, 650, 648}[static_cast<std::size_t>(role)]].voice = -1;
        return out;
    }();
    return table;
}

} // namespace

// The picture loader that CreateControlBars hands to CMVToolBox. It paints the picture anew on
// each call and answers a null pixmap for an id that is not in BitmapTable.
QPixmap LoadBarBitmap(int id)
{
    const auto& table = BitmapTable();
    const auto it = table.find(id);
    if (it == table.end())
        return {};
    const BitmapInfo& info = it->second;
    if (info.command == kUndoArrow || info.command == kRedoArrow) {
        QPixmap arrow(kArrowWidth, 40);
        arrow.fill(info.role == 1 ? QColor(222, 234, 250) : QColor(236, 236, 236));
        QPainter painter(&arrow);
        painter.setPen(Qt::NoPen);
        painter.setBrush(info.role == 2 ? QColor(160, 160, 160) : QColor(30, 40, 70));
        // A triangle pointing down, 8 pixels wide and centred in the 12 pixel cell.
        const QPoint tip[3] = {QPoint(2, 18), QPoint(10, 18), QPoint(6, 23)};
        painter.drawPolygon(tip, 3);
        return arrow;
    }
    const bool wide = info.wide;
    QPixmap pixmap(wide ? kPreviewCellWidth : 40, wide ? kPreviewCellHeight : 40);
    // Magenta is the key colour and stays visible only outside the rounded frame. The whole pixmap
    // has to be filled first, as a new QPixmap has undefined content.
    pixmap.fill(QColor(255, 0, 255));
    // No smoothing on the frame: its edge pixels would mix with the magenta key.
    QPainter painter(&pixmap);
    const QColor face = info.role == 1 ? QColor(222, 234, 250) : info.role == 3 ? QColor(190, 200, 215)
                                                                                : QColor(236, 236, 236);
    const QColor ink = info.role == 2 ? QColor(160, 160, 160) : QColor(30, 40, 70);
    painter.setPen(QPen(info.role == 1 ? QColor(70, 120, 200) : QColor(150, 150, 150), 1));
    painter.setBrush(face);
    // With a pen of one pixel the outline reaches from pixel 1 to 38 of 40, which leaves a rim of
    // one pixel in the key colour on each side. The wide cell is sized the same way, from 1 to 65
    // of 67.
    painter.drawRoundedRect(wide ? QRect(1, 1, kPreviewCellWidth - 3, kPreviewCellHeight - 3) : QRect(1, 1, 37, 37), 4, 4);
    painter.setRenderHint(QPainter::TextAntialiasing);
    QString caption = QString::fromLatin1(Caption(info.command));
    // The voice button's caption comes from the picture's voice, so the four sets read V1 to V4.
    if (info.command == 32839 && info.voice > 0)
        caption = QStringLiteral("V%1").arg(info.voice);
    if (info.command == 33189)
        caption = info.voice < 0 ? QStringLiteral("Blk") : QStringLiteral("Col");
    // The pressed look moves picture and caption down by one pixel.
    const int shift = info.role == 3 ? 1 : 0;
    QFont font(QStringLiteral("Liberation Sans"));
    font.setBold(true);
    if (wide) {
        // A small picture with the caption beside it.
        const bool pictured = DrawBarPicture(painter, info.command, QRectF(4, 2 + shift, 15, 15), ink);
        font.setPixelSize(10);
        painter.setFont(font);
        painter.setPen(ink);
        painter.drawText(QRect(pictured ? 20 : 0, shift, kPreviewCellWidth - (pictured ? 22 : 0), kPreviewCellHeight - 1),
                         Qt::AlignCenter, caption);
        return pixmap;
    }
    // A picture with the caption below it; a command without one shows its caption alone.
    const bool pictured = DrawBarPicture(painter, info.command, QRectF(10, 4 + shift, 20, 20), ink);
    // The caption is smallest below a picture. Standing alone it gets 11 pixels up to four
    // characters and 9 beyond that, so a five-letter caption such as "Unify" takes less room.
    font.setPixelSize(pictured ? 8 : caption.size() > 4 ? 9 : 11);
    painter.setFont(font);
    painter.setPen(ink);
    if (pictured)
        painter.drawText(QRect(0, 26 + shift, 40, 10), Qt::AlignCenter, caption);
    else
        painter.drawText(QRect(0, shift, 40, 40), Qt::AlignCenter, caption);
    return pixmap;
}

// Only stores the window and the sink; the bars do not exist until CreateControlBars has run.
CControlBars::CControlBars(QMainWindow& frame, CommandSink sink) : m_frame(frame), m_sink(std::move(sink)) {}

CControlBars::~CControlBars() = default;

// Creates an empty bar and enters it in m_bars, through which Bar and the layout code find it. The
// caller adds the buttons afterwards, and docking happens later in CreateControlBars. title is a
// string id.
CMVToolBox* CControlBars::MakeBar(int id, uint32_t title, int width, int height)
{
    auto* bar = new CMVToolBox(&m_frame, id, QString::fromStdString(LoadResString(title)));
    bar->SetCellSize(width, height);
    bar->SetCommandSink(m_sink);
    m_bars[id] = bar;
    return bar;
}

namespace {

// Controls whose commands have no menu text: their names.
constexpr std::pair<int, uint32_t> kOwnTips[] = {
    {1171, 98102},  {1172, 98103},  {1173, 98104},  {1174, 98105},  {1175, 98027},  {32863, 98011},
    {32914, 98012}, {374, 98013},   {33194, 98014}, {34110, 98015}, {34111, 98016}, {57651, 98017},
    {33189, 98018}, {32839, 98019}, {33174, 98020}, {33176, 98021}, {371, 98022},   {373, 98023},
    {372, 98024},   {33173, 98025}, {32913, 98026},
};

// A menu text as a tool tip: no mnemonic, no dots, no key.
QString MenuTextAsTip(const std::string& text)
{
    // The text "&Open...\tCtrl+O" is cut at the tab to "&Open...", loses its mnemonic mark and
    // then its dots, and ends as "Open". Without a tab find gives npos and the whole text is kept.
    // Every "&" goes, including a doubled one.
    QString tip = QString::fromStdString(text.substr(0, text.find('\t')));
    tip.remove('&');
    while (tip.endsWith('.'))
        tip.chop(1);
    return tip.trimmed();
}

// Buttons without a tip of their own take their command's menu text.
void GiveToolTips(const CMVToolBox& bar)
{
    // Works through flyouts by calling itself, before it looks at the control's own command.
    // Controls that already have a tip keep it, and those without a positive command id are passed
    // over.
    for (CMVToolBoxCtrl* control : bar.Controls()) {
        if (CMVToolBox* flyout = control->GetFlyout())
            GiveToolTips(*flyout);
        const int id = control->GetCmdId();
        if (id <= 0 || !control->toolTip().isEmpty())
            continue;
        // The own names come first; the menu text is used only if the tip is still empty
        // afterwards. Command 32863, for example, has no row in the command table and gets its tip
        // from here.
        for (const auto& [command, text] : kOwnTips)
            if (command == id)
                control->setToolTip(QString::fromStdString(LoadResString(text)));
        if (const CommandEntry* entry = FindCommand(id); entry && control->toolTip().isEmpty())
            control->setToolTip(MenuTextAsTip(LoadResString(entry->textId)));
    }
}

} // namespace

void CControlBars::CreateControlBars()
{
    // Set before the first button is added, so that pictures asked for while the bars are being
    // filled already come from LoadBarBitmap.
    CMVToolBox::SetBitmapLoader(&LoadBarBitmap);
    CMVToolBox* main = MakeBar(bar_id::kMain, 65, 40, 40);
    AddButtons(*main, kMainButtons);
    // These casts are not checked at run time. They rely on the commands being present in the
    // bar's list as ordinary buttons, so a change to the lists must be matched here.
    m_undoButton = static_cast<CMVToolBoxBtn*>(main->FindButton(57643));
    m_redoButton = static_cast<CMVToolBoxBtn*>(main->FindButton(57644));
    CMVToolBox* score = MakeBar(bar_id::kScore, 66, 40, 40);
    AddButtons(*score, kScoreButtons);
    m_visibilityButton = static_cast<CMVToolBoxBtn*>(score->FindButton(33189));
    m_voiceButton = static_cast<CMVToolBoxBtn*>(score->FindButton(32839));
    // The console has a class of its own and so cannot go through MakeBar. It is still entered in
    // m_bars under its id, which Console() depends on.
    auto* console = new CMVMiniConsole(&m_frame, bar_id::kConsole, QString::fromStdString(LoadResString(110)));
    console->SetCommandSink(m_sink);
    m_bars[bar_id::kConsole] = console;
    CMVToolBox* midi = MakeBar(bar_id::kMidi, 113, 40, 40);
    AddButtons(*midi, kMidiButtons);
    CMVToolBox* image = MakeBar(bar_id::kImage, 67, 40, 40);
    AddButtons(*image, kImageButtons);
    m_lineWidthButton = static_cast<CMVToolBoxBtn*>(image->FindButton(33194));
    CMVToolBox* navigator = MakeBar(bar_id::kNavigator, 64, 41, 46);
    AddButtons(*navigator, kNavigatorButtons);
    CMVToolBox* preview = MakeBar(bar_id::kPrintPreview, 367, 67, 21);
    AddButtons(*preview, kPreviewButtons);

    // The navigator and the main toolbar each on a line of the top dock, the
    // view bars and the console on a third, so the window need not be wide.
    m_frame.addToolBar(Qt::TopToolBarArea, navigator);
    m_frame.addToolBarBreak(Qt::TopToolBarArea);
    m_frame.addToolBar(Qt::TopToolBarArea, main);
    m_frame.addToolBarBreak(Qt::TopToolBarArea);
    for (CMVToolBox* bar : {score, midi, image, static_cast<CMVToolBox*>(console)})
        m_frame.addToolBar(Qt::TopToolBarArea, bar);
    m_frame.addToolBar(Qt::TopToolBarArea, preview);
    if (m_frame.statusBar())
        m_frame.statusBar()->show();
    // Comes after all buttons have been added, since controls added later would be left without a
    // tip.
    for (const auto& [id, bar] : m_bars)
        GiveToolTips(*bar);
    // Saved while all bars are docked as created and before any layout has hidden some of them.
    // ResetLayouts returns to this state, so the call has to stay ahead of SetLayout.
    SaveBarStateById(kDefaultBarState, m_frame.saveState());
    SetLayout(0, false);
}

// Answers null for an unknown id, and for every id before CreateControlBars has run.
CMVToolBox* CControlBars::Bar(int id) const
{
    const auto it = m_bars.find(id);
    return it == m_bars.end() ? nullptr : it->second;
}

// The cast is valid because the only object stored under kConsole is a CMVMiniConsole. Like Bar,
// it answers null before the bars are created.
CMVMiniConsole* CControlBars::Console() const
{
    return static_cast<CMVMiniConsole*>(Bar(bar_id::kConsole));
}

bool CControlBars::IsLayoutSaved(int layout) const
{
    return layout >= 0 && layout < kLayoutCount && m_layouts[static_cast<std::size_t>(layout)].saved;
}

// Writes to the slot that m_current names, overwriting what was there. Outside the valid range it
// does nothing, and ResetLayouts uses that by setting m_current to -1.
void CControlBars::SaveCurrentLayout()
{
    if (m_current < 0 || m_current >= kLayoutCount)
        return;
    Slot& slot = m_layouts[static_cast<std::size_t>(m_current)];
    slot.saved = true;
    // The palettes are no part of any layout; they are not main-window bars.
    slot.state = m_frame.saveState();
}

// Leaves the current layout and enters another one. A layout seen before comes back as the user
// left it; the first visit, or the first one after a reset, takes the defaults.
void CControlBars::SetLayout(int layout, bool force)
{
    if (layout == m_current)
        return;
    // While the print preview layout is active, a change to one of the score layouts is ignored
    // unless it is forced. Changes to other layouts go through.
    if (!force && m_current == 4 && (layout == 1 || layout == 5))
        return;
    // Must happen before m_current changes, otherwise the old arrangement would land in the new
    // layout's slot. As the range check comes afterwards, a call with -1 saves the current layout
    // and changes nothing else.
    SaveCurrentLayout();
    if (layout < 0 || layout >= kLayoutCount)
        return;
    const int previous = m_current;
    m_current = layout;
    const Slot& slot = m_layouts[static_cast<std::size_t>(layout)];
    if (slot.saved && previous != -1) {
        m_frame.restoreState(slot.state);
        // The dock state holds no score mode: the console's transport follows the layout.
        Console()->EnableConsole(kDefaults[layout].scoreMode);
        return;
    }
    ApplyDefaults(layout);
    // m_current already names the new layout here, so its slot is filled at once and counts as
    // saved from now on.
    SaveCurrentLayout();
}

// Moves the console to the end of the dock area that holds the given bar, or to the top area if
// that bar is not docked.
void CControlBars::DockConsoleBeside(CMVToolBox* bar)
{
    CMVMiniConsole* console = Console();
    if (!console || !bar)
        return;
    // Docked again after the last bar of that dock: hidden bars take no room,
    // so it stands right of the bar it follows.
    const Qt::ToolBarArea area = m_frame.toolBarArea(bar);
    // removeToolBar also hides the bar, and docking it again does not show it. The caller
    // therefore has to set the visibility of the console and of the preview bar after this call.
    m_frame.removeToolBar(console);
    m_frame.addToolBar(area == Qt::NoToolBarArea ? Qt::TopToolBarArea : area, console);
    // Docked again as well, so that the preview bar stays behind the console.
    m_frame.removeToolBar(Bar(bar_id::kPrintPreview));
    m_frame.addToolBar(Qt::TopToolBarArea, Bar(bar_id::kPrintPreview));
}

// Sets which bars are visible but leaves them where they are docked, apart from the console and
// the preview bar. The layout number indexes kDefaults unchecked, so SetLayout tests the range
// first.
void CControlBars::ApplyDefaults(int layout)
{
    const Defaults& d = kDefaults[layout];
    Bar(bar_id::kMain)->setVisible(true);
    Bar(bar_id::kNavigator)->setVisible(d.navigator);
    Bar(bar_id::kMain)->setVisible(d.main);
    Bar(bar_id::kScore)->setVisible(d.score);
    Bar(bar_id::kImage)->setVisible(d.image);
    Bar(bar_id::kMidi)->setVisible(d.midi);
    // The console follows the MIDI bar in layout 2 and the score bar in the others. This must come
    // before the setVisible calls for the console and the preview bar, because docking them again
    // hides them.
    DockConsoleBeside(Bar(layout == 2 ? bar_id::kMidi : bar_id::kScore));
    Console()->setVisible(d.console);
    Console()->EnableConsole(d.scoreMode);
    if (m_frame.statusBar())
        m_frame.statusBar()->setVisible(true);
    Bar(bar_id::kPrintPreview)->setVisible(d.preview);
}

// Returns the docks to the state saved by CreateControlBars, forgets all saved layouts and sets up
// the current one afresh. If the profile has no such state, the docking is left as it is.
void CControlBars::ResetLayouts()
{
    if (const auto state = LoadBarStateById(kDefaultBarState))
        m_frame.restoreState(*state);
    for (Slot& slot : m_layouts)
        slot = {};
    const int layout = m_current;
    // With -1 SetLayout does not stop at its test for the same layout, saves nothing from before
    // the reset and takes the defaults.
    m_current = -1;
    SetLayout(layout, false);
}

// Chooses the layout for the kind of view that became active. For other kinds layout stays -1: the
// bars are left alone and the console is switched off.
void CControlBars::OnViewKindActivated(int kind, bool flag)
{
    int layout = -1;
    if (kind == view_kind::kScore)
        layout = flag ? 5 : 1;
    else if (kind == view_kind::kMidi)
        layout = 2;
    else if (kind == view_kind::kImage)
        layout = 3;
    if (layout >= 0)
        SetLayout(layout, false);
    // Tests m_current and not just layout, because SetLayout may have refused the change. If a
    // score view is activated during print preview, layout is 1 but m_current is still 4, and the
    // console stays off.
    Console()->EnableConsole(layout >= 0 && (m_current == 1 || m_current == 2 || m_current == 5));
}

void CControlBars::OnAllDocumentsClosed(bool anyView)
{
    if (anyView || m_current == 0)
        return;
    SetLayout(0, true);
}

// Picks the pictures that show the current mode. Voice 3 takes row 2, so the button gets 637, 639,
// 638 and 636, drawn as "V3". A voice outside 1 to 4 leaves the voice button as it is.
void CControlBars::SetModeButtonImages(int voice, bool colouring)
{
    if (m_visibilityButton) {
        if (colouring)
            m_visibilityButton->SetBitmaps(645, 647, 646, 644);
        else
            m_visibilityButton->SetBitmaps(649, 651, 650, 648);
    }
    if (m_voiceButton && voice >= 1 && voice <= 4) {
        const auto& ids = kVoiceImages[static_cast<std::size_t>(voice - 1)];
        m_voiceButton->SetBitmaps(ids[0], ids[1], ids[2], ids[3]);
    }
}

// In screen coordinates; an empty rectangle when there is no button.
QRect CControlBars::GetVoiceButtonRect() const
{
    if (!m_voiceButton)
        return {};
    return QRect(m_voiceButton->mapToGlobal(QPoint(0, 0)), m_voiceButton->size());
}

// Any command other than 57643 is taken as Redo. The result is in screen coordinates and spans the
// button together with its drop-down arrow, if the bar has one.
QRect CControlBars::GetUndoButtonRect(int command) const
{
    CMVToolBoxBtn* button = command == 57643 ? m_undoButton : m_redoButton;
    if (!button)
        return {};
    QRect rect(button->mapToGlobal(QPoint(0, 0)), button->size());
    if (CMVToolBoxCtrl* arrow = button->GetBox()->FindButton(command == 57643 ? kUndoArrow : kRedoArrow))
        rect |= QRect(arrow->mapToGlobal(QPoint(0, 0)), arrow->size());
    return rect;
}

// Answers true when the command belongs to the bars, and false so that the caller can try
// elsewhere.
bool CControlBars::OnCommand(int id)
{
    for (const auto& [command, bar] : kBarCommands) {
        if (command != id)
            continue;
        // isHidden tells whether the bar itself was hidden, while isVisible would also be false
        // whenever the main window is not shown. UpdateCommand uses the same test, so the check
        // mark and the toggle agree.
        if (CMVToolBox* box = Bar(bar))
            box->setVisible(box->isHidden());
        return true;
    }
    if (id == kResetPalettes || id == kResetTools) {
        // The main window back to its start rectangle.
        if (m_frame.isMinimized() || m_frame.isMaximized())
            m_frame.showNormal();
        if (const QScreen* screen = QGuiApplication::primaryScreen()) {
            const QRect area = screen->availableGeometry();
            // On an available area 1920 wide starting at 0 the window begins at 54 and is 1866
            // wide, at full height. The width never goes below 400.
            m_frame.setGeometry(area.left() + 54, area.top(), std::max(400, area.width() - 54), area.height());
        }
        if (id == kResetTools)
            ResetLayouts();
        return true;
    }
    return false;
}

// The second value of the state is 1 for a shown bar, 0 for a hidden one and -1 for the reset
// commands, which have no check mark. An empty result means the command is not handled here.
std::optional<CControlBars::State> CControlBars::UpdateCommand(int id) const
{
    for (const auto& [command, bar] : kBarCommands) {
        if (command != id)
            continue;
        const CMVToolBox* box = Bar(bar);
        // The print preview bar can be switched only while layout 4 is active; the other bar
        // commands are always enabled.
        const bool enabled = id != 34108 || m_current == 4;
        return State{enabled, box && !box->isHidden() ? 1 : 0};
    }
    if (id == kResetPalettes || id == kResetTools)
        return State{true, -1};
    return std::nullopt;
}

// The loaded string names the place in the profile. It is cut at the last backslash, so "A\B\C"
// gives section "A\B" and key "C". Without a backslash nothing is written and the answer is false.
bool CControlBars::SaveBarStateById(uint32_t id, const QByteArray& state)
{
    const std::string name = LoadResString(id);
    const auto cut = name.rfind('\\');
    if (cut == std::string::npos)
        return false;
    return CProfile::App().WriteProfileBinary(name.substr(0, cut), name.substr(cut + 1),
                                              std::vector<uint8_t>(state.begin(), state.end()));
}

// The counterpart of SaveBarStateById, with the same cut. No backslash in the string and no entry
// in the profile both give an empty result.
std::optional<QByteArray> CControlBars::LoadBarStateById(uint32_t id)
{
    const std::string name = LoadResString(id);
    const auto cut = name.rfind('\\');
    if (cut == std::string::npos)
        return std::nullopt;
    const auto bytes = CProfile::App().GetProfileBinary(name.substr(0, cut), name.substr(cut + 1));
    if (!bytes)
        return std::nullopt;
    // This constructor copies the bytes, so the result does not depend on the local buffer.
    return QByteArray(reinterpret_cast<const char*>(bytes->data()), static_cast<qsizetype>(bytes->size()));
}
