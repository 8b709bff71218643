// AfxDialogWindow: the Qt window of a dialog built from its template (window
// layer only). It sizes itself and its controls in dialog units converted by
// the dialog font's base units, honours the template's styles, and turns Qt's
// events into the window messages a Win32 dialog gets:
//   resize / minimise / maximise  -> WM_SIZE (SIZE_RESTORED, _MINIMIZED with
//                                    0 x 0, _MAXIMIZED; only on a change)
//   paint                         -> WM_PAINT
//   Enter / Esc                   -> WM_COMMAND (default button id or IDCANCEL,
//                                    BN_CLICKED); a focused push button takes
//                                    Enter itself; an Esc that closes a popup
//                                    (AfxPopupEscapeFilter) is not the window's
//   close box                     -> WM_SYSCOMMAND SC_CLOSE
//   Alt+Space, right-click on the background -> the system menu, whose
//                                    choice is sent as WM_SYSCOMMAND; its
//                                    standard items speak the user's
//                                    language through Qt's translations
// Labels, for a screen reader: a text static labels the combo box it stands
// just left of, on the same line: its rectangle in the template ends at most
// 4 dialog units (one average character) before the combo box's left edge,
// and its middle lies within the closed box's height. The nearest such combo
// box wins. The pair is Qt's buddy, which gives the combo box its
// labelled-by relation over AT-SPI (on Linux Qt names a combo box by its
// value, so the relation is what tells what it is for). (Win32 takes the
// static that precedes a control in the template; the program's templates
// list their statics after the controls, so the layer goes by place. Qt's
// item views report no labelled-by relation, so list views are not paired.)
// Its smallest size: a resizable dialog (WS_THICKFRAME) cannot be made
// smaller than its controls need where the template puts them (at the
// dialog's font): every shown control keeps its whole rectangle, but a list
// view, which a program stretches with its window, needs only its header and
// three rows; the margins left of and above the controls stay right of and
// below them too. (Win32 leaves this to WM_GETMINMAXINFO.)
// Its default processing (DefaultProcessing) is that of a Win32 dialog for
// the messages the program meets: SC_CLOSE -> WM_CLOSE -> IDCANCEL, the other
// SC_ commands as far as Qt can carry them out, WM_ICONERASEBKGND, WM_SETICON.
// A message it does not know aborts.
#pragma once

#include "afx/core/AfxResource.h"
#include "afx/win/CMenu.h"

#include <QDialog>

#include <utility>
#include <vector>

class QLabel;

class AfxDialogWindow : public QDialog
{
public:
    // Builds and registers the window of the template, sized but without
    // controls. owner (may be null) is the window it is shown over.
    AfxDialogWindow(const AfxDlgTemplate& dlgTemplate, QWidget* owner);
    ~AfxDialogWindow() override;

    HWND Handle() const { return m_hWnd; }

    // The template's controls, in template order (= tab order), and the
    // smallest size of a resizable dialog.
    void CreateControls();
    // The first control with WS_TABSTOP, or null.
    HWND FirstTabStop() const { return m_hFirstTabStop; }

    // Sends WM_SIZE when the size or the kind of size differs from the last
    // one sent (Win32 sends it at creation and on each change, never for a
    // mere showing of the window).
    void NotifySize();

    // The system menu, or null for a window without WS_SYSMENU.
    CMenu* SystemMenu() { return m_sysMenu.m_hMenu ? &m_sysMenu : nullptr; }
    void ShowSystemMenu(const QPoint& globalPos);

    LRESULT DefaultProcessing(UINT message, WPARAM wParam, LPARAM lParam);

    // The dialog font's base units, in pixels.
    int BaseUnitX() const { return m_baseX; }
    int BaseUnitY() const { return m_baseY; }
    QRect DialogUnitsToPixels(int x, int y, int cx, int cy) const;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    // The steps of CreateControls for one control: its rectangle from the
    // template (fitted to what Qt's widget needs) and its place in the tab
    // order, which is template order.
    void PlaceControl(const AfxDlgItem& item, QWidget* widget);
    void JoinTabOrder(HWND hCtrl, QWidget* widget, DWORD style, QWidget*& previousTabStop);
    void PairLabels(const std::vector<std::pair<QLabel*, const AfxDlgItem*>>& texts,
                    const std::vector<std::pair<QWidget*, const AfxDlgItem*>>& combos);
    void SendCommand(int nID);
    bool SysCommandEnabled(UINT nID) const;

    const AfxDlgTemplate& m_template;
    HWND m_hWnd = nullptr;
    HWND m_hFirstTabStop = nullptr;
    int m_nDefaultId = 1;   // IDOK unless a BS_DEFPUSHBUTTON names another
    int m_baseX = 0, m_baseY = 0;
    CMenu m_sysMenu;
    HICON m_hBigIcon = nullptr, m_hSmallIcon = nullptr;
    bool m_bSizeSent = false;
    UINT m_nLastSizeType = 0;
    QSize m_lastSize;
};
