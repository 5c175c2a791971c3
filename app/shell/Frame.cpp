/*
 * The application's main window: it lays out a tool strip, a right and a bottom bar of panels with
 * their splitters and grips, a display strip, the view and a status strip through m_layout, and
 * keeps the bar sizes and visibility in the profile's "Layout" section between runs. A command
 * goes first to the frame's own event handling (which hands command events to the document), then
 * to the view, then to the commands the constructor registers, then to the application. Menu and
 * accelerator states take the same route with a StateUI that records what the update handlers set.
 * Messages posted as WM_APP carry a Message that is executed and deleted on the UI thread.
 */
#include "app/shell/Frame.h"

#include <algorithm>
#include <memory>

#include "app/resources/Resources.h"
#include "app/shell/AppBase.h"
#include "app/shell/Profile.h"
#include "document/Doc.h"
#include "platform/gui/app.h"
#include "platform/gui/colors.h"
#include "platform/gui/dc.h"
#include "widgets/core/Event.h"
#include "widgets/core/Message.h"
#include "widgets/core/Strings.h"

namespace My {

namespace {

// Profile section for every layout value: read in the constructor and OnCreate, written in the
// destructor and on WM_DESTROY.
const char* const g_layout = "Layout";

// A command's state as the update handlers set it, for accelerators and the
// menu bar.
class StateUI : public CommandUI {
public:
    // Without `state` only Enable is recorded, as IsCommandEnabled needs; with it (the menu bar)
    // each setting is also written into the menu item's state.
    explicit StateUI(bool menu_item, platform::gui::menu_item_state* state = nullptr)
        : m_menuItem(menu_item)
        , m_state(state)
    {
    }
    void Enable(bool enabled) override
    {
        // m_enabled starts true, so it stays true unless some update handler calls Enable(false).
        m_enabled = enabled;
        if (m_state)
            m_state->enabled = enabled;
    }
    void SetCheck(int check) override
    {
        if (m_state) {
            // `marked` tells the menu bar the item carries a mark; radio_mark false makes it a
            // check mark, where SetRadio sets it true.
            m_state->marked = true;
            m_state->check = check;
            m_state->radio_mark = false;
        }
    }
    void SetRadio(bool on) override
    {
        if (m_state) {
            m_state->marked = true;
            m_state->radio = on;
            m_state->radio_mark = true;
        }
    }
    void SetText(const std::string& text) override
    {
        if (m_state) {
            // text_set makes this text replace the menu's own text for the item.
            m_state->text = text;
            m_state->text_set = true;
        }
    }
    bool IsMenuItem() const override { return m_menuItem; }
    bool IsEnabled() const { return m_enabled; }

private:
    bool m_menuItem;
    platform::gui::menu_item_state* m_state;
    bool m_enabled = true;
};

} // namespace

PanelPlaceholder::PanelPlaceholder(std::string title, COLORREF color)
    : m_title(std::move(title))
    , m_color(color)
{
}

// Paints the whole client area in m_color and the title at (4, 2) in m_font when one is set;
// WM_ERASEBKGND answers 1 because the paint covers every pixel.
LRESULT PanelPlaceholder::WindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_PAINT: {
        CPaintDC dc(this);
        CRect r;
        GetClientRect(&r);
        dc.FillSolidRect(r, m_color);
        if (!m_title.empty()) {
            CFont* old = m_font ? dc.SelectObject(m_font) : nullptr;
            dc.SetBkMode(TRANSPARENT);
            dc.SetTextColor(GetSysColor(COLOR_BTNTEXT));
            dc.TextOut(4, 2, m_title);
            // The DC's earlier font is selected back only when m_font replaced it.
            if (old)
                dc.SelectObject(old);
        }
        return 0;
    }
    case WM_ERASEBKGND:
        return 1;
    default:
        return CWnd::WindowProc(message, wParam, lParam);
    }
}

LOGFONT Frame::FrameFontDescription()
{
    // Tahoma at 11 pixels was the size of the interface font where the
    // panels were designed; here the interface font may be larger, and the
    // panels' texts keep its size, so that they read as the rest of the
    // window does.
    LOGFONT gui;
    CFont::DefaultGui()->GetLogFont(&gui);
    // LOGFONT heights may be negative (character height) or positive (cell height); the magnitude
    // is compared. A default GUI font of -8 gives -11, one of -13 keeps -13.
    const LONG gui_height = gui.lfHeight < 0 ? -gui.lfHeight : gui.lfHeight;
    LOGFONT lf;
    lf.lfHeight = -std::max<LONG>(11, gui_height);
    lf.lfWeight = FW_NORMAL;
    lf.lfFaceName = "Tahoma";
    return lf;
}

Frame::Frame(Doc* doc)
    : m_toolBarHost(*this)
    , m_rightBar(*this)
    , m_bottomBar(*this)
    , m_rightSplitter(*this)
    , m_bottomSplitter(*this)
    , m_rightGrip(*this)
    , m_bottomGrip(*this)
    , m_cornerGrip(*this)
    , m_status("", GetSysColor(COLOR_BTNFACE))
    , m_doc(doc)
{
    // Children are registered before any layout call so RecalcLayout can place them; the status
    // strip is a window made in OnCreate instead.
    for (Control* c :
        std::initializer_list<Control*> { &m_toolBarHost, &m_rightBar, &m_bottomBar, &m_rightSplitter,
            &m_bottomSplitter, &m_rightGrip, &m_bottomGrip, &m_cornerGrip, &m_displayStrip })
        AddChild(c);
    // Lets document events reach OnEvent; the destructor removes the frame again.
    if (m_doc)
        m_doc->AddListener(this);
    const LOGFONT lf = FrameFontDescription();
    m_font.CreateFontIndirect(&lf);
    m_status.SetTitleFont(&m_font);
    m_layout.SetToolStrip(0, true);
    // Bars default to 200 pixels and visible when the profile holds no value. m_layout is arranged
    // directly because no window exists yet for ArrangeBars to measure.
    m_layout.ArrangeBars(GetProfileInt(g_layout, "RightBarSize", 200),
        GetProfileInt(g_layout, "BottomBarSize", 200), GetProfileInt(g_layout, "RightBarVisible", 1) != 0,
        GetProfileInt(g_layout, "BottomBarVisible", 1) != 0);

    // Each panel toggle keeps both bar sizes and flips one visibility; its update handler checks
    // the menu item while that bar shows.
    m_frameCommands.Add(
        resources::ID_VIEW_RIGHT_PANELS,
        [this] {
            ArrangeBars(m_layout.GetRightSize(), m_layout.GetBottomSize(), !m_layout.IsRightVisible(),
                m_layout.IsBottomVisible());
        },
        [this](CommandUI& ui) { ui.SetCheck(m_layout.IsRightVisible() ? 1 : 0); });
    m_frameCommands.Add(
        resources::ID_VIEW_BOTTOM_PANELS,
        [this] {
            ArrangeBars(m_layout.GetRightSize(), m_layout.GetBottomSize(), m_layout.IsRightVisible(),
                !m_layout.IsBottomVisible());
        },
        [this](CommandUI& ui) { ui.SetCheck(m_layout.IsBottomVisible() ? 1 : 0); });
    m_frameCommands.Add(
        resources::ID_VIEW_STATUS_BAR,
        [this] {
            m_layout.SetStatusVisible(!m_layout.IsStatusVisible());
            RecalcLayout();
        },
        [this](CommandUI& ui) { ui.SetCheck(m_layout.IsStatusVisible() ? 1 : 0); });
    // Exit is always enabled and goes through WM_CLOSE, so an open document is closed first and
    // may refuse.
    m_frameCommands.Add(
        resources::ID_APP_EXIT, [this] { SendMessage(WM_CLOSE); }, [](CommandUI& ui) { ui.Enable(true); });
}

Frame::~Frame()
{
    WriteProfileInt(g_layout, "RightBarVisible", m_layout.IsRightVisible() ? 1 : 0);
    WriteProfileInt(g_layout, "BottomBarVisible", m_layout.IsBottomVisible() ? 1 : 0);
    WriteProfileInt(g_layout, "RightBarSize", m_layout.GetRightSize());
    WriteProfileInt(g_layout, "BottomBarSize", m_layout.GetBottomSize());
    // The listener is removed before the window is destroyed so no document event reaches a
    // half-destroyed frame.
    if (m_doc)
        m_doc->RemoveListener(this);
    if (GetSafeHwnd())
        DestroyWindow();
}

bool Frame::LoadFrame()
{
    const DWORD style = WS_OVERLAPPEDWINDOW | WS_MAXIMIZE | WS_CLIPCHILDREN;
    if (!Create("", LoadString(resources::IDS_PRODUCT_NAME), style, CRect(0, 0, 1024, 720), nullptr, 0))
        return false;
    // The menu needs the window handle, so it is built only after Create succeeds.
    RebuildMenu();
    return true;
}

bool Frame::ContainsWindow(const CWnd* w) const
{
    // True when the frame is `w` or one of its ancestors, and only while the frame has a window.
    for (const CWnd* p = w; p; p = p->GetParent())
        if (p == this)
            return GetSafeHwnd() != nullptr;
    return false;
}

CRect Frame::GetBarArea() const
{
    // An empty rectangle while the frame has no window.
    CRect client;
    if (GetSafeHwnd())
        GetClientRect(&client);
    return client;
}

bool Frame::RouteCommand(CommandEventBase& event)
{
    // Update events use code -1 with their CommandUI, plain commands code 0; `handled` stays true
    // if an earlier handler already set it.
    if (auto* update = dynamic_cast<UpdateCommandUIEvent*>(&event))
        event.handled = OnCmdMsg(event.id, -1, update->cmdui) || event.handled;
    else
        event.handled = OnCmdMsg(event.id, 0, nullptr) || event.handled;
    return event.handled;
}

std::vector<Panel*> Frame::GetPanels() const
{
    std::vector<Panel*> panels;
    for (const PanelBar* bar : { static_cast<const PanelBar*>(&m_toolBarHost),
             static_cast<const PanelBar*>(&m_rightBar), static_cast<const PanelBar*>(&m_bottomBar) })
        panels.insert(panels.end(), bar->GetPanels().begin(), bar->GetPanels().end());
    return panels;
}

void Frame::UpdateBarSizes()
{
    // A tool strip without panels gets width 0; the right bar's minimum is its required width and
    // the bottom bar's its required height.
    const bool tools = !m_toolBarHost.GetPanels().empty();
    m_layout.SetToolStrip(tools ? m_toolBarHost.GetRequiredSize().cx : 0, tools);
    m_layout.SetMinimums(m_rightBar.GetRequiredSize().cx, m_bottomBar.GetRequiredSize().cy);
}

void Frame::SetEnabled(bool enabled)
{
    m_enabled = enabled;
    EnableWindow(enabled);
}

// Returns true as soon as one stage handles the event. Any code other than 0, or -1 without a ui,
// is handled by nobody.
bool Frame::OnCmdMsg(std::uint32_t id, int code, CommandUI* ui)
{
    if (code == 0) {
        CommandEvent event(id);
        OnEvent(event);
        if (event.handled)
            return true;
    } else if (code == -1 && ui) {
        UpdateCommandUIEvent event(id, ui);
        OnEvent(event);
        if (event.handled)
            return true;
    }
    // The view comes next, then the frame's own commands and the application.
    if (code == 0) {
        CommandEvent event(id);
        if (RouteViewCommand(event))
            return true;
        if (m_frameCommands.Dispatch(event))
            return true;
        AppBase* app = GetApp();
        return app && app->RouteCommand(event);
    }
    if (code == -1 && ui) {
        UpdateCommandUIEvent event(id, ui);
        if (RouteViewCommand(event))
            return true;
        if (m_frameCommands.Dispatch(event))
            return true;
        AppBase* app = GetApp();
        return app && app->RouteCommand(event);
    }
    return false;
}

bool Frame::IsCommandEnabled(std::uint32_t id)
{
    StateUI ui(false);
    // The result is ignored: a command no stage answers still reads as enabled.
    OnCmdMsg(id, -1, &ui);
    return ui.IsEnabled();
}

std::vector<platform::gui::menu_entry> Frame::BuildMenu()
{
    return resources::MainMenu();
}

void Frame::RebuildMenu()
{
    if (!GetSafeHwnd())
        return;
    // Called for each item; StateUI(true) lets update handlers see they are filling a menu item.
    platform::gui::set_menu_bar(this, BuildMenu(), [this](UINT id, platform::gui::menu_item_state& state) {
        StateUI ui(true, &state);
        // A command nobody handles is disabled, as the framework does.
        if (!OnCmdMsg(id, -1, &ui))
            state.enabled = false;
    });
}

std::string Frame::ComposeTitle(const Doc* doc)
{
    std::string title;
    if (doc && !doc->IsEmpty()) {
        const std::string path = doc->GetFileName();
        if (path.empty()) {
            title = "(Untitled)";
        } else {
            // Either separator counts. For "D:\\shots\\walk.v2.prj" modified, the title is
            // "walk.v2 * - " followed by the product name, since only the last extension is cut.
            const auto slash = path.find_last_of("/\\");
            std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
            const auto dot = name.rfind('.');
            // dot > 0 keeps a name such as ".prj" whole instead of leaving it empty.
            if (dot != std::string::npos && dot > 0)
                name.erase(dot);
            title = name;
        }
        if (doc->IsModified())
            title += " *";
        title += " - ";
    }
    return title + LoadString(resources::IDS_PRODUCT_NAME);
}

void Frame::UpdateTitle()
{
    if (GetSafeHwnd())
        SetWindowText(ComposeTitle(m_doc));
}

void Frame::ArrangeBars(int right_size, int bottom_size, bool right_visible, bool bottom_visible)
{
    // Minimums and client size are brought up to date first so the arrangement uses them; windows
    // move only when ArrangeBars reports a change.
    UpdateBarSizes();
    if (GetSafeHwnd()) {
        CRect client;
        GetClientRect(&client);
        m_layout.SetClientSize(client.Width(), client.Height());
    }
    if (m_layout.ArrangeBars(right_size, bottom_size, right_visible, bottom_visible))
        RecalcLayout();
}

void Frame::RecalcLayout()
{
    if (!GetSafeHwnd())
        return;
    UpdateBarSizes();
    CWnd* const view = GetView();
    const bool has_view = view && view->GetSafeHwnd();
    // The display strip is given room, and shown, only while a view window exists.
    m_layout.SetDisplayStrip(m_displayStrip.GetPreferredSize().cy, has_view);
    const FrameLayout::Rects rects = m_layout.Compute();
    if (has_view) {
        view->MoveWindow(rects.view);
        view->ShowWindow(SW_SHOW);
    }
    if (m_status.GetSafeHwnd()) {
        if (m_layout.IsStatusVisible()) {
            m_status.MoveWindow(rects.status);
            m_status.ShowWindow(SW_SHOW);
        } else {
            m_status.ShowWindow(SW_HIDE);
        }
    }
    m_toolBarHost.Place();
    m_rightBar.Place();
    m_rightSplitter.Place();
    m_bottomBar.Place();
    m_displayStrip.SetBounds(rects.display);
    m_displayStrip.SetVisible(has_view);
    m_displayStrip.Layout();
    m_bottomSplitter.Place();
    m_rightGrip.Place();
    m_bottomGrip.Place();
    m_cornerGrip.Place();
    // No erase, since every area is covered by a child or painted; UpdateWindow paints at once
    // instead of waiting for the queue.
    CustomWindow<CFrameWnd>::Invalidate(FALSE);
    UpdateWindow();
}

void Frame::OnAsyncMessage(WPARAM message)
{
    // Held from the start, so the message goes even when it throws.
    std::unique_ptr<Message> m(reinterpret_cast<Message*>(message));
    if (m)
        m->Execute();
}

void Frame::OnEvent(Event& event)
{
    // Commands go only to the document; any other document event is consumed here, and only an
    // actions or file name change retitles the window.
    if (dynamic_cast<CommandEventBase*>(&event)) {
        if (m_doc)
            m_doc->OnEvent(event);
        return;
    }
    if (dynamic_cast<Doc::ActionsChange*>(&event) || dynamic_cast<Doc::FileNameChange*>(&event)) {
        UpdateTitle();
        return;
    }
    if (dynamic_cast<Doc::Event*>(&event))
        return;
    CustomWindow<CFrameWnd>::OnEvent(event);
}

int Frame::OnCreate()
{
    // The status strip is decoration: a frame without it (a window of a test
    // host that makes no children) still works.
    m_status.Create("", "", WS_CHILD, CRect(0, 0, 0, 0), this, resources::ID_VIEW_STATUS_BAR);
    if (GetProfileInt(g_layout, "StatusBar", 1) == 0)
        m_layout.SetStatusVisible(false);
    m_layout.SetHasWindow(true);
    CRect client;
    GetClientRect(&client);
    m_layout.SetClientSize(client.Width(), client.Height());
    UpdateTitle();
    return 0;
}

void Frame::OnSize()
{
    CRect client;
    GetClientRect(&client);
    m_layout.SetClientSize(client.Width(), client.Height());
    // Called after the new client size is given to the layout and before the windows are placed.
    m_layout.AutoHide();
    RecalcLayout();
}

LRESULT Frame::WindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_CREATE: {
        if (CustomWindow<CFrameWnd>::WindowProc(message, wParam, lParam) == -1)
            return -1;
        return OnCreate();
    }
    case WM_DESTROY: {
        // Worker messages still queued are deleted unexecuted: their targets
        // go with the frame.
        GetMessageQueue().Clear();
        WriteProfileInt(g_layout, "StatusBar", m_layout.IsStatusVisible() ? 1 : 0);
        const LRESULT r = CustomWindow<CFrameWnd>::WindowProc(message, wParam, lParam);
        // Only the application's main frame ends the message loop.
        if (AppBase* app = GetApp(); app && app->GetMainFrame() == this)
            platform::gui::quit(0);
        return r;
    }
    case WM_CLOSE: {
        AppBase* app = GetApp();
        // An open document is closed through the application's File Close; if it is still open
        // afterwards the close was refused and the window stays.
        if (m_doc && !m_doc->IsEmpty() && app) {
            app->RunCommand(resources::ID_FILE_CLOSE);
            if (!m_doc->IsEmpty())
                return 0;
        }
        return CustomWindow<CFrameWnd>::WindowProc(message, wParam, lParam);
    }
    case WM_SIZE: {
        const LRESULT r = CustomWindow<CFrameWnd>::WindowProc(message, wParam, lParam);
        OnSize();
        return r;
    }
    case WM_ERASEBKGND:
        return 1;
    case WM_APP:
        OnAsyncMessage(wParam);
        return 1;
    case WM_COMMAND:
        // The low word of wParam is the command id.
        OnCmdMsg(std::uint32_t(wParam & 0xFFFF), 0, nullptr);
        return 0;
    case WM_DROPFILES: {
        // wParam carries a pointer to the dropped paths; each is opened in turn, and a null
        // pointer or missing application opens nothing.
        const auto* paths = reinterpret_cast<const std::vector<std::string>*>(wParam);
        if (AppBase* app = GetApp(); app && paths) {
            for (const std::string& path : *paths)
                app->OpenDocumentFile(path);
        }
        return 0;
    }
    default:
        return CustomWindow<CFrameWnd>::WindowProc(message, wParam, lParam);
    }
}

} // namespace My
