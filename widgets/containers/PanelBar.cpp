/*
 * Lays out captioned panels inside bars docked along a PanelFrame's edges. A panel needs its
 * content size plus a caption one text line high, widened to fit its title. A bar adds those needs
 * up by alignment code to get its required size. Place takes the bar's rectangle from ComputeRect,
 * which each bar subclass derives from the frame's sizes and visibility, and then Layout divides
 * that space among the visible panels in insertion order. Panel and bar stay linked through m_bar,
 * m_barIndex and m_panels, and the destructors on both sides unhook that link.
 */
#include "widgets/containers/PanelBar.h"

#include <algorithm>

#include "platform/gui/colors.h"
#include "widgets/core/Drawing.h"

namespace My {

// Example: an 800 x 600 area with the status bar visible gives (0, 0, 800, 584).
CRect usable_bar_area(const PanelFrame& frame)
{
    CRect r = frame.GetBarArea();
    if (frame.IsStatusBarVisible())
        r.bottom -= PanelFrame::status_bar_height;
    return r;
}

Panel::Panel(std::string title, int alignment)
    : m_title(std::move(title))
    , m_alignment(alignment)
{
}

// Drops the panel from its bar's list and renumbers the remaining panels, so each m_barIndex again
// equals its position; otherwise the bar would keep iterating a pointer to this destroyed panel.
Panel::~Panel()
{
    if (m_bar) {
        auto& panels = m_bar->m_panels;
        panels.erase(std::remove(panels.begin(), panels.end(), this), panels.end());
        for (std::size_t i = 0; i < panels.size(); ++i)
            panels[i]->m_barIndex = int(i);
    }
}

// A base panel has no content, so its needed size is the caption alone, widened to the title.
CSize Panel::GetContentSize() const
{
    return CSize();
}

void Panel::SetTitle(const std::string& title)
{
    // An unchanged title returns early, with no repaint and no frame layout.
    if (title == m_title)
        return;
    m_title = title;
    Invalidate(CRect(CPoint(), GetSize()));
    // The title width feeds the bar's required size, so the frame is asked for a new layout, not
    // just this bar.
    if (m_bar)
        m_bar->RequestLayout();
}

// Unlike SetTitle, this re-lays the panels within the bar's current bounds instead of asking the
// frame.
void Panel::SetAlignment(int code)
{
    if (code == m_alignment)
        return;
    m_alignment = code;
    if (m_bar)
        m_bar->Layout();
}

int Panel::GetCaptionHeight() const
{
    // A memory DC compatible with the screen measures without needing a window; without a font
    // set, the DC's default font is measured.
    CDC screen;
    screen.CreateCompatibleDC(nullptr);
    if (CFont* font = GetFont())
        screen.SelectObject(font);
    return screen.GetTextExtent("A").cy + 2;
}

int Panel::GetTitleWidth() const
{
    if (m_title.empty())
        return 0;
    CDC screen;
    screen.CreateCompatibleDC(nullptr);
    if (CFont* font = GetFont())
        screen.SelectObject(font);
    CRect r;
    // DT_CALCRECT only measures: starting from an empty rectangle with DT_SINGLELINE, r grows to
    // the text's width. Example from the tests: "Tools" at 7 pixels a character gives 35 + 2 * 2 =
    // 39.
    screen.DrawText(m_title, &r, DT_CALCRECT | DT_SINGLELINE | DT_NOPREFIX);
    return r.Width() + 2 * title_inset;
}

CSize Panel::GetNeededSize() const
{
    CSize size = GetContentSize();
    // A narrow content (the tool bar's one column of buttons) would cut
    // the title down to its ellipsis.
    size.cx = std::max<decltype(size.cx)>(size.cx, GetTitleWidth());
    // Example: content 29 x 100 titled "Tools" needs max(29, 39) = 39 wide and 100 plus the
    // caption high.
    size.cy += GetCaptionHeight();
    return size;
}

void Panel::Draw(CDC& dc, const CRect&)
{
    const CRect r(CPoint(), GetSize());
    dc.FillSolidRect(r, GetSysColor(COLOR_BTNFACE));
    const COLORREF shadow = GetSysColor(COLOR_BTNSHADOW);
    const CRect band(0, 0, r.right, GetCaptionHeight());
    // A caption band one caption high, below which the content area keeps the button face colour.
    dc.FillSolidRect(band, mix_colors(shadow, mix_colors(shadow, RGB(0, 0, 0))));
    DCObjectScope scope(dc);
    dc.SetBkMode(TRANSPARENT);
    dc.SetTextColor(RGB(255, 255, 255));
    CRect text = band;
    // The same inset that GetTitleWidth adds on each side, so a title measured there fits without
    // an ellipsis.
    text.DeflateRect(title_inset, 0);
    dc.DrawText(m_title, &text, DT_LEFT | DT_SINGLELINE | DT_VCENTER | DT_END_ELLIPSIS | DT_NOPREFIX);
}

WidgetPanel::WidgetPanel(Widget* widget, int border, std::string title)
    : Panel(std::move(title))
    , m_widget(nullptr)
    , m_border(border)
{
    SetWidget(widget);
}

WidgetPanel::~WidgetPanel()
{
    SetWidget(nullptr);
}

// The same pointer returns early, so a widget is never added twice; Layout runs only when a widget
// is set.
void WidgetPanel::SetWidget(Widget* widget)
{
    if (widget == m_widget)
        return;
    if (m_widget)
        RemoveChild(m_widget);
    m_widget = widget;
    if (m_widget) {
        AddChild(m_widget);
        Layout();
    }
}

CSize WidgetPanel::GetContentSize() const
{
    const CSize preferred = m_widget ? m_widget->GetPreferredSize() : CSize();
    // Example: a 100 x 40 preferred size with border 3 needs 106 x 46 below the caption.
    return CSize(preferred.cx + 2 * m_border, preferred.cy + 2 * m_border);
}

void WidgetPanel::Layout()
{
    if (!m_widget)
        return;
    const CSize size = GetSize();
    const int top = GetCaptionHeight() + m_border;
    // The max clamps keep right at least left and bottom at least top when the panel is smaller
    // than caption plus borders, giving an empty rectangle, not an inverted one.
    m_widget->SetBounds(
        CRect(m_border, top, std::max(m_border, size.cx - m_border), std::max(top, size.cy - m_border)));
}

PanelBar::PanelBar(PanelFrame& frame)
    : m_frame(frame)
{
}

PanelBar::~PanelBar()
{
    // Clearing each panel's m_bar means a panel destroyed later finds no bar and leaves this
    // vector alone.
    for (Panel* panel : m_panels) {
        RemoveChild(panel);
        panel->m_bar = nullptr;
        panel->m_barIndex = -1;
    }
    m_panels.clear();
}

void PanelBar::RequestLayout()
{
    m_frame.RecalcLayout();
}

void PanelBar::AddPanel(Panel* panel)
{
    // A panel already in this bar is ignored, so m_panels holds no duplicates.
    if (panel->m_bar == this)
        return;
    AddChild(panel);
    panel->m_bar = this;
    // Set before push_back, so it equals the panel's position in m_panels.
    panel->m_barIndex = int(m_panels.size());
    m_panels.push_back(panel);
    RequestLayout();
}

CSize PanelBar::GetNeededSize() const
{
    // Left or right panels (1, 2) add their widths and raise the height; top or bottom panels (3,
    // 4) add heights and raise the width; a fill panel needs its own size plus what earlier side
    // panels took. Example from the tests: top panels 50 x (30+c) and 70 x (20+c), a fill 10 x
    // (10+c), a top 10 x (10+c) give width 70 and height 70+4c.
    int width = 0, height = 0, added_width = 0, added_height = 0;
    for (const Panel* panel : m_panels) {
        // The qualified call reads the Widget flag, bypassing any IsVisible override.
        if (!panel->Widget::IsVisible())
            continue;
        const CSize need = panel->GetNeededSize();
        switch (panel->GetAlignment()) {
        case 1:
        case 2:
            width += need.cx;
            added_width += need.cx;
            height = std::max(height, need.cy);
            break;
        case 3:
        case 4:
            height += need.cy;
            added_height += need.cy;
            width = std::max(width, need.cx);
            break;
        default:
            width = std::max(width, need.cx + added_width);
            height = std::max(height, need.cy + added_height);
            break;
        }
    }
    return CSize(width, height);
}

CSize PanelBar::GetRequiredSize() const
{
    return GetNeededSize();
}

void PanelBar::Place()
{
    SetBounds(ComputeRect());
    Layout();
    // A hidden bar no longer paints, but the toolkit's windows in its
    // panels (the timeline's rows and scroll bar, property lists) know
    // nothing of it: they are hidden and shown with it here.
    const bool visible = IsVisible();
    // m_windowsShown starts empty, so the first Place always notifies; later calls notify only
    // when visibility changes.
    if (m_windowsShown != visible) {
        m_windowsShown = visible;
        VisibilityChanged();
    }
}

void PanelBar::Layout()
{
    // Each aligned panel takes a strip of its needed width or height from the matching side; a
    // fill panel takes all the rest and leaves an empty rectangle at the bottom-right, so later
    // visible panels get empty bounds.
    CRect space(CPoint(), GetSize());
    for (Panel* panel : m_panels) {
        if (!panel->Widget::IsVisible())
            continue;
        if (space.IsRectEmpty()) {
            panel->SetBounds(CRect(space.TopLeft(), CSize()));
            continue;
        }
        const CSize need = panel->GetNeededSize();
        // Clipping to the remaining space keeps strips inside the bar and from overlapping.
        const int w = std::min<int>(need.cx, space.Width()), h = std::min<int>(need.cy, space.Height());
        CRect r = space;
        switch (panel->GetAlignment()) {
        case 1:
            r.right = r.left + w;
            space.left = r.right;
            break;
        case 2:
            r.left = r.right - w;
            space.right = r.left;
            break;
        case 3:
            r.bottom = r.top + h;
            space.top = r.bottom;
            break;
        case 4:
            r.top = r.bottom - h;
            space.bottom = r.top;
            break;
        default:
            space = CRect(space.BottomRight(), CSize());
            break;
        }
        panel->SetBounds(r);
    }
}

void PanelBar::Draw(CDC& dc, const CRect& clip)
{
    dc.FillSolidRect(clip, GetSysColor(COLOR_BTNFACE));
}

CSize ToolPanelBar::GetSize() const
{
    const CRect b = GetBounds();
    // The max keeps the width at 0 when the bar is narrower than one pixel.
    return CSize(std::max<int>(b.Width() - 1, 0), b.Height());
}

CSize ToolPanelBar::GetRequiredSize() const
{
    CSize need = GetNeededSize();
    need.cx += 1;
    return need;
}

CRect ToolPanelBar::ComputeRect() const
{
    // Example from the tests: with status and bottom bar hidden and no panels, 600 - 5 gives (0,
    // 0, 1, 595).
    const CRect area = usable_bar_area(m_frame);
    int bottom = area.bottom - PanelFrame::splitter_size;
    if (m_frame.IsBottomBarVisible())
        bottom -= m_frame.GetBottomBarSize();
    return CRect(area.left, area.top, area.left + GetRequiredSize().cx, bottom);
}

void ToolPanelBar::Draw(CDC& dc, const CRect& clip)
{
    PanelBar::Draw(dc, clip);
    const CRect b = GetBounds();
    // Draws the one-pixel shadow edge in the column that GetSize leaves out.
    dc.FillSolidRect(b.Width() - 1, 0, 1, b.Height(), GetSysColor(COLOR_BTNSHADOW));
}

bool RightPanelBar::IsVisible() const
{
    return m_frame.IsRightBarVisible();
}

CRect RightPanelBar::ComputeRect() const
{
    const CRect area = usable_bar_area(m_frame);
    int bottom = area.bottom - PanelFrame::splitter_size;
    if (m_frame.IsBottomBarVisible())
        bottom -= m_frame.GetBottomBarSize();
    // Example: 800 x 600 with status bar, right 200, bottom 150: 584 - 5 - 150 = 429, so (600, 0,
    // 800, 429).
    return CRect(area.right - m_frame.GetRightBarSize(), area.top, area.right, bottom);
}

bool BottomPanelBar::IsVisible() const
{
    return m_frame.IsBottomBarVisible();
}

CRect BottomPanelBar::ComputeRect() const
{
    const CRect area = usable_bar_area(m_frame);
    // Full width, so the right bar stops above it: (0, 434, 800, 584) in the example above.
    return CRect(area.left, area.bottom - m_frame.GetBottomBarSize(), area.right, area.bottom);
}

} // namespace My
