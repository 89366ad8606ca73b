/*
 * Provides the windows of a running plug-in: one that hosts the plug-in's own editor, and a
 * generic dialog with a slider row per parameter. InstallVstWindows registers the makers of both.
 * In the dialog, a resize lays out the panel, the panel makes as many rows as fit and reports its
 * scroll state back, and a scroll action gives the panel a new first parameter. Closing either
 * window hides it and tells its listener.
 */
#include "playback/ui/VstWindows.h"

#include <algorithm>
#include <cstdio>

#include <QCloseEvent>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QSlider>

namespace {

// The dialog's layout: the labels above the panel, the buttons below it.
constexpr int kMargin = 8;
constexpr int kLabelHeight = 18;
constexpr int kPanelTop = 32;
constexpr int kScrollWidth = 17;
constexpr int kButtonWidth = 80;
constexpr int kButtonHeight = 24;
constexpr int kButtonGap = 8;
constexpr int kButtonBottom = 10;
constexpr int kMinPanelHeight = 26;
constexpr int kBelowPanel = kButtonBottom + kButtonHeight + 10;
constexpr int kFirstRowId = 20000;

QString Qs(const std::string& text)
{
    return QString::fromStdString(text);
}

} // namespace

// For a client of 520 x 300 the panel ends at 300 - 44 = 256, so it is 487 x 224 at (8, 32), with
// the scroll bar at x = 495. The button pair, 168 wide, is centred at x = 176. Negative label,
// panel and scroll bar sizes are cut to 0.
EffectParamsLayout CalcEffectParamsLayout(QSize client)
{
    EffectParamsLayout layout;
    const int w = client.width();
    const int h = client.height();
    const int middle = w / 2;
    layout.pluginLabel = QRect(kMargin, kMargin, std::max(0, middle - kMargin), kLabelHeight);
    layout.vendorLabel = QRect(middle + 1, kMargin, std::max(0, w - kMargin - middle - 1), kLabelHeight);
    const int panelBottom = h - kBelowPanel;
    const int panelRight = w - kMargin - kScrollWidth;
    layout.scrollBar = QRect(panelRight, kPanelTop, kScrollWidth, std::max(0, panelBottom - kPanelTop));
    layout.panel = QRect(kMargin, kPanelTop, std::max(0, panelRight - kMargin), std::max(0, panelBottom - kPanelTop));
    const int pair = 2 * kButtonWidth + kButtonGap;
    const int x = (w - pair) / 2;
    const int y = h - kButtonBottom - kButtonHeight;
    layout.ok = QRect(x, y, kButtonWidth, kButtonHeight);
    layout.cancel = QRect(x + kButtonWidth + kButtonGap, y, kButtonWidth, kButtonHeight);
    // The shortfall uses the uncut panel height, so it is the full amount to grow by: 100 x 80
    // lacks 184 - 100 = 84 and 26 - 4 = 22, which makes 184 x 102 the smallest client.
    layout.missing =
        QSize(std::max(0, pair + 2 * kMargin - w), std::max(0, kMinPanelHeight - (panelBottom - kPanelTop)));
    return layout;
}

// Height and width are corrected one after the other, and the shortfall is worked out again in
// between because the rectangle has changed. The edge tells FitAtDraggedEdge which side is being
// pulled.
QRect FitEffectParamsRect(const QRect& proposed, SizingEdge edge)
{
    constexpr QSize kUnbounded(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    QRect rect = proposed;
    QSize missing = CalcEffectParamsLayout(rect.size()).missing;
    if (missing.height() > 0) {
        rect = FitAtDraggedEdge(rect, edge, QSize(0, rect.height() + missing.height()), kUnbounded);
        missing = CalcEffectParamsLayout(rect.size()).missing;
    }
    if (missing.width() > 0)
        rect = FitAtDraggedEdge(rect, edge, QSize(rect.width() + missing.width(), 0), kUnbounded);
    return rect;
}

void InstallVstWindows()
{
    VstWindowMaker maker;
    maker.editor = [](CVstEditorLink& link, int width, int height,
                      CVstWndListener* listener) -> std::unique_ptr<IVstPluginWindow> {
        return CVstEditorWnd::CreateFor(link, width, height, listener);
    };
    maker.parameters = [](CVstPlugin* plugin, CVstWndListener* listener) -> std::unique_ptr<IVstPluginWindow> {
        return std::make_unique<CNativeEffectParamsDialog>(plugin, listener);
    };
    SetVstWindowMaker(std::move(maker));
}

// ------------------------------------------------------------------ editor window

CVstEditorWnd::CVstEditorWnd()
{
    setObjectName("354");
    setWindowFlags(Qt::Window | Qt::WindowCloseButtonHint | Qt::WindowTitleHint);
    setAttribute(Qt::WA_NativeWindow);
}

std::unique_ptr<CVstEditorWnd> CVstEditorWnd::CreateFor(CVstEditorLink& link, int width, int height,
                                                         CVstWndListener* listener)
{
    std::unique_ptr<CVstEditorWnd> window(new CVstEditorWnd);
    window->SetClientSize(width, height);
    // winId() creates the native window, which must exist before the plug-in's editor is opened
    // inside it. The size is set beforehand, so the editor opens in a window of the requested
    // size. Without a handle the window is destroyed again and the link stays unopened.
    const WId id = window->winId();
    if (!id)
        return nullptr;
    link.Open(reinterpret_cast<void*>(id));
    window->m_listener = listener;
    return window;
}

void CVstEditorWnd::SetClientSize(int width, int height)
{
    resize(std::max(width, 1), std::max(height, 1));
}

void CVstEditorWnd::ShowWindow(std::optional<int> top)
{
    if (top) {
        const QScreen* screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen();
        const QRect work = screen ? screen->availableGeometry() : QRect(0, 0, 1024, 768);
        // The window goes to the right end of the work area, one border width short of it. With an
        // area 1920 wide at x = 0, a client of 400 and a frame of 416, the border is 8 and x is
        // 1920 - 416 - 8 = 1496.
        const int frame = std::max(0, (frameGeometry().width() - width()) / 2);
        move(work.x() + work.width() - frameGeometry().width() - frame, *top);
    }
    show();
    raise();
}

void CVstEditorWnd::closeEvent(QCloseEvent* event)
{
    // Ignoring the event keeps the widget and its native handle alive for the editor opened in it;
    // a later ShowWindow brings it back.
    event->ignore();
    hide();
    if (m_listener)
        m_listener->OnWindowClosed();
}

// ------------------------------------------------------------------ one parameter row

CNativeEffectParamControls::CNativeEffectParamControls(CVstEffect* effect, int id, QWidget* parent)
    : QWidget(parent), m_effect(effect)
{
    setObjectName(QString::number(id));
    m_name = new QLabel(this);
    m_min = new QLabel(this);
    m_min->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    m_slider = new QSlider(Qt::Horizontal, this);
    m_slider->setRange(0, 100);
    m_slider->setSingleStep(1);
    m_slider->setPageStep(10);
    m_slider->setTickPosition(QSlider::NoTicks);
    m_max = new QLabel(this);
    m_value = new QLineEdit(this);
    m_unit = new QLabel(this);
    // The six children are named id + 1 to id + 6, so a row takes up seven ids. The panel numbers
    // its rows in steps of 7 to match: 20000, 20007 and so on.
    int child = id;
    for (QWidget* w : std::initializer_list<QWidget*>{m_name, m_min, m_slider, m_max, m_value, m_unit})
        w->setObjectName(QString::number(++child));
    // actionTriggered reports what the user does, while valueChanged would also fire for the
    // setValue calls in SetParam and UpdateValue and send the truncated value back to the effect.
    connect(m_slider, &QSlider::actionTriggered, this, [this](int action) { OnSliderAction(action); });
    CalcLayout();
}

QLabel* CNativeEffectParamControls::Label(int child) const
{
    switch (child) {
    case 1: return m_name;
    case 2: return m_min;
    case 4: return m_max;
    case 6: return m_unit;
    default: return nullptr;
    }
}

void CNativeEffectParamControls::SetParam(int index)
{
    m_param = index;
    std::string text;
    m_effect->GetParameterName(index, text);
    m_name->setText(Qs(text));
    float v = 0;
    m_effect->GetParameter(index, v);
    v = std::clamp(v, 0.0f, 1.0f);
    // The parameter runs from 0 to 1 and the slider from 0 to 100, with the fraction cut off:
    // 0.456 shows as 45.
    m_slider->setValue(static_cast<int>(v * 100));
    m_effect->GetParameterDisplay(index, text);
    m_value->setText(Qs(text));
    m_effect->GetParameterLabel(index, text);
    m_unit->setText(Qs(text));
    vst2::ParameterProperties properties{};
    if (m_effect->GetParameterProperties(index, properties) &&
        (properties.flags & vst2::kParameterUsesIntegerMinMax)) {
        m_min->setText(QString::number(properties.minInteger));
        m_max->setText(QString::number(properties.maxInteger));
    } else {
        // With no integer limits to read, the texts for both ends are found by setting the
        // parameter to 0 and then 1 and asking for its display text. The last call puts v back, so
        // an early return must not come in between.
        m_effect->SetParameter(index, 0.0f);
        m_effect->GetParameterDisplay(index, text);
        m_min->setText(Qs(text));
        m_effect->SetParameter(index, 1.0f);
        m_effect->GetParameterDisplay(index, text);
        m_max->setText(Qs(text));
        m_effect->SetParameter(index, v);
    }
}

// Refreshes what changes with the value and writes nothing to the effect; name, unit and limits
// stay as SetParam left them.
void CNativeEffectParamControls::UpdateValue()
{
    float v = 0;
    m_effect->GetParameter(m_param, v);
    m_slider->setValue(static_cast<int>(std::clamp(v, 0.0f, 1.0f) * 100));
    std::string text;
    m_effect->GetParameterDisplay(m_param, text);
    m_value->setText(Qs(text));
}

void CNativeEffectParamControls::OnSliderAction(int action)
{
    const int before = m_slider->value();
    int result = before;
    switch (action) {
    case QAbstractSlider::SliderSingleStepAdd: result = before + 1; break;
    case QAbstractSlider::SliderSingleStepSub: result = before - 1; break;
    case QAbstractSlider::SliderPageStepAdd: result = before + 10; break;
    case QAbstractSlider::SliderPageStepSub: result = before - 10; break;
    case QAbstractSlider::SliderMove: result = m_slider->sliderPosition(); break;
    case QAbstractSlider::SliderToMinimum: result = 0; break;
    case QAbstractSlider::SliderToMaximum: result = 100; break;
    default: return;
    }
    // A page step from 95 gives 105, cut to 100, so the effect gets 1.0. At this point value() is
    // still the old one; the slider takes over the position set here once the handler returns.
    result = std::clamp(result, 0, 100);
    m_slider->setSliderPosition(result);
    m_effect->SetParameter(m_param, static_cast<float>(result) / 100.0f);
    std::string text;
    m_effect->GetParameterDisplay(m_param, text);
    m_value->setText(Qs(text));
    if (CVstEditorLink* editor = m_effect->GetEditor())
        editor->Idle();
}

void CNativeEffectParamControls::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    CalcLayout();
}

void CNativeEffectParamControls::CalcLayout()
{
    // Places the children by hundredths of the width less 12, plus offsets that leave 5 pixels
    // between neighbours. A width of 512 gives u = 5, so the name runs from 2 to 177 and the
    // minimum starts at 182.
    const double u = (width() - 12) / 100.0;
    const int h = height();
    auto at = [u](double units, int add) { return static_cast<int>(units * u) + add; };
    auto place = [h](QWidget* w, int x0, int x1, int y0) { w->setGeometry(x0, y0, std::max(0, x1 - x0), std::max(0, h - 4 - y0)); };
    place(m_name, 2, at(35, 2), 4);
    place(m_min, at(35, 7), at(45, 6), 4);
    place(m_slider, at(45, 11), at(70, 10), 4);
    place(m_max, at(70, 15), at(80, 14), 4);
    place(m_value, at(80, 19), at(90, 18), 2);
    place(m_unit, at(90, 23), at(100, 22), 4);
}

// ------------------------------------------------------------------ panel

CNativeEffectParamsPanel::CNativeEffectParamsPanel(CVstPlugin* plugin, CNativeEffectParamsDialog* dialog,
                                                   QWidget* parent)
    : QWidget(parent), m_plugin(plugin), m_dialog(dialog)
{
    setObjectName("2108");
}

void CNativeEffectParamsPanel::Layout()
{
    const int count = m_plugin ? m_plugin->Effect().NumParams() : 0;
    const int w = width();
    const int h = height();
    size_t k = 0;
    int y = 0;
    // Only rows that fit whole are shown, from m_first up to the last parameter. Existing rows are
    // reused, new ones added at the end and surplus ones deleted, so row r shows parameter m_first
    // + r.
    for (int i = m_first; i < count && h - y >= CNativeEffectParamControls::kRowHeight; ++i) {
        if (k < m_rows.size()) {
            CNativeEffectParamControls* row = m_rows[k];
            if (row->width() != w || row->height() != CNativeEffectParamControls::kRowHeight)
                row->resize(w, CNativeEffectParamControls::kRowHeight);
            row->move(0, y);
        } else {
            auto* row = new CNativeEffectParamControls(&m_plugin->Effect(), kFirstRowId + 7 * static_cast<int>(k),
                                                       this);
            row->setGeometry(0, y, w, CNativeEffectParamControls::kRowHeight);
            row->show();
            m_rows.push_back(row);
        }
        ++k;
        y += CNativeEffectParamControls::kRowHeight;
    }
    while (m_rows.size() > k) {
        delete m_rows.back();
        m_rows.pop_back();
    }
    // Reused rows need this too, since m_first may have changed and they would keep their old
    // parameter.
    for (size_t r = 0; r < m_rows.size(); ++r)
        m_rows[r]->SetParam(m_first + static_cast<int>(r));
    // The page is the number of rows really shown: 20 parameters with 8 rows from 5 give {0, 19,
    // 8, 5}. With no plug-in the maximum is -1, which the dialog turns into a range of just 0.
    if (m_dialog)
        m_dialog->SetScrollInfo({0, count - 1, static_cast<int>(m_rows.size()), m_first});
}

void CNativeEffectParamsPanel::SetFirstParam(int first)
{
    m_first = std::max(first, 0);
    Layout();
}

void CNativeEffectParamsPanel::UpdateParam(int index)
{
    // With 8 rows from parameter 5, indexes 5 to 12 are refreshed. Others are skipped, as SetParam
    // reads them afresh when they scroll into view.
    if (index >= m_first && index - m_first < static_cast<int>(m_rows.size()))
        m_rows[static_cast<size_t>(index - m_first)]->UpdateValue();
}

void CNativeEffectParamsPanel::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    Layout();
}

// ------------------------------------------------------------------ dialog

CNativeEffectParamsDialog::CNativeEffectParamsDialog(CVstPlugin* plugin, CVstWndListener* listener)
    : m_listener(listener)
{
    setObjectName("357");
    setWindowTitle("Effect parameters");
    m_pluginLabel = new QLabel("Plugin:", this);
    m_pluginLabel->setObjectName("2110");
    m_vendorLabel = new QLabel("Manufacturer:", this);
    m_vendorLabel->setObjectName("2111");
    if (plugin && plugin->Effect().GetEffect()) {
        std::string text;
        plugin->Effect().GetProductString(text);
        m_pluginLabel->setText(QStringLiteral("Plugin: ") + Qs(text));
        plugin->Effect().GetVendorString(text);
        m_vendorLabel->setText(QStringLiteral("Manufacturer: ") + Qs(text));
    }
    m_scrollBar = new QScrollBar(Qt::Vertical, this);
    m_scrollBar->setObjectName("2107");
    m_scrollBar->setRange(0, 0);
    m_scrollBar->setValue(0);
    connect(m_scrollBar, &QScrollBar::actionTriggered, this, [this](int action) { OnScrollAction(action); });
    m_ok = new QPushButton("OK", this);
    m_ok->setObjectName("1");
    m_ok->setDefault(true);
    m_cancel = new QPushButton("Cancel", this);
    m_cancel->setObjectName("2");
    connect(m_ok, &QPushButton::clicked, this, &QDialog::accept);
    connect(m_cancel, &QPushButton::clicked, this, &QDialog::reject);
    // Made after the scroll bar, because the panel's Layout reports to it through SetScrollInfo. A
    // plug-in without an effect is passed as null and gives an empty panel.
    m_panel = new CNativeEffectParamsPanel(plugin && plugin->Effect().GetEffect() ? plugin : nullptr, this, this);
    resize(520, kPanelTop + 8 * CNativeEffectParamControls::kRowHeight + 4 + kBelowPanel);
}

void CNativeEffectParamsDialog::moveEvent(QMoveEvent* event)
{
    QDialog::moveEvent(event);
    // A move alone; the move that comes with a sizing is the resize's to judge.
    if (m_sized.isValid() && size() == m_sized.size())
        m_sized = geometry();
}

void CNativeEffectParamsDialog::resizeEvent(QResizeEvent* event)
{
    QDialog::resizeEvent(event);
    const QRect proposed = geometry();
    const SizingEdge edge = m_sized.isValid() ? InferSizingEdge(m_sized, proposed) : kSizingNone;
    // Comparing m_sized, the last accepted geometry, with the new one shows which edge was
    // dragged. It is stored before setGeometry, so the resize which that call causes finds nothing
    // left to correct and the nesting ends.
    m_sized = FitEffectParamsRect(proposed, edge);
    if (m_sized != proposed)
        setGeometry(m_sized);
    const EffectParamsLayout layout = CalcEffectParamsLayout(size());
    m_pluginLabel->setGeometry(layout.pluginLabel);
    m_vendorLabel->setGeometry(layout.vendorLabel);
    m_scrollBar->setGeometry(layout.scrollBar);
    m_ok->setGeometry(layout.ok);
    m_cancel->setGeometry(layout.cancel);
    m_panel->setGeometry(layout.panel);
}

void CNativeEffectParamsDialog::SetScrollInfo(const ScrollInfo& info)
{
    m_scroll = info;
    const QSignalBlocker block(m_scrollBar);
    // A QScrollBar's maximum is its last position, not its last item, so the page is taken off: 20
    // parameters with 8 visible give 19 - 8 + 1 = 12, which shows 12 to 19.
    m_scrollBar->setRange(info.min, std::max(info.min, info.max - std::max(info.page, 1) + 1));
    m_scrollBar->setPageStep(std::max(info.page, 1));
    m_scrollBar->setValue(info.pos);
}

void CNativeEffectParamsDialog::OnScrollAction(int action)
{
    const int current = m_scroll.pos;
    const int last = std::max(m_scroll.min, m_scroll.max - m_scroll.page + 1);
    int result = current;
    switch (action) {
    case QAbstractSlider::SliderSingleStepSub: result = current - 1; break;
    case QAbstractSlider::SliderSingleStepAdd: result = current + 1; break;
    case QAbstractSlider::SliderPageStepSub: result = current - m_scroll.page; break;
    case QAbstractSlider::SliderPageStepAdd: result = current + m_scroll.page; break;
    case QAbstractSlider::SliderMove: result = m_scrollBar->sliderPosition(); break;
    case QAbstractSlider::SliderToMinimum: result = m_scroll.min; break;
    case QAbstractSlider::SliderToMaximum: result = last; break;
    default: return;
    }
    // With those numbers, a page down from 10 leads to 18, cut to 12. SetFirstParam comes back
    // through Layout and SetScrollInfo, which updates m_scroll.pos, so the last line puts the
    // slider where the panel really is, also when nothing moved.
    result = std::clamp(result, m_scroll.min, last);
    if (result != current)
        m_panel->SetFirstParam(result);
    m_scrollBar->setSliderPosition(m_scroll.pos);
}

void CNativeEffectParamsDialog::closeEvent(QCloseEvent* event)
{
    // Hidden rather than closed, so the rows and the scroll position are still there when the
    // dialog is shown again.
    event->ignore();
    hide();
    if (m_listener)
        m_listener->OnWindowClosed();
}
