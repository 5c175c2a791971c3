/*
 * Bridges native windows of the MFC class T into the widget tree. Window<T> reads its bounds,
 * size, visibility and font from the native window, turns window messages into the tree's Event
 * objects, and routes them through OnEvent to a capture child, a focus child or the Container.
 * Child windows are created, placed and destroyed in step with their host through
 * WindowCreateEvent, WindowBoundsEvent and WindowDestroyEvent sent down the tree. Shown state
 * combines the window's own request (m_shownAsked) with its containers' state (m_containersShown).
 * CustomWindow adds double-buffered painting through a memory DC whose bitmap only grows.
 */
#include "widgets/core/Window.h"

#include "widgets/core/Event.h"

namespace My {

template <class T> Window<T>::Window() = default;

template <class T> Window<T>::~Window()
{
    // The tool tip was created with this window as its parent, so it is destroyed before this
    // window.
    m_toolTip.DestroyWindow();
    // The window goes while the tree parts are still whole, so that the
    // destruction messages reach this class's handling.
    if (this->GetSafeHwnd())
        this->DestroyWindow();
}

// A window is its own coordinate space, so its children's points need no offset.
template <class T> CPoint Window<T>::GetOrigin() const
{
    return CPoint();
}

template <class T> CRect Window<T>::GetWndRect() const
{
    CRect r;
    if (this->GetSafeHwnd())
        this->GetClientRect(&r);
    return r;
}

template <class T> CWnd* Window<T>::GetWnd() const
{
    // Returns itself only while a native window exists; otherwise callers such as GetBounds and
    // CreateChildWindow see no host.
    return this->GetSafeHwnd() ? const_cast<Window*>(this) : nullptr;
}

template <class T> CToolTipCtrl* Window<T>::GetToolTipCtrl() const
{
    return m_toolTip.IsCreated() ? const_cast<WindowTipCtrl*>(&m_toolTip) : nullptr;
}

template <class T> void Window<T>::Paint(CDC& dc, const CRect& clip)
{
    Container::Paint(dc, clip);
}

// Converts the screen rectangle into the host's client coordinates, then removes the container's
// origin to land in the container's own coordinates; without a native window the result is empty.
template <class T> CRect Window<T>::GetBounds() const
{
    if (!this->GetSafeHwnd())
        return CRect();
    CRect r;
    this->GetWindowRect(&r);
    if (Container* p = GetContainer()) {
        if (CWnd* host = p->GetWnd())
            host->ScreenToClient(&r);
        r.OffsetRect(-p->GetOrigin().x, -p->GetOrigin().y);
    }
    return r;
}

template <class T> CSize Window<T>::GetSize() const
{
    CRect r;
    if (this->GetSafeHwnd())
        this->GetClientRect(&r);
    return r.Size();
}

template <class T> bool Window<T>::IsVisible() const
{
    return this->GetSafeHwnd() && this->IsWindowVisible();
}

// The native window's font wins; before creation or when it has none, the Control's font applies.
template <class T> CFont* Window<T>::GetFont() const
{
    if (this->GetSafeHwnd())
        if (CFont* f = T::GetFont())
            return f;
    return Control::GetFont();
}

template <class T> void Window<T>::SetCapture()
{
    SetCaptureChild(Self());
}

template <class T> void Window<T>::ReleaseCapture()
{
    SetCaptureChild(nullptr);
}

template <class T> bool Window<T>::HasCapture() const
{
    // True only when the system capture is on this window and no child holds the capture in its
    // name.
    return T::GetCapture() == static_cast<const CWnd*>(this) && m_captureChild == Self();
}

// A window that refuses focus passes the request up to its container.
template <class T> void Window<T>::SetFocus()
{
    if (AcceptsFocus())
        SetFocusChild(Self());
    else if (Container* p = GetContainer())
        p->SetFocus();
}

template <class T> bool Window<T>::HasFocus() const
{
    return T::GetFocus() == static_cast<const CWnd*>(this) && m_focusChild == Self();
}

template <class T> void Window<T>::OnKeyDown(UINT, UINT, UINT)
{
    // Key, right-button and double-click handlers only run the native default handling.
    this->Default();
}
template <class T> void Window<T>::OnKeyUp(UINT, UINT, UINT)
{
    this->Default();
}
template <class T> void Window<T>::OnLeftDoubleClick(UINT, const CPoint&)
{
    this->Default();
}
template <class T> void Window<T>::OnRightDoubleClick(UINT, const CPoint&)
{
    this->Default();
}
template <class T> void Window<T>::OnRightDown(UINT, const CPoint&)
{
    this->Default();
}
template <class T> void Window<T>::OnRightUp(UINT, const CPoint&)
{
    this->Default();
}

template <class T> void Window<T>::OnLeftDown(UINT flags, const CPoint& point)
{
    // The tree handling runs before the native default, for each left-button and move handler.
    Control::OnLeftDown(flags, point);
    this->Default();
}

template <class T> void Window<T>::OnLeftUp(UINT flags, const CPoint& point)
{
    Control::OnLeftUp(flags, point);
    this->Default();
}

template <class T> void Window<T>::OnMouseMove(UINT flags, const CPoint& point)
{
    Control::OnMouseMove(flags, point);
    this->Default();
}

template <class T> bool Window<T>::OnCursor(UINT, const CPoint&)
{
    return this->Default() != 0;
}

// Sends the font with redraw only once the native window exists; OnWindowCreate covers the earlier
// case.
template <class T> void Window<T>::OnFontChange()
{
    if (!this->GetSafeHwnd())
        return;
    if (CFont* f = GetFont())
        this->SendMessage(WM_SETFONT, reinterpret_cast<WPARAM>(f), TRUE);
}

// The native capture is taken for the whole window because mouse messages arrive here and OnEvent
// forwards them. Clearing m_captureChild before ::ReleaseCapture means WM_CAPTURECHANGED finds no
// child and sends no extra LeftUpEvent. Release happens only when this window holds the capture.
template <class T> void Window<T>::SetCaptureChild(Control* c)
{
    if (c == m_captureChild)
        return;
    m_captureChild = c;
    if (c)
        T::SetCapture();
    else if (T::GetCapture() == static_cast<CWnd*>(this))
        ::ReleaseCapture();
}

template <class T> void Window<T>::SetFocusChild(Control* c)
{
    if (c == m_focusChild)
        return;
    // The old child is told before the field changes, and native focus is taken only when missing.
    if (Control* old = m_focusChild) {
        UnfocusEvent e;
        old->OnEvent(e);
    }
    m_focusChild = c;
    if (c) {
        if (T::GetFocus() != static_cast<CWnd*>(this))
            T::SetFocus();
        // The old focus child's handler may have moved the focus again.
        if (m_focusChild == c) {
            FocusEvent e;
            c->OnEvent(e);
        }
    }
}

// Native-window tree events are handled here. Mouse events go to the capture child with the point
// shifted into its coordinates, and key events go to the focus child. Anything else, including
// mouse events with no capture child, goes to the Container.
template <class T> void Window<T>::OnEvent(Event& event)
{
    Control* self = Self();
    if (dynamic_cast<WindowCreateEvent*>(&event)) {
        OnWindowCreate();
    } else if (dynamic_cast<WindowDestroyEvent*>(&event)) {
        OnWindowDestroy();
    } else if (auto* e = dynamic_cast<WindowBoundsEvent*>(&event)) {
        // before_paint moves the native window now; otherwise m_positioned is cleared so the next
        // placement moves it again, and the tree is told of the change.
        if (e->before_paint) {
            PlaceWindow();
        } else {
            m_positioned = false;
            Control::BoundsChanged();
        }
    } else if (auto* e = dynamic_cast<WindowVisibleEvent*>(&event)) {
        // Only the containers' side changes here; the window's own request stays in m_shownAsked.
        m_containersShown = e->visible;
        ApplyShown();
    } else if (auto* e = dynamic_cast<MouseEvent*>(&event); e && m_captureChild && m_captureChild != self) {
        // Cursor queries included: the capture child alone answers them.
        e->point -= m_captureChild->GetOrigin();
        m_captureChild->OnEvent(event);
    } else if (dynamic_cast<KeyEvent*>(&event) && m_focusChild && m_focusChild != self) {
        m_focusChild->OnEvent(event);
    } else {
        Container::OnEvent(event);
    }
}

// The rectangle is shifted by the container's origin into the host window's client coordinates,
// and the host becomes the parent; without a container there is no parent.
template <class T> void Window<T>::CreateChildWindow()
{
    CRect r = GetBounds();
    CWnd* parent = nullptr;
    if (Container* p = GetContainer()) {
        r.OffsetRect(p->GetOrigin());
        parent = p->GetWnd();
    }
    T::Create(m_className, std::string(), m_style, r, parent, 0);
}

template <class T> void Window<T>::OnWindowCreate()
{
    CreateChildWindow();
    // Creation can fail; then no font or placement follows.
    if (!this->GetSafeHwnd())
        return;
    if (CFont* f = GetFont())
        this->SendMessage(WM_SETFONT, reinterpret_cast<WPARAM>(f), TRUE);
    PlaceWindow();
}

template <class T> void Window<T>::OnWindowDestroy()
{
    this->DestroyWindow();
}

template <class T> void Window<T>::SetWindowShown(bool visible)
{
    // Example: while the bar has hidden its windows, SetWindowShown(true) only records the
    // request; the window appears when the bar shows again, as the PanelBar test checks.
    m_shownAsked = visible;
    ApplyShown();
}

template <class T> void Window<T>::ApplyShown()
{
    // The window shows only when both its own code and its containers want it.
    const bool visible = m_shownAsked && m_containersShown;
    // The style too, so that a window made again later starts as it is now.
    if (visible)
        m_style |= WS_VISIBLE;
    else
        m_style &= ~WS_VISIBLE;
    if (this->GetSafeHwnd())
        this->ShowWindow(visible ? SW_SHOW : SW_HIDE);
}

template <class T> void Window<T>::PlaceWindow()
{
    // m_positioned makes repeated calls return at once until a bounds change clears it.
    if (m_positioned || !this->GetSafeHwnd())
        return;
    CRect r = GetBounds();
    if (Container* p = GetContainer())
        r.OffsetRect(p->GetOrigin());
    this->SetWindowPos(nullptr, r.left, r.top, r.Width(), r.Height(), SWP_NOZORDER | SWP_NOACTIVATE);
    this->UpdateWindow();
    m_positioned = true;
}

template <class T> LRESULT Window<T>::WindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    const CPoint point(GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam));
    const UINT flags = UINT(wParam);
    switch (message) {
    case WM_CREATE: {
        // -1 from the base aborts creation; children are created only after this window exists, as
        // they need it as parent.
        if (T::WindowProc(message, wParam, lParam) == -1)
            return -1;
        m_toolTip.Create(this, TTS_ALWAYSTIP | TTS_NOPREFIX);
        WindowCreateEvent e;
        SendToChildren(e);
        return 0;
    }
    case WM_DESTROY: {
        // Children go first, while this window is still their parent.
        WindowDestroyEvent e;
        SendToChildren(e);
        m_toolTip.DestroyWindow();
        // The window no longer holds what it held for its tree.
        m_captureChild = nullptr;
        m_focusChild = nullptr;
        m_tracking = false;
        return T::WindowProc(message, wParam, lParam);
    }
    case WM_SIZE:
        // The default handling runs before the tree re-lays for the new size.
        this->Default();
        Container::BoundsChanged();
        return 0;
    case WM_SETFOCUS:
        // Gaining native focus with no focus child makes this window its own focus child.
        if (!m_focusChild)
            SetFocusChild(Self());
        return T::WindowProc(message, wParam, lParam);
    case WM_KILLFOCUS:
        this->Default();
        SetFocusChild(nullptr);
        return 0;
    case WM_KEYDOWN: {
        KeyDownEvent e(UINT(wParam), LOWORD(lParam), HIWORD(lParam));
        OnEvent(e);
        return 0;
    }
    case WM_KEYUP: {
        KeyUpEvent e(UINT(wParam), LOWORD(lParam), HIWORD(lParam));
        OnEvent(e);
        return 0;
    }
    case WM_LBUTTONDOWN: {
        // Each mouse message records its point so WM_CAPTURECHANGED can end a capture where the
        // pointer was last seen.
        m_lastPoint = point;
        LeftDownEvent e(flags, point);
        OnEvent(e);
        return 0;
    }
    case WM_LBUTTONUP: {
        m_lastPoint = point;
        LeftUpEvent e(flags, point);
        OnEvent(e);
        return 0;
    }
    case WM_LBUTTONDBLCLK: {
        m_lastPoint = point;
        LeftDoubleClickEvent e(flags, point);
        OnEvent(e);
        return 0;
    }
    case WM_RBUTTONDOWN: {
        m_lastPoint = point;
        RightDownEvent e(flags, point);
        OnEvent(e);
        return 0;
    }
    case WM_RBUTTONUP: {
        m_lastPoint = point;
        RightUpEvent e(flags, point);
        OnEvent(e);
        return 0;
    }
    case WM_RBUTTONDBLCLK: {
        m_lastPoint = point;
        RightDoubleClickEvent e(flags, point);
        OnEvent(e);
        return 0;
    }
    case WM_MOUSEMOVE: {
        m_lastPoint = point;
        // The first move sends MouseEnterEvent and asks for WM_MOUSELEAVE; a handler may destroy
        // the window, so its handle is checked before tracking.
        if (!m_tracking) {
            m_tracking = true;
            MouseEnterEvent enter(flags, point);
            OnEvent(enter);
            if (!this->GetSafeHwnd())
                return 0;
            TrackMouseEvent(this, TME_LEAVE);
        }
        MouseMoveEvent e(flags, point);
        OnEvent(e);
        return 0;
    }
    case WM_MOUSELEAVE: {
        MouseLeaveEvent e;
        OnEvent(e);
        m_tracking = false;
        return 1;
    }
    case WM_SETCURSOR: {
        // WM_SETCURSOR carries no point, so the cursor position is read and made client-relative;
        // unhandled queries fall to default processing.
        POINT p;
        GetCursorPos(&p);
        T::ScreenToClient(&p);
        CursorEvent e { CPoint(p) };
        OnEvent(e);
        if (!e.handled)
            return this->Default();
        return TRUE;
    }
    case WM_CAPTURECHANGED: {
        // The window system took the capture: the capture child is released
        // as if the button had come up where the pointer was last seen.
        if (Control* c = m_captureChild) {
            m_captureChild = nullptr;
            if (c != Self()) {
                LeftUpEvent e(0, m_lastPoint - c->GetOrigin());
                c->OnEvent(e);
            } else {
                Control::OnLeftUp(0, m_lastPoint);
            }
        }
        return 0;
    }
    case WM_HSCROLL:
    case WM_VSCROLL:
        // A scroll message naming a control is sent back to that control while it still exists,
        // with lParam zero.
        if (lParam) {
            auto* bar = reinterpret_cast<CWnd*>(lParam);
            if (CWnd::IsAlive(bar))
                return bar->SendMessage(message, wParam, 0);
        }
        return T::WindowProc(message, wParam, lParam);
    case WM_IDLEUPDATECMDUI:
    case WM_INITIALUPDATE: {
        UpdateUIEvent e;
        OnEvent(e);
        return 0;
    }
    default:
        return T::WindowProc(message, wParam, lParam);
    }
}

// Destroying first lets WM_DESTROY reach this class's handling; FreeBuffer then does nothing if
// that handling already freed the buffer.
template <class T> CustomWindow<T>::~CustomWindow()
{
    if (this->GetSafeHwnd())
        this->DestroyWindow();
    FreeBuffer();
}

template <class T> void CustomWindow<T>::FreeBuffer()
{
    if (!m_hasBuffer)
        return;
    // The DC's original bitmap is selected back before ours is deleted, as GDI cannot delete a
    // selected bitmap.
    m_memDC.SelectObject(m_oldBitmap);
    m_bitmap.DeleteObject();
    m_memDC.DeleteDC();
    m_hasBuffer = false;
}

template <class T> void CustomWindow<T>::ResizeBuffer(int width, int height)
{
    // Grows only: each side is the larger of current and requested. Example: buffer 300 x 200,
    // request 250 x 400 gives 300 x 400; a smaller request returns early. Old contents are not
    // carried over.
    const int w = std::max(m_bufferWidth, width);
    const int h = std::max(m_bufferHeight, height);
    if ((w == m_bufferWidth && h == m_bufferHeight) || !m_hasBuffer)
        return;
    CClientDC client(this);
    m_bufferWidth = w;
    m_bufferHeight = h;
    m_memDC.SelectObject(m_oldBitmap);
    m_bitmap.DeleteObject();
    m_bitmap.CreateCompatibleBitmap(&client, w, h);
    m_memDC.SelectObject(&m_bitmap);
}

template <class T> LRESULT CustomWindow<T>::WindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_CREATE: {
        if (Window<T>::WindowProc(message, wParam, lParam) == -1)
            return -1;
        FreeBuffer();
        // A 1 x 1 starting bitmap gives ResizeBuffer, which does nothing without a buffer,
        // something to grow.
        m_bufferWidth = 1;
        m_bufferHeight = 1;
        CClientDC client(this);
        m_bitmap.CreateCompatibleBitmap(&client, 1, 1);
        m_memDC.CreateCompatibleDC(&client);
        m_oldBitmap = m_memDC.SelectObject(&m_bitmap);
        m_hasBuffer = true;
        // A window created at its final size paints before any WM_SIZE.
        CRect r;
        this->GetClientRect(&r);
        ResizeBuffer(r.Width(), r.Height());
        return 0;
    }
    case WM_SIZE:
        this->Default();
        ResizeBuffer(LOWORD(lParam), HIWORD(lParam));
        Container::BoundsChanged();
        return 0;
    case WM_PAINT: {
        CRect update;
        // Read before CPaintDC, whose BeginPaint validates the update region.
        this->GetUpdateRect(&update, FALSE);
        CPaintDC dc(this);
        if (!m_hasBuffer || update.IsRectEmpty())
            return 0;
        CRgn area;
        area.CreateRectRgnIndirect(&update);
        // Paints into the memory DC clipped to the update rectangle, adds the XOR overlay, then
        // copies only that rectangle to the screen.
        m_memDC.SelectClipRgn(&area);
        this->Paint(m_memDC, update);
        this->DrawXorOverlay(m_memDC, update);
        m_memDC.SelectClipRgn(nullptr);
        dc.BitBlt(update.left, update.top, update.Width(), update.Height(), &m_memDC, update.left, update.top,
            SRCCOPY);
        return 0;
    }
    case WM_ACTIVATE: {
        this->Default();
        ActivateEvent e(LOWORD(wParam) != WA_INACTIVE);
        this->OnEvent(e);
        return 0;
    }
    case WM_DESTROY: {
        // The base handling destroys the children; the buffer is freed afterwards.
        const LRESULT r = Window<T>::WindowProc(message, wParam, lParam);
        FreeBuffer();
        return r;
    }
    default:
        return Window<T>::WindowProc(message, wParam, lParam);
    }
}

// The template bodies are defined in this file, so these instantiations supply the T types used
// elsewhere.
template class Window<CWnd>;
template class Window<CEdit>;
template class Window<CScrollBar>;
template class Window<CFrameWnd>;
template class CustomWindow<CWnd>;
template class CustomWindow<CFrameWnd>;

} // namespace My
