#include "afx/win/detail/AfxDialogWindow.h"

#include "afx/core/AfxMessages.h"
#include "afx/core/AfxStyles.h"
#include "afx/core/AfxUnsupported.h"
#include "afx/win/AfxIcon.h"
#include "afx/win/CWnd.h"
#include "afx/win/detail/AfxControls.h"
#include "afx/win/detail/AfxIcon.h"
#include "afx/win/detail/AfxModalOwnerFilter.h"
#include "afx/win/detail/AfxPointerMoveSize.h"
#include "afx/win/detail/AfxPopupEscapeFilter.h"
#include "afx/win/detail/AfxWindow.h"
#include "afx/win/detail/CPaintDC.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QFontDatabase>
#include <QIcon>
#include <QKeySequence>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QShortcut>
#include <QWindow>

#include <cstring>
#include <utility>
#include <vector>

namespace {

// The dialog's default processing, as the handle table calls it.
class DialogProc : public AfxWindowProc
{
public:
    explicit DialogProc(AfxDialogWindow* window) : m_window(window) {}
    LRESULT DefWindowProc(HWND, UINT message, WPARAM wParam, LPARAM lParam) override
    {
        return m_window->DefaultProcessing(message, wParam, lParam);
    }

private:
    AfxDialogWindow* m_window;
};

// Win32's MulDiv: a * b / c rounded half away from zero.
int MulDiv(int a, int b, int c)
{
    long long product = static_cast<long long>(a) * b;
    long long half = c / 2;
    return static_cast<int>(product >= 0 ? (product + half) / c : (product - half) / c);
}

// The window classes a template's control may name, with the style bits
// each may carry (the type bits are checked by the control's factory).
enum class ControlKind { Button, ComboBox, Static, ListView };

struct ControlClass
{
    const char* name;
    ControlKind kind;
    DWORD styles;
    DWORD exStyles;
};

constexpr DWORD kControlStyles = WS_CHILD | WS_VISIBLE | WS_TABSTOP | WS_GROUP;
constexpr ControlClass kControlClasses[] = {
    { "BUTTON", ControlKind::Button, kControlStyles | BS_TYPEMASK, 0 },
    { "COMBOBOX", ControlKind::ComboBox, kControlStyles | WS_VSCROLL | CBS_TYPEMASK, 0 },
    { "STATIC", ControlKind::Static, kControlStyles | SS_TYPEMASK | SS_NOPREFIX, 0 },
    { "SysListView32", ControlKind::ListView, kControlStyles | LVS_REPORT | LVS_SHOWSELALWAYS, WS_EX_STATICEDGE },
};

// The item's class, its styles checked against what the class may carry.
const ControlClass& CheckedClassOf(const AfxDlgItem& item)
{
    const char* name = item.className ? item.className : "";
    const ControlClass* found = nullptr;
    for (const ControlClass& c : kControlClasses)
        if (std::strcmp(name, c.name) == 0)
            found = &c;
    AFX_VERIFY(found, "dialog: control class \"%s\" is not supported", name);
    AFX_VERIFY(!(item.style & ~found->styles), "dialog: control style not supported (0x%X)", item.style & ~found->styles);
    AFX_VERIFY(item.style & WS_CHILD, "dialog: a control without WS_CHILD (0x%X)", item.style);
    AFX_VERIFY(!(item.exStyle & ~found->exStyles), "dialog: extended control style not supported (0x%X)", item.exStyle);
    return *found;
}

// The control of a template item, a child of parent, not yet placed.
HWND CreateControl(QWidget* parent, const AfxDlgItem& item, ControlKind kind)
{
    if (kind == ControlKind::Button)
        return afx::CreatePushButton(parent, item.text, item.style, item.id);
    if (kind == ControlKind::ComboBox)
        return afx::CreateComboBox(parent, item.style, item.id);
    if (kind == ControlKind::Static)
        return afx::CreateStatic(parent, item.text, item.iconId, item.style, item.id);
    AFX_VERIFY((item.style & LVS_TYPEMASK) == LVS_REPORT,
               "dialog: only report-style list views are supported (0x%X)", item.style);
    return afx::CreateListView(parent, item.style, item.exStyle, item.id);
}

const DWORD kDialogStyles = WS_POPUP | WS_VISIBLE | WS_CAPTION | WS_SYSMENU | WS_THICKFRAME | WS_MINIMIZEBOX
                          | WS_MAXIMIZEBOX | DS_SETFONT | DS_MODALFRAME;

// The template's font. "MS Sans Serif" and other Windows faces are not on
// Linux: a face the font database lacks becomes the application's default
// (sans-serif) face at the template's point size.
QFont DialogFont(const AfxDlgTemplate& t)
{
    QFont font = QApplication::font();
    if (t.style & DS_SETFONT) {
        QString face = QString::fromUtf8(t.fontName ? t.fontName : "");
        if (QFontDatabase::families().contains(face))
            font.setFamily(face);
        font.setPointSize(t.pointSize);
    }
    return font;
}

// A system-menu item's text in the user's language: Qt translates the same
// items of its own window menus (those of QMdiSubWindow), so the installed
// toolkit translations give them; without one they stay English. A shortcut
// follows a tab, in the form the desktop shows keys.
CString SystemMenuText(const char* item, const QKeySequence& shortcut = {})
{
    QString text = QCoreApplication::translate("QMdiSubWindow", item);
    if (!shortcut.isEmpty())
        text += u'\t' + shortcut.toString(QKeySequence::NativeText);
    return CString(text.toUtf8().constData());
}

} // namespace

AfxDialogWindow::AfxDialogWindow(const AfxDlgTemplate& dlgTemplate, QWidget* owner)
    : QDialog(owner), m_template(dlgTemplate)
{
    const DWORD style = dlgTemplate.style;
    AFX_VERIFY(!(style & ~kDialogStyles), "dialog: window style not supported (0x%X)", style & ~kDialogStyles);
    AFX_VERIFY(!(dlgTemplate.exStyle & ~static_cast<DWORD>(WS_EX_APPWINDOW)),
               "dialog: extended window style not supported (0x%X)", dlgTemplate.exStyle);
    AFX_VERIFY(style & WS_POPUP, "dialog: only WS_POPUP dialogs are supported (0x%X)", style);

    // An owned dialog is a dialog window over its owner; WS_EX_APPWINDOW or
    // no owner make it a window of its own (with a taskbar entry).
    Qt::WindowFlags flags = (owner && !(dlgTemplate.exStyle & WS_EX_APPWINDOW)) ? Qt::Dialog : Qt::Window;
    flags |= Qt::CustomizeWindowHint;
    if ((style & WS_CAPTION) == WS_CAPTION)
        flags |= Qt::WindowTitleHint;
    if (style & WS_SYSMENU)
        flags |= Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;
    if (style & WS_MINIMIZEBOX)
        flags |= Qt::WindowMinimizeButtonHint;
    if (style & WS_MAXIMIZEBOX)
        flags |= Qt::WindowMaximizeButtonHint;
    if (!(style & WS_THICKFRAME))
        flags |= Qt::MSWindowsFixedSizeDialogHint;
    setWindowFlags(flags);
    setWindowTitle(QString::fromUtf8(dlgTemplate.caption ? dlgTemplate.caption : ""));

    QFont font = DialogFont(dlgTemplate);
    setFont(font);
    QFontMetrics metrics(font);
    // Win32's base units: the average width of the 52 letters, rounded, and
    // the font's height.
    m_baseX = (metrics.horizontalAdvance(QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz")) + 26) / 52;
    m_baseY = metrics.height();

    // The template's size is the client area's.
    QRect client = DialogUnitsToPixels(0, 0, dlgTemplate.cx, dlgTemplate.cy);
    resize(client.size());
    if (!(style & WS_THICKFRAME))
        setFixedSize(client.size());

    m_hWnd = afx::RegisterWindow(this, std::make_unique<DialogProc>(this));
    // Esc that closes a popup of the window is not the window's Esc; a
    // minimised modal box does not leave its owner dead.
    AfxPopupEscapeFilter::Install();
    AfxModalOwnerFilter::Install();

    if (style & WS_SYSMENU) {
        // The items Win32 gives a window of this style; a dialog without
        // minimise and maximise boxes keeps only Move and Close.
        bool minMax = (style & (WS_MINIMIZEBOX | WS_MAXIMIZEBOX)) != 0;
        m_sysMenu.CreatePopupMenu();
        if (minMax)
            m_sysMenu.AppendMenu(MF_STRING, SC_RESTORE, SystemMenuText("&Restore"));
        m_sysMenu.AppendMenu(MF_STRING, SC_MOVE, SystemMenuText("&Move"));
        if (style & WS_THICKFRAME)
            m_sysMenu.AppendMenu(MF_STRING, SC_SIZE, SystemMenuText("&Size"));
        if (minMax) {
            m_sysMenu.AppendMenu(MF_STRING, SC_MINIMIZE, SystemMenuText("Mi&nimize"));
            m_sysMenu.AppendMenu(MF_STRING, SC_MAXIMIZE, SystemMenuText("Ma&ximize"));
        }
        m_sysMenu.AppendMenu(MF_SEPARATOR);
        m_sysMenu.AppendMenu(MF_STRING, SC_CLOSE, SystemMenuText("&Close", QKeySequence(Qt::ALT | Qt::Key_F4)));

        auto* shortcut = new QShortcut(QKeySequence(Qt::ALT | Qt::Key_Space), this);
        connect(shortcut, &QShortcut::activated, this, [this] { ShowSystemMenu(mapToGlobal(QPoint(0, 0))); });
    }
}

AfxDialogWindow::~AfxDialogWindow()
{
    // The handle dies before the controls do, so nothing reaches a window
    // that is half gone.
    afx::UnregisterWindow(m_hWnd);
}

QRect AfxDialogWindow::DialogUnitsToPixels(int x, int y, int cx, int cy) const
{
    return QRect(MulDiv(x, m_baseX, 4), MulDiv(y, m_baseY, 8), MulDiv(cx, m_baseX, 4), MulDiv(cy, m_baseY, 8));
}

void AfxDialogWindow::CreateControls()
{
    QWidget* previousTabStop = nullptr;
    std::vector<std::pair<QLabel*, const AfxDlgItem*>> texts;     // text statics
    std::vector<std::pair<QWidget*, const AfxDlgItem*>> combos;
    QRect needed;   // the room the shown controls need
    for (int i = 0; i < m_template.itemCount; ++i) {
        const AfxDlgItem& item = m_template.items[i];
        const ControlKind kind = CheckedClassOf(item).kind;
        HWND hCtrl = CreateControl(this, item, kind);
        if (kind == ControlKind::Button && (item.style & BS_TYPEMASK) == BS_DEFPUSHBUTTON)
            m_nDefaultId = item.id;
        QWidget* widget = afx::WidgetFromHandle(hCtrl);
        PlaceControl(item, widget);
        JoinTabOrder(hCtrl, widget, item.style, previousTabStop);
        if (kind == ControlKind::ComboBox)
            combos.emplace_back(widget, &item);
        else if (kind == ControlKind::Static && (item.style & SS_TYPEMASK) != SS_ICON)
            texts.emplace_back(qobject_cast<QLabel*>(widget), &item);
        // A list view is what a program stretches with its window: it needs
        // only its header and a few rows. Every other control needs its
        // whole rectangle.
        if (item.style & WS_VISIBLE)
            needed |= kind == ControlKind::ListView ? QRect(widget->pos(), widget->minimumSizeHint()) : widget->geometry();
    }
    PairLabels(texts, combos);
    // A resizable dialog cannot be made smaller than that room, with the
    // margins left of and above the controls kept right of and below them.
    if (m_template.style & WS_THICKFRAME)
        setMinimumSize(needed.x() + needed.right() + 1, needed.y() + needed.bottom() + 1);
}

void AfxDialogWindow::PlaceControl(const AfxDlgItem& item, QWidget* widget)
{
    QRect rect = DialogUnitsToPixels(item.x, item.y, item.cx, item.cy);
    if (auto* combo = qobject_cast<QComboBox*>(widget)) {
        // The template's height is that of the open drop-down list; the
        // closed box is as high as its font makes it.
        int closed = combo->sizeHint().height();
        rect.setHeight(closed);
        int itemHeight = std::max(1, combo->fontMetrics().height());
        combo->setMaxVisibleItems(std::max(1, (MulDiv(item.cy, m_baseY, 8) - closed) / itemHeight));
    } else if (auto* label = qobject_cast<QLabel*>(widget); label && (item.style & SS_TYPEMASK) == SS_ICON) {
        // An icon control takes the size of its icon.
        rect.setSize(QSize(GetSystemMetrics(SM_CXICON), GetSystemMetrics(SM_CYICON)));
    } else if (label && rect.height() < 2 * label->fontMetrics().height()) {
        // A one-line text sized for a Windows face may be a little wider
        // in ours (DejaVu Sans sets lower case wider against its capitals
        // than MS Sans Serif does): it grows to the right rather than lose
        // its last word to a wrap that the line's height cuts off.
        int needed = label->fontMetrics().horizontalAdvance(label->text());
        if (needed > rect.width()) {
            label->setWordWrap(false);
            rect.setWidth(needed);
        }
    }
    widget->setGeometry(rect);
    widget->setVisible((item.style & WS_VISIBLE) != 0);
}

void AfxDialogWindow::JoinTabOrder(HWND hCtrl, QWidget* widget, DWORD style, QWidget*& previousTabStop)
{
    if (style & WS_TABSTOP) {
        widget->setFocusPolicy(Qt::StrongFocus);
        if (previousTabStop)
            QWidget::setTabOrder(previousTabStop, widget);
        else
            m_hFirstTabStop = hCtrl;
        previousTabStop = widget;
    } else if (widget->focusPolicy() != Qt::NoFocus) {
        widget->setFocusPolicy(Qt::ClickFocus);
    }
}

void AfxDialogWindow::PairLabels(const std::vector<std::pair<QLabel*, const AfxDlgItem*>>& texts,
                                 const std::vector<std::pair<QWidget*, const AfxDlgItem*>>& combos)
{
    for (const auto& [label, text] : texts) {
        const QRect area = DialogUnitsToPixels(text->x, text->y, text->cx, text->cy);
        const int middle = area.y() + area.height() / 2;
        QWidget* labelled = nullptr;
        int nearest = 5;   // dialog units: at most 4 apart
        for (const auto& [control, item] : combos) {
            const int gap = item->x - (text->x + text->cx);
            const QRect box = control->geometry();
            if (gap >= 0 && gap < nearest && middle >= box.top() && middle <= box.bottom()) {
                labelled = control;
                nearest = gap;
            }
        }
        if (!labelled)
            continue;
        // A buddy makes QLabel read "&" as a mnemonic, which the layer's
        // statics do not show.
        AFX_VERIFY(!label->text().contains(u'&'), "dialog: a static text with \"&\" that labels a control");
        label->setBuddy(labelled);
    }
}

void AfxDialogWindow::NotifySize()
{
    UINT type = SIZE_RESTORED;
    QSize size = this->size();
    if (isMinimized()) {
        type = SIZE_MINIMIZED;
        size = QSize(0, 0);
    } else if (isMaximized()) {
        type = SIZE_MAXIMIZED;
    }
    if (m_bSizeSent && type == m_nLastSizeType && size == m_lastSize)
        return;
    m_bSizeSent = true;
    m_nLastSizeType = type;
    m_lastSize = size;
    ::SendMessage(m_hWnd, WM_SIZE, type, MAKELPARAM(size.width(), size.height()));
}

void AfxDialogWindow::resizeEvent(QResizeEvent* event)
{
    QDialog::resizeEvent(event);
    NotifySize();
}

void AfxDialogWindow::changeEvent(QEvent* event)
{
    QDialog::changeEvent(event);
    if (event->type() == QEvent::WindowStateChange)
        NotifySize();
}

void AfxDialogWindow::paintEvent(QPaintEvent*)
{
    ::SendMessage(m_hWnd, WM_PAINT, 0, 0);
}

void AfxDialogWindow::keyPressEvent(QKeyEvent* event)
{
    Qt::KeyboardModifiers modifiers = event->modifiers() & ~Qt::KeypadModifier;
    if (modifiers == Qt::NoModifier) {
        switch (event->key()) {
        case Qt::Key_Return:
        case Qt::Key_Enter:
            SendCommand(m_nDefaultId);
            return;
        case Qt::Key_Escape:
            SendCommand(IDCANCEL);
            return;
        case Qt::Key_F1:
            SendCommand(ID_HELP);
            return;
        default:
            break;
        }
    }
    // Not QDialog's: that one would close the window on Esc by itself.
    QWidget::keyPressEvent(event);
}

void AfxDialogWindow::closeEvent(QCloseEvent* event)
{
    // The window stays until the program ends the dialog.
    event->ignore();
    ::SendMessage(m_hWnd, WM_SYSCOMMAND, SC_CLOSE, 0);
}

void AfxDialogWindow::contextMenuEvent(QContextMenuEvent* event)
{
    // Only the background: controls that pass the click on do not count,
    // while statics let clicks through as Win32's do.
    if (event->reason() == QContextMenuEvent::Mouse && !childAt(event->pos()) && SystemMenu()) {
        event->accept();
        ShowSystemMenu(event->globalPos());
        return;
    }
    event->ignore();
}

void AfxDialogWindow::SendCommand(int nID)
{
    HWND hCtrl = nullptr;
    for (QWidget* child : findChildren<QWidget*>()) {
        HWND h = afx::HandleFromWidget(child);
        if (h && afx::ControlIdFromHandle(h) == nID) {
            hCtrl = h;
            break;
        }
    }
    ::SendMessage(m_hWnd, WM_COMMAND, MAKEWPARAM(nID, BN_CLICKED), reinterpret_cast<LPARAM>(hCtrl));
}

bool AfxDialogWindow::SysCommandEnabled(UINT nID) const
{
    const DWORD style = m_template.style;
    bool minimized = isMinimized(), maximized = isMaximized();
    switch (nID) {
    case SC_RESTORE:
        return minimized || maximized;
    case SC_MOVE:
        return !maximized;
    case SC_SIZE:
        return (style & WS_THICKFRAME) && !minimized && !maximized;
    case SC_MINIMIZE:
        return (style & WS_MINIMIZEBOX) && !minimized;
    case SC_MAXIMIZE:
        return (style & WS_MAXIMIZEBOX) && !maximized;
    default:
        return true;
    }
}

void AfxDialogWindow::ShowSystemMenu(const QPoint& globalPos)
{
    CMenu* menu = SystemMenu();
    if (!menu)
        return;
    QMenu popup(this);
    for (int i = 0; i < menu->GetMenuItemCount(); ++i) {
        UINT id = menu->GetMenuItemID(i);
        if (id == 0) {
            popup.addSeparator();
            continue;
        }
        CString text;
        menu->GetMenuString(static_cast<UINT>(i), text, MF_BYPOSITION);
        QAction* action = popup.addAction(QString::fromUtf8(static_cast<LPCTSTR>(text)));
        action->setData(id);
        action->setEnabled(SysCommandEnabled(id));
    }
    QAction* chosen = popup.exec(globalPos);
    if (chosen)
        ::SendMessage(m_hWnd, WM_SYSCOMMAND, chosen->data().toUInt(), 0);
}

LRESULT AfxDialogWindow::DefaultProcessing(UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_SIZE:
    case WM_PAINT:
    case WM_COMMAND:          // a command nobody handles does nothing
    case WM_QUERYDRAGICON:    // no class icon: the system's own drag image
        return 0;
    case WM_INITDIALOG:
        return TRUE;
    case WM_CLOSE:
        SendCommand(IDCANCEL);
        return 0;
    case WM_ICONERASEBKGND:
        afx::PainterFromDC(reinterpret_cast<HDC>(wParam)).fillRect(rect(), palette().window());
        return TRUE;
    case WM_SETICON: {
        HICON hIcon = reinterpret_cast<HICON>(lParam);
        HICON& slot = wParam == ICON_BIG ? m_hBigIcon : m_hSmallIcon;
        HICON previous = slot;
        slot = hIcon;
        HICON shown = m_hBigIcon ? m_hBigIcon : m_hSmallIcon;
        setWindowIcon(shown ? afx::IconFromHandle(shown) : QIcon());
        return reinterpret_cast<LRESULT>(previous);
    }
    case WM_SYSCOMMAND:
        switch (wParam & 0xFFF0) {
        case SC_CLOSE:
            ::SendMessage(m_hWnd, WM_CLOSE, 0, 0);
            break;
        case SC_MINIMIZE:
            showMinimized();
            break;
        case SC_MAXIMIZE:
            showMaximized();
            break;
        case SC_RESTORE:
            showNormal();
            break;
        case SC_MOVE:
        case SC_SIZE: {
            QWindow* window = windowHandle();
            const bool move = (wParam & 0xFFF0) == SC_MOVE;
            if (!window || (!move && !(m_template.style & WS_THICKFRAME)))
                break;
            // A Wayland compositor moves and sizes only from a press of the
            // pointer's button on the window.
            if (QGuiApplication::platformName().startsWith(QStringLiteral("wayland")))
                AfxPointerMoveSize::Arm(window, move ? AfxPointerMoveSize::Kind::Move : AfxPointerMoveSize::Kind::Size);
            else if (move)
                window->startSystemMove();
            else
                window->startSystemResize(Qt::RightEdge | Qt::BottomEdge);
            break;
        }
        default:
            break;            // commands of the program's own: nothing here
        }
        return 0;
    default:
        AfxUnsupported("dialog: message without default processing (0x%X)", message);
    }
}
