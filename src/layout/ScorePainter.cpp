// The score painter: geometry registration, coordinates, colours and the
// state stacks. The symbol and line routines are in ScorePainterSymbols.cpp
// and ScorePainterLines.cpp.

#include "layout/ScorePainter.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "score/edit/ScoreDocModel.h"
#include "score/records/TextStyles.h"

namespace {

// The application setting of each colour slot.
constexpr uint32_t kColourSettings[kColourSlotCount] = {
    1552, 1554, 1555, 1556, 1557, 1558, 1559, 1560, 1562, 1563,
    1564, 1565, 1567, 1566, 1561, 1553, 1568, 1569, 1570,
};

// Layout units. Flowing arrangements put the first page this far right of and below zero; pages
// then stand three page gaps (1371) apart.
constexpr int kFlowStart = 3600;
constexpr int kPageGap = 457;

// Truncation toward zero, kept inside the int range.
int TruncToInt(double value)
{
    // NaN has to be caught first: it fails both range comparisons below, and casting it to int is
    // undefined, as is casting a value outside the int range.
    if (std::isnan(value))
        return 0;
    if (value >= static_cast<double>(std::numeric_limits<int>::max()))
        return std::numeric_limits<int>::max();
    if (value <= static_cast<double>(std::numeric_limits<int>::min()))
        return std::numeric_limits<int>::min();
    return static_cast<int>(value);
}

int ClampToInt(int64_t value)
{
    return static_cast<int>(std::clamp<int64_t>(value, std::numeric_limits<int>::min(),
                                                std::numeric_limits<int>::max()));
}

// Each of the four bytes as (a x weightA + b x weightB) / (weightA + weightB).
COLORREF Blend(COLORREF a, int weightA, COLORREF b, int weightB)
{
    COLORREF result = 0;
    for (int shift = 0; shift < 32; shift += 8) {
        const uint32_t byteA = (a >> shift) & 0xFF;
        const uint32_t byteB = (b >> shift) & 0xFF;
        // The division drops the fraction, and the weights must not add up to zero. Black and
        // white weighted 1 to 2 give (0 + 255 x 2) / 3 = 170 in a byte.
        const uint32_t mixed = (byteA * weightA + byteB * weightB) / (weightA + weightB);
        result |= mixed << shift;
    }
    return result;
}

// Strips the staff reference bits from a position word, leaving the bare step: 0x18004, the middle
// line of the staff below, becomes 0x8004.
int LowWordStepOf(int32_t word)
{
    return word & 0xFFFF;
}

// Saves the current value of one kind of device state and selects another.
template <class T, class Apply>
void PushState(std::vector<T>& stack, T& current, const T& value, Apply apply)
{
    // The old value is saved before the new one replaces it, so the stack holds what to go back to
    // while the value in force lives in `current`, not on the stack.
    stack.push_back(current);
    current = value;
    apply(current);
}

// Reselects up to n saved values; an empty stack ends the popping.
template <class T, class Apply>
void PopState(std::vector<T>& stack, T& current, int n, Apply apply)
{
    for (; n > 0 && !stack.empty(); --n) {
        current = stack.back();
        stack.pop_back();
        apply(current);
    }
}

} // namespace

CScorePainter::CScorePainter(const CETextStyleMgr* textStyles)
    : m_pageGap(kPageGap), m_textStyles(textStyles)
{
    ReadColourTable();
}

CScorePainter::~CScorePainter() = default;

// ---- lifecycle

void CScorePainter::SetDocumentModel(const CScoreDocModel* document)
{
    m_documentModel = document;
    SetDocument(document);
}

// Runs in the constructor and at each BeginDrawing, so a changed setting, or another document set
// in between, shows from the next paint on.
void CScorePainter::ReadColourTable()
{
    for (int slot = 0; slot < kColourSlotCount; ++slot)
        m_colours[slot] = static_cast<COLORREF>(CScoreDocModel::ModelSettingOf(m_documentModel, kColourSettings[slot]));
}

// Pages and both object maps are cleared together, because the maps hold indices into the page
// list. After this the pages have to be registered again, each followed by its staves, before any
// staff can be selected.
void CScorePainter::Reset(int arrangement)
{
    m_pages.clear();
    m_pagesInRows = true;
    m_pagesBottom = 0;
    m_staffObjects.clear();
    m_pageObjects.clear();
    m_page = -1;
    m_staff = -1;
    m_selectedObject = nullptr;
    m_originX = 0;
    m_originY = 0;
    m_originStack.clear();
    m_rowHeight = 0;
    m_rowCount = 0;
    // One at a time puts each page at the layout origin; the other arrangements leave a margin at
    // the left and top.
    m_flowX = arrangement == kArrangeOneAtATime ? 0 : kFlowStart;
    m_flowY = m_flowX;
    m_arrangement = arrangement;
}

void CScorePainter::BeginDrawing(IDeviceContext* dc, bool monochrome, bool output)
{
    m_deviceContext = dc;
    m_monochrome = monochrome;
    m_output = output;
    ReadColourTable();
    // The width comes from the current scale, so SetScale has to be called before BeginDrawing for
    // the thickness to match the paint.
    m_lineWidth = ScaledWidth(60);
    DropFonts();
    // The device starts from its defaults, as a fresh device context does.
    m_penStack.clear();
    m_brushStack.clear();
    m_textColourStack.clear();
    m_rop2Stack.clear();
    m_pen = PenSpec{};
    m_brush = 0xFFFFFF;
    m_textColour = 0;
    m_rop2 = kRop2CopyPen;
    // The tracked values above and the device must agree from the start, since a later pop
    // reselects what was tracked. Without a device only the tracked values are set.
    if (dc) {
        dc->SetPen(m_pen);
        dc->SetBrush(m_brush);
        dc->SetTextColour(m_textColour);
        dc->SetRop2(m_rop2);
    }
}

void CScorePainter::EndDrawing()
{
    m_deviceContext = nullptr;
    ForgetDevice();
}

// ---- geometry registration

void CScorePainter::RegisterPageGeometry(const void* pageObject, int width, int height, int leftInset,
                                         int topInset, int rightInset, int callerValue, int extraTop1,
                                         int extraTop2, bool newRow)
{
    // The origin moves to the page's content corner, below any extra bands, and must be taken
    // before the flow position advances at the end. Staves registered next are placed from it,
    // until another page is registered.
    m_originX = m_flowX + leftInset;
    m_originY = m_flowY + topInset + extraTop1 + extraTop2;
    m_page = static_cast<int>(m_pages.size());
    m_staff = -1;
    m_pageObjects[pageObject] = m_page;

    PageGeometry& page = m_pages.emplace_back();
    page.left = m_flowX;
    page.top = m_flowY;
    page.right = m_flowX + width;
    page.bottom = m_flowY + height;
    page.topInset = topInset;
    page.leftInset = leftInset;
    page.rightInset = rightInset;
    page.callerValue = callerValue;
    // PageAtPoint may only halve its search if the pages are ordered, so one page out of order
    // turns this off until Reset. A page has to stand right of the previous one at the same top,
    // or start at or below the lowest bottom so far. Pages laid over each other, as in the
    // one-at-a-time arrangement, fail this.
    if (page.right < page.left || page.bottom < page.top) {
        m_pagesInRows = false;
    } else if (m_pages.size() > 1) {
        const PageGeometry& previous = m_pages[m_pages.size() - 2];
        const bool sameRow = page.top == previous.top && page.left >= previous.right;
        const bool nextRow = page.top > previous.top && page.top >= m_pagesBottom;
        m_pagesInRows = m_pagesInRows && (sameRow || nextRow);
    }
    // Updated only after the row test above, which needs the lowest bottom of the earlier pages
    // without this one.
    m_pagesBottom = m_pages.size() > 1 ? std::max(m_pagesBottom, page.bottom) : page.bottom;

    m_bottomMost = std::max(m_bottomMost, m_flowY + height);
    m_rightMost = std::max(m_rightMost, m_flowX + width);
    m_rowHeight = std::max(m_rowHeight, height);
    ++m_rowCount;

    const auto nextRow = [this] {
        // The tallest page of the row decides the step down, so a shorter neighbour cannot let the
        // next row overlap it. The height starts again at 0 for the new row.
        m_flowY += 3 * kPageGap + m_rowHeight;
        m_rowHeight = 0;
    };
    switch (m_arrangement) {
    case kArrangeSideBySide: m_flowX += width + 3 * kPageGap; break;
    case kArrangeOneBelowOther:
    case kArrangeOneBelowOtherAlt: nextRow(); break;
    case kArrangeTwoPerRow:
        // The count already includes this page: the first page of a row finds 1 and moves the flow
        // right, the second finds 2 and starts a new row. newRow ends the row early, leaving a
        // page alone in it.
        if (!newRow && m_rowCount < 2) {
            m_flowX += width + 3 * kPageGap;
        } else {
            m_flowX = kFlowStart;
            nextRow();
            m_rowCount = 0;
        }
        break;
    case kArrangeOneAtATime:
        m_flowX = 0;
        m_flowY = 0;
        m_rowCount = 0;
        m_rowHeight = 0;
        break;
    default: break;
    }
}

void CScorePainter::AdvanceOriginY(int dy)
{
    // Added in 64 bits and then clamped, so a large step stops at the int limit instead of
    // overflowing.
    m_originY = ClampToInt(int64_t{m_originY} + dy);
}

bool CScorePainter::IsItemInClip(int left, int right, const DeviceRect* clip) const
{
    if (!clip)
        return true;
    const int64_t lo = static_cast<int64_t>((static_cast<double>(left) + m_originX) * m_scale100 / 100.0);
    const int64_t hi = static_cast<int64_t>((static_cast<double>(right) + m_originX) * m_scale100 / 100.0);
    const int64_t w = hi > lo ? hi - lo : lo - hi;
    // The clip is widened by one item width on both sides, which leaves room for ink outside the
    // item's own range. An item at device 100 to 140 counts as visible if the clip's right is at
    // least 60 and its left at most 180. The 64-bit values keep these sums from overflowing.
    return clip->right >= lo - w && hi + w >= clip->left;
}

void CScorePainter::RegisterStaffGeometry(const StaffRegistration& staff)
{
    // Staves belong to a page; before the first page there is nowhere to put one.
    if (m_page < 0 || m_page >= static_cast<int>(m_pages.size()))
        return;
    PageGeometry& page = m_pages[m_page];
    const int index = static_cast<int>(page.staves.size());
    // The object maps to indices rather than to a pointer, because the staff records move when
    // their vector grows. An object registered twice is found at its later record.
    m_staffObjects[staff.staffObject] = {m_page, index};

    // The space above is added before the top line is recorded. The y origin stays in layout units
    // and only the record is scaled, so rounding does not build up from staff to staff.
    m_originY += staff.spaceAbove;
    const double scale = m_scale100;
    StaffGeometry& record = page.staves.emplace_back();
    record.topLineY = TruncToInt(m_originY * scale / 100.0);
    record.originX = m_originX + staff.xOffset;
    // At least 2, so that a half space is still one device unit and neighbouring steps get
    // different y values at small scales. exactSpace below keeps the unrounded, unraised value for
    // the exact routines.
    record.space = std::max(2, TruncToInt(staff.space * scale / 100.0));
    record.exactSpace = scale * staff.space / 100.0;
    record.spaceAbove = TruncToInt(staff.spaceAbove * scale / 100.0);
    record.spaceBelow = TruncToInt(staff.spaceBelow * scale / 100.0);
    record.barlineReach = staff.barlineReach;
    record.topStep = staff.topStep;
    record.bottomStep = staff.bottomStep;
    record.hidden = staff.hidden;
    record.visibleRanges = staff.visibleRanges;
    record.staffNumber = staff.staffNumber;
    record.tablature = staff.tablature;
    record.flags = (staff.noSnapAbove ? kStaffNoSnapAbove : 0) | (staff.noSnapBelow ? kStaffNoSnapBelow : 0) |
                   (staff.joinAbove ? kStaffJoinAbove : 0) | (staff.passWhenHidden ? kStaffPassWhenHidden : 0);
    m_staff = index;

    // Steps are half spaces, hence the division by 2. A five-line staff spans 8 steps, so with a
    // space of 600 the origin moves 8 x 600 / 2 = 2400, then past the space below, ready for the
    // next staff.
    const int64_t advance = static_cast<int64_t>(staff.topStep - staff.bottomStep) * staff.space / 2;
    m_originY = ClampToInt(m_originY + advance + staff.spaceBelow);
}

// Averages the device spaces that are neither the smallest nor the largest, so extreme staves do
// not pull the result: 10, 12, 14 and 14 give 12. If that leaves none, as with 10 and 14 or with
// equal staves, the smallest is the answer.
int CScorePainter::GetAverageStaffSpace()
{
    int smallest = std::numeric_limits<int>::max();
    int largest = std::numeric_limits<int>::min();
    for (const PageGeometry& page : m_pages)
        for (const StaffGeometry& staff : page.staves) {
            smallest = std::min(smallest, staff.space);
            largest = std::max(largest, staff.space);
        }
    int64_t sum = 0;
    int64_t count = 0;
    for (const PageGeometry& page : m_pages)
        for (const StaffGeometry& staff : page.staves)
            if (staff.space != smallest && staff.space != largest) {
                sum += staff.space;
                ++count;
            }
    if (count > 0)
        m_averageStaffSpace = static_cast<int>(sum / count);
    else if (largest >= smallest)
        m_averageStaffSpace = smallest;
    else
        m_averageStaffSpace = 0; // no staff registered
    return m_averageStaffSpace;
}

// The returned pointer lasts only until the next page or staff is registered or Reset is called,
// since the records live in vectors that may move.
const StaffGeometry* CScorePainter::StaffAt(int page, int staff) const
{
    if (page < 0 || page >= static_cast<int>(m_pages.size()))
        return nullptr;
    const auto& staves = m_pages[page].staves;
    if (staff < 0 || staff >= static_cast<int>(staves.size()))
        return nullptr;
    return &staves[staff];
}

const StaffGeometry* CScorePainter::CurrentStaffGeometry() const
{
    return StaffAt(m_page, m_staff);
}

// ---- selection

void CScorePainter::SelectPageGeometry(const void* pageObject)
{
    // An unknown page leaves the selection and origin as they were. A known one deselects the
    // staff, so a staff must be selected again before its geometry is used.
    const auto it = m_pageObjects.find(pageObject);
    if (it == m_pageObjects.end())
        return;
    m_page = it->second;
    m_staff = -1;
    const PageGeometry& page = m_pages[static_cast<std::size_t>(m_page)];
    m_originX = page.left + page.leftInset;
}

std::pair<int, int> CScorePainter::FindStaffRecord(const void* object) const
{
    const auto it = m_staffObjects.find(object);
    return it == m_staffObjects.end() ? std::pair<int, int>{-1, -1} : it->second;
}

void CScorePainter::SelectStaffGeometry(const void* object)
{
    m_selectedObject = object;
    auto it = m_staffObjects.find(object);
    if (it == m_staffObjects.end()) {
        // Unlike an unknown page, an unknown staff object falls back to the first staff of the
        // first page. StaffAt checks the range, so with nothing registered the current geometry is
        // simply null. The x origin does not follow here; SetOriginFromStaff moves it.
        m_page = 0;
        m_staff = 0;
        return;
    }
    m_page = it->second.first;
    m_staff = it->second.second;
}

void CScorePainter::SetOriginFromStaff()
{
    if (const StaffGeometry* staff = CurrentStaffGeometry())
        m_originX = staff->originX;
}

void CScorePainter::PopOrigin()
{
    if (m_originStack.empty())
        return;
    m_originX = m_originStack.back();
    m_originStack.pop_back();
}

// ---- coordinates

int CScorePainter::DeviceX(int x) const
{
    // The sum is formed in double, so a large x plus the origin cannot overflow. The cut is toward
    // zero, which moves negative results right rather than left.
    return TruncToInt((static_cast<double>(x) + m_originX) * m_scale100 / 100.0);
}

int CScorePainter::DeviceLength(int length) const
{
    return TruncToInt(length * m_scale100 / 100.0);
}

int CScorePainter::ScaledWidth(int units, int atLeast) const
{
    return std::max(atLeast, TruncToInt(m_scale100 * units / 100.0));
}

// Rounds to the nearest step below the top line. Above it the cut toward zero would come out one
// step short, which `above` makes up. With the top line at 100, a space of 10 and h = 5, y = 112
// gives 2 and step 0x8006, while y = 95 gives 0 plus one above, 0x8009. The mask leaves the upper
// bits free for a staff reference.
int CScorePainter::StepAtY(int y, int page, int staff) const
{
    const StaffGeometry* geometry = StaffAt(page, staff);
    if (!geometry)
        return 0;
    const double h = std::max(1.0, geometry->space * 0.5);
    const int above = y < geometry->topLineY ? 1 : 0;
    const int steps = TruncToInt((static_cast<double>(y) - geometry->topLineY) / h + 0.5);
    return (geometry->topStep + above - steps) & 0xFFFF;
}

int CScorePainter::LineStepAtY(int y, int page, int staff) const
{
    const StaffGeometry* geometry = StaffAt(page, staff);
    if (!geometry)
        return 0;
    const double h = std::max(1.0, static_cast<double>(geometry->space));
    const int above = y < geometry->topLineY ? 1 : 0;
    const int lines = TruncToInt((static_cast<double>(y) - geometry->topLineY) / h + 0.5);
    // Whole spaces are counted and doubled, so the result lands on lines only, or on where ledger
    // lines would be, and keeps the parity of the top step.
    return (geometry->topStep - 2 * (lines - above)) & 0xFFFF;
}

// Decides which staff a y belongs to. A neighbour takes it once y passes that neighbour's near
// outer line. With a hint naming the neighbour it also keeps y as soon as y has left the current
// staff on that side, so a drag does not flip back between the staves. The hint is compared whole,
// so it must be the bare staff reference. The staff above is tried first.
int32_t CScorePainter::PositionAtY(int y, bool allowNeighbours, int32_t hint) const
{
    const int d = StepAtY(y, m_page, m_staff);
    const StaffGeometry* current = CurrentStaffGeometry();
    if (!allowNeighbours || !current)
        return d | kPosOwnStaff;
    // Consecutive staff numbers are required, so a record that is merely adjacent in the page's
    // list but numbered otherwise does not attract the position.
    if (const StaffGeometry* above = StaffAt(m_page, m_staff - 1);
        above && !(current->flags & kStaffNoSnapAbove) && above->staffNumber == current->staffNumber - 1) {
        const int g = StepAtY(y, m_page, m_staff - 1);
        if ((hint == kPosPreviousStaff && d > kStepTopLine) || g > kStepBottomLine)
            return g | kPosPreviousStaff;
    }
    if (const StaffGeometry* below = StaffAt(m_page, m_staff + 1);
        below && !(current->flags & kStaffNoSnapBelow) && below->staffNumber == current->staffNumber + 1) {
        const int h = StepAtY(y, m_page, m_staff + 1);
        if ((hint == kPosNextStaff && d < kStepBottomLine) || h < kStepTopLine)
            return h | kPosNextStaff;
    }
    return d | kPosOwnStaff;
}

int32_t CScorePainter::LinePositionAtY(int y) const
{
    return LineStepAtY(y, m_page, m_staff) | kPosOwnStaff;
}

int32_t CScorePainter::FinePositionAtY(int y, bool allowNeighbours, int32_t hintFine) const
{
    const int32_t d = PositionAtY(y, allowNeighbours, hintFine >> 8);
    const int e = YOfPosition(d);
    const int stepHeight = YOfPosition(d - 1) - e;
    // Both y values are 0 when no staff can be referenced, so this keeps the division below from
    // dividing by zero.
    if (stepHeight == 0)
        return d * 256;
    // Adds the distance above the whole step in 256ths. With the top line at 100 and a space of
    // 10, y = 103 lies in step 0x8007, whose y is 105; (105 - 103) x 256 / 5 = 102 is added.
    // YOfFinePosition turns that back into 105 - 5 x 102 / 255 = 103.
    return static_cast<int32_t>((static_cast<int64_t>(e) - y) * 256 / stepHeight + static_cast<int64_t>(d) * 256);
}

const StaffGeometry* CScorePainter::ReferencedStaff(int32_t word, int& shift) const
{
    shift = 0;
    if (m_page < 0 || m_page >= static_cast<int>(m_pages.size()))
        return nullptr;
    const auto& staves = m_pages[m_page].staves;
    if (staves.empty())
        return nullptr;
    int index = m_staff;
    if (word & kPosNextStaff)
        ++index;
    else if (word & kPosPreviousStaff)
        --index;
    // A reference past the page's first or last staff borrows that staff and shifts by its outer
    // space, so a mark meant for a neighbour still lands outside the staff. Callers have to add
    // the shift to their y.
    if (index < 0) {
        shift = -staves.front().spaceAbove;
        return &staves.front();
    }
    if (index >= static_cast<int>(staves.size())) {
        shift = staves.back().spaceBelow;
        return &staves.back();
    }
    return &staves[index];
}

int CScorePainter::YOfPosition(int32_t word) const
{
    int shift = 0;
    const StaffGeometry* staff = ReferencedStaff(word, shift);
    if (!staff)
        return 0;
    // Multiplying before halving keeps odd spaces accurate: three steps at a space of 7 give 21 /
    // 2 = 10, where 3 x (7 / 2) would give 9. Higher steps have smaller y values.
    const int64_t offset = static_cast<int64_t>(staff->topStep - LowWordStepOf(word)) * staff->space / 2;
    return ClampToInt(staff->topLineY + offset + shift);
}

int CScorePainter::YOfFinePosition(int32_t fine) const
{
    const int32_t word = fine >> 8;
    int shift = 0;
    const StaffGeometry* staff = ReferencedStaff(word, shift);
    if (!staff)
        return 0;
    const int fraction = fine & 0xFF;
    // The fraction counts upward from the whole step, so it is subtracted; 255 stands for a full
    // half space.
    return ClampToInt(static_cast<int64_t>(YOfPosition(word)) - (staff->space / 2) * fraction / 255);
}

double CScorePainter::YOfPositionExact(int32_t word) const
{
    int shift = 0;
    const StaffGeometry* staff = ReferencedStaff(word, shift);
    if (!staff)
        return 0.0;
    return (staff->topStep - LowWordStepOf(word)) * staff->exactSpace * 0.5 + staff->topLineY + shift;
}

double CScorePainter::YOfFinePositionExact(int32_t fine) const
{
    const int32_t word = fine >> 8;
    int shift = 0;
    const StaffGeometry* staff = ReferencedStaff(word, shift);
    if (!staff)
        return 0.0;
    const int fraction = fine & 0xFF;
    return YOfPositionExact(word) - std::trunc(staff->exactSpace * 0.5) * fraction / 255.0;
}

// Answers 2 without a selected staff, the same floor that registration applies, so callers do not
// get a zero space.
int CScorePainter::StaffSpace() const
{
    const StaffGeometry* staff = CurrentStaffGeometry();
    return staff ? staff->space : 2;
}

int CScorePainter::PageAtPoint(DevicePoint point) const
{
    if (m_pagesInRows) {
        // The row is the last one starting at or above the point; in it, the
        // last page starting at or left of it is the only one that may hold it.
        const auto rowEnd = std::upper_bound(m_pages.begin(), m_pages.end(), point.y,
                                             [](int y, const PageGeometry& page) { return y < page.top; });
        // The point and the pages are in layout units here. With no pages registered, rowEnd
        // equals begin as well, so the ordered search ends here with -1.
        if (rowEnd == m_pages.begin())
            return -1;
        const int rowTop = std::prev(rowEnd)->top;
        const auto rowBegin = std::lower_bound(m_pages.begin(), rowEnd, rowTop,
                                               [](const PageGeometry& page, int top) { return page.top < top; });
        const auto after = std::upper_bound(rowBegin, rowEnd, point.x,
                                            [](int x, const PageGeometry& page) { return x < page.left; });
        if (after == rowBegin)
            return -1;
        const PageGeometry& page = *std::prev(after);
        // Left and top were settled by the searches, so only right and bottom remain. Both are
        // exclusive, and a point in the gap between pages belongs to none.
        if (point.x < page.right && point.y < page.bottom)
            return static_cast<int>(std::prev(after) - m_pages.begin());
        return -1;
    }
    for (size_t i = 0; i < m_pages.size(); ++i) {
        const PageGeometry& page = m_pages[i];
        if (point.x >= page.left && point.x < page.right && point.y >= page.top && point.y < page.bottom)
            return static_cast<int>(i);
    }
    return -1;
}

DevicePoint CScorePainter::PageOrigin(int page) const
{
    if (page < 0 || page >= static_cast<int>(m_pages.size()))
        return {};
    return {m_pages[page].left, m_pages[page].top};
}

DevicePoint CScorePainter::PageOriginDevice(int page) const
{
    const DevicePoint origin = PageOrigin(page);
    return {DeviceLength(origin.x), DeviceLength(origin.y)};
}

DeviceRect CScorePainter::PageRectDevice(int page) const
{
    if (page < 0 || page >= static_cast<int>(m_pages.size()))
        return {};
    const PageGeometry& p = m_pages[page];
    return {DeviceLength(p.left), DeviceLength(p.top), DeviceLength(p.right), DeviceLength(p.bottom)};
}

DeviceRect CScorePainter::PageRectDeviceWithGap(int page) const
{
    if (page < 0 || page >= static_cast<int>(m_pages.size()))
        return {};
    DeviceRect rect = PageRectDevice(page);
    // The extra unit makes up for the fractions lost when the page edge and the gap are cut
    // separately. At scale 12.5 a gap of 457 is 57.125, cut to 57, so the rectangle grows by 58.
    const int gap = DeviceLength(m_pageGap) + 1;
    rect.right += gap;
    rect.bottom += gap;
    return rect;
}

// ---- colours and state stacks

COLORREF CScorePainter::GetStateColour(int voiceIndex, uint32_t flags, COLORREF given) const
{
    if (flags & kStateBlack)
        return 0;
    // Paper shows neither the selection nor highlights.
    if (m_output)
        flags &= ~(kStateSelected | kStateHighlighted | kStateHighlightedEvent);
    // A voice index outside the four voices colours as no voice.
    const bool byVoice = voiceIndex >= 0 && voiceIndex <= 3 && m_voiceColouring;
    // The first matching flag wins, so the order is the priority: an event highlight hides the
    // selection colour, and a hidden object loses its given colour.
    COLORREF colour;
    if (flags & kStatePageBackground)
        colour = m_colours[kColourPageBackground];
    else if (flags & kStateHighlightedEvent)
        colour = m_colours[kColourHighlightedEvent];
    else if (flags & kStateHighlighted)
        colour = m_colours[kColourHighlighted];
    else if (flags & kStateSelected)
        colour = m_colours[kColourSelected];
    else if (flags & kStateSlurColour)
        colour = m_colours[kColourSlurs];
    else if (flags & kStateHidden)
        colour = byVoice ? m_colours[kColourHiddenVoice1 + voiceIndex] : m_colours[kColourHidden];
    else if (flags & kStateGivenColour)
        colour = given;
    else
        colour = byVoice ? m_colours[kColourVoice1 + voiceIndex] : m_colours[kColourDefault];

    constexpr uint32_t kKeepsStrength = kStateSelected | kStateHighlighted | kStateFullStrength | kStatePageBackground;
    // Without one of these flags the colour fades to one part in three against the page
    // background. On paper the selection and highlight flags are already gone, so only full
    // strength or the background flag stops the fading there. An event highlight alone does not
    // stop it.
    if (!(flags & kKeepsStrength))
        colour = Blend(colour, 1, m_colours[kColourPageBackground], 2);
    return colour;
}

COLORREF CScorePainter::GetFaintDefaultColour() const
{
    return Blend(m_colours[kColourDefault], 1, m_colours[kColourPageBackground], 7);
}

// Without a device neither pushes nor pops touch the stacks, so pairs stay balanced as long as
// both fall within the same BeginDrawing and EndDrawing.
void CScorePainter::PushPen(COLORREF colour, int width, PenStyle style)
{
    if (m_deviceContext)
        PushState(m_penStack, m_pen, PenSpec{colour, width, style}, [this](const PenSpec& p) { m_deviceContext->SetPen(p); });
}

void CScorePainter::PushBrush(COLORREF colour)
{
    if (m_deviceContext)
        PushState(m_brushStack, m_brush, colour, [this](COLORREF c) { m_deviceContext->SetBrush(c); });
}

void CScorePainter::PushTextColour(COLORREF colour)
{
    if (m_deviceContext)
        PushState(m_textColourStack, m_textColour, colour, [this](COLORREF c) { m_deviceContext->SetTextColour(c); });
}

void CScorePainter::PushROP2(int mode)
{
    if (m_deviceContext)
        PushState(m_rop2Stack, m_rop2, mode, [this](int m) { m_deviceContext->SetRop2(m); });
}

// Puts one entry on each of three stacks and leaves the raster mode alone. It has to be undone by
// PopColour, or by one pop of each kind.
void CScorePainter::PushColour(COLORREF colour)
{
    PushPen(colour, 0, PenStyle::Solid);
    PushBrush(colour);
    PushTextColour(colour);
}

void CScorePainter::PushStateColour(uint32_t stateFlags, int voiceIndex, COLORREF given)
{
    PushColour(GetStateColour(voiceIndex, stateFlags, given));
}

void CScorePainter::PopPens(int n)
{
    if (m_deviceContext)
        PopState(m_penStack, m_pen, n, [this](const PenSpec& p) { m_deviceContext->SetPen(p); });
}

void CScorePainter::PopBrushes(int n)
{
    if (m_deviceContext)
        PopState(m_brushStack, m_brush, n, [this](COLORREF c) { m_deviceContext->SetBrush(c); });
}

void CScorePainter::PopTextColours(int n)
{
    if (m_deviceContext)
        PopState(m_textColourStack, m_textColour, n, [this](COLORREF c) { m_deviceContext->SetTextColour(c); });
}

void CScorePainter::PopROP2(int n)
{
    if (m_deviceContext)
        PopState(m_rop2Stack, m_rop2, n, [this](int m) { m_deviceContext->SetRop2(m); });
}

void CScorePainter::PopColour(int n)
{
    PopTextColours(n);
    PopBrushes(n);
    PopPens(n);
}

// The order is pen, brush, text colour, raster mode. Comparing the result before and after a
// drawing routine shows which stack was left unbalanced.
std::array<size_t, 4> CScorePainter::StackDepths() const
{
    return {m_penStack.size(), m_brushStack.size(), m_textColourStack.size(), m_rop2Stack.size()};
}

void CScorePainter::FillDeviceRect(int left, int top, int right, int bottom)
{
    if (m_deviceContext)
        m_deviceContext->FillRect({left, top, right, bottom});
}
