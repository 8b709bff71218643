// CFileDialog: the open-file dialog, run modally over Qt's own widget-based
// QFileDialog (never a native one, so that the layer can watch it), with the
// contract of the Win32 Explorer-style dialog:
// - m_ofn.lpstrFile points to the object's buffer of nMaxFile = 260 bytes
//   (a caller may point it at a buffer of its own and set nMaxFile).
// - DoModal writes the result there in Win32's form: one file as its full
//   path; several as the folder shown, a terminator, each name with its
//   terminator, and a closing terminator. A name is relative to the folder
//   where its file lies in it (or below), else the file's whole path, so a
//   file typed from another folder is named as it is. When that does not
//   fit, DoModal returns IDCANCEL, CommDlgExtendedError() gives
//   FNERR_BUFFERTOOSMALL and the first two bytes of the buffer hold the size
//   needed.
// - While the dialog runs, the object is attached to a hidden child window of
//   the dialog window, so GetParent() is the dialog window. That window
//   answers CDM_GETSPEC (the file-name text: several names each in quotation
//   marks with one blank after each, a single name bare) and CDM_GETFOLDERPATH
//   (the folder shown). For both, wParam is the buffer size and lParam the
//   buffer; the reply is the text's size with its terminator whatever the
//   buffer size, and the text is copied only when it fits; a buffer too small
//   gets an empty text, never a cut one.
// - The file-name text names the files the dialog takes when it is confirmed
//   at that moment, as the result names them (typed "../x.wav", "~/x.wav" or
//   a name typed twice come as the file taken), so the result never needs
//   more than the text and the folder together, and AfxFileNames reads from
//   the two what it needs exactly. A name may hold quotation marks, as Linux
//   allows; where the file-name text has some, the folder's files decide
//   which names it lists (AfxFileNames::Read), and a typed text selects those
//   files, so the result holds them.
// - OnFileNameChange runs whenever the selection in the file list or the
//   file-name text changes (one change may bring more than one call).
// - Without OFN_NOCHANGEDIR, a confirmed dialog makes the folder of the
//   selection the process's current directory.
// Only open dialogs are supported, with the flags in AfxCommDlg.h; the
// framework adds OFN_EXPLORER and OFN_ENABLEHOOK. Anything else aborts.
#pragma once

#include "afx/win/AfxCommDlg.h"
#include "afx/win/CWnd.h"

#include <string>

class CFileDialog : public CWnd
{
    DECLARE_DYNAMIC(CFileDialog)
public:
    // lpszFilter: pairs of description and pattern, each followed by '|', the
    // list closed by a second '|' ("Text (*.txt)|*.txt||"). dwSize: the size
    // of m_ofn, 0 for the structure's own.
    explicit CFileDialog(BOOL bOpenFileDialog, LPCTSTR lpszDefExt = nullptr, LPCTSTR lpszFileName = nullptr,
                         DWORD dwFlags = OFN_HIDEREADONLY, LPCTSTR lpszFilter = nullptr,
                         CWnd* pParentWnd = nullptr, DWORD dwSize = 0);
    ~CFileDialog() override;

    OPENFILENAME m_ofn;

    // Runs the dialog; IDOK with the result in m_ofn.lpstrFile, or IDCANCEL.
    // User-interface thread only.
    virtual INT_PTR DoModal();

    // The walk over the result in m_ofn.lpstrFile: the first position, NULL
    // when the buffer is empty; each call of GetNextPathName gives one full
    // path and moves pos on, to NULL after the last.
    POSITION GetStartPosition() const;
    CString GetNextPathName(POSITION& pos) const;

protected:
    virtual void OnFileNameChange();

    BOOL m_bOpenFileDialog;
    CWnd* m_pParentWnd;
    char m_szFileName[MAX_PATH];
    std::string m_strFilter;   // lpszFilter with each '|' turned into a terminator
};
