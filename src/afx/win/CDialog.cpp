/*
 * Runs a dialog as a nested event loop inside one DoModal call, whose local state EndDialog
 * reaches through m_pModal. Control goes from the template lookup through window creation and
 * WM_INITDIALOG to the loop, then back through the teardown once a handler has called EndDialog.
 * g_running holds the nesting across dialogs, so DoModal and everything it touches belong to the
 * user-interface thread.
 */
#include "afx/win/CDialog.h"

#include "afx/core/AfxResource.h"
#include "afx/core/AfxStyles.h"
#include "afx/core/AfxUnsupported.h"
#include "afx/win/detail/AfxDialogWindow.h"
#include "afx/win/detail/AfxWindow.h"

#include <QEventLoop>

#include <vector>

IMPLEMENT_DYNAMIC(CDialog, CWnd)

BEGIN_MESSAGE_MAP(CDialog, CWnd)
    { WM_INITDIALOG, 0, 0, 0, AFX_MSG_HANDLER(return pThis->OnInitDialog();) },
    ON_COMMAND(IDOK, &CDialog::OnOK)
    ON_COMMAND(IDCANCEL, &CDialog::OnCancel)
END_MESSAGE_MAP()

struct CDialog::ModalState
{
    AfxDialogWindow* window = nullptr;
    QEventLoop* loop = nullptr;
    // The loop's condition: set by EndDialog, possibly while loop is still null.
    bool ended = false;
    int result = 0;
};

namespace {

// The dialogs whose DoModal runs, innermost last: a dialog with no parent is
// shown over the innermost one.
std::vector<CDialog*> g_running;

} // namespace

CDialog::CDialog(UINT nIDTemplate, CWnd* pParentWnd)
    : m_nIDHelp(nIDTemplate), m_nIDTemplate(nIDTemplate), m_pParentWnd(pParentWnd)
{
}

CDialog::~CDialog()
{
    AFX_VERIFY(!m_pModal, "CDialog: destroyed while its DoModal runs");
}

INT_PTR CDialog::DoModal()
{
    AFX_VERIFY(afx::IsUiThread(), "CDialog: DoModal off the user-interface thread");
    AFX_VERIFY(!m_pModal, "CDialog: DoModal while the dialog already runs");
    // Looked up before any state changes, so the -1 return has nothing to undo.
    const AfxDlgTemplate* dlgTemplate = AfxFindDialogResource(m_nIDTemplate);
    if (!dlgTemplate)
        return -1;

    // With a parent given, g_running is not consulted. It is read before this dialog is pushed, so
    // back() is the dialog underneath, not this one.
    QWidget* owner = nullptr;
    if (m_pParentWnd)
        owner = afx::WidgetFromHandle(m_pParentWnd->m_hWnd);
    else if (!g_running.empty())
        owner = afx::WidgetFromHandle(g_running.back()->m_hWnd);

    ModalState state;
    m_pModal = &state;
    g_running.push_back(this);
    state.window = new AfxDialogWindow(*dlgTemplate, owner);
    m_hWnd = state.window->Handle();
    afx::SetWindowObject(m_hWnd, this);
    afx::PushModalWindow(m_hWnd);

    state.window->NotifySize();
    state.window->CreateControls();
    HWND hFirst = state.window->FirstTabStop();
    LRESULT setFocus = ::SendMessage(m_hWnd, WM_INITDIALOG, reinterpret_cast<WPARAM>(hFirst), 0);

    // OnInitDialog may already have called EndDialog; the window is then never shown and its
    // result is returned directly.
    if (!state.ended) {
        // A zero reply from WM_INITDIALOG means the handler has placed the focus itself.
        if (setFocus && hFirst)
            afx::WidgetFromHandle(hFirst)->setFocus(Qt::OtherFocusReason);
        // A modal dialog shows whether or not its template says WS_VISIBLE,
        // as Win32's DialogBox does.
        state.window->setWindowModality(Qt::ApplicationModal);
        state.window->show();
        QEventLoop loop;
        state.loop = &loop;
        // Only ended stops the wait: if exec returns for another reason, the loop starts again.
        while (!state.ended)
            loop.exec(QEventLoop::DialogExec);
        state.loop = nullptr;
    }

    // The handle is still needed here, so m_hWnd is cleared only after the window is deleted.
    afx::PopModalWindow(m_hWnd);
    state.window->hide();
    delete state.window;   // every control handle dies with it
    m_hWnd = nullptr;
    std::erase(g_running, this);
    m_pModal = nullptr;
    return state.result;
}

void CDialog::EndDialog(int nResult)
{
    AFX_VERIFY(m_pModal, "CDialog: EndDialog without a running DoModal");
    m_pModal->result = nResult;
    m_pModal->ended = true;
    // Without a loop, during WM_INITDIALOG, the flag alone is enough.
    if (m_pModal->loop)
        m_pModal->loop->exit();
}

BOOL CDialog::OnInitDialog()
{
    // The template's initialisation data: combo box entries, in order.
    const AfxResources& res = AfxGetResources();
    for (int i = 0; i < res.dlgInitCount; ++i) {
        const AfxDlgInitEntry& entry = res.dlgInit[i];
        if (entry.dialogId != m_nIDTemplate)
            continue;
        // Resource scripts keep CB_ADDSTRING under its 16-bit number.
        const UINT kOldAddString = 0x0403;
        // Either number is accepted, but CB_ADDSTRING is what gets sent below.
        AFX_VERIFY(entry.message == CB_ADDSTRING || entry.message == kOldAddString,
                   "CDialog: initialisation data other than CB_ADDSTRING is not supported");
        CWnd* pCtrl = GetDlgItem(entry.controlId);
        AFX_VERIFY(pCtrl, "CDialog: initialisation data names a control the dialog does not have");
        pCtrl->SendMessage(CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(entry.text));
    }
    // Comes after the entries: selecting index 2 needs three strings in the combo box.
    UpdateData(FALSE);
    return TRUE;
}

void CDialog::OnOK()
{
    // Must precede the end of DoModal, which destroys the controls being read.
    UpdateData(TRUE);
    EndDialog(IDOK);
}

void CDialog::OnCancel()
{
    // No exchange here, so bound members keep their earlier values.
    EndDialog(IDCANCEL);
}
