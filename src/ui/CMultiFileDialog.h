// CMultiFileDialog: the open-file dialog for a selection of any size. The
// framework's result buffer holds 260 bytes; whenever the result of the
// current selection would not fit there, this dialog keeps its own copies of
// the dialog's file-name text and folder, sized to fit, and lists the paths
// from them. What the result needs, and the names and paths of the text, are
// read by the framework's rules (AfxFileNames), so every name, relative or
// absolute, with quotation marks or without, lists as the file it names.
#pragma once

#include "afx/win/CFileDialog.h"

class CMultiFileDialog : public CFileDialog
{
    DECLARE_DYNAMIC(CMultiFileDialog)
public:
    CMultiFileDialog(BOOL bOpenFileDialog, LPCTSTR lpszDefExt = nullptr, LPCTSTR lpszFileName = nullptr,
                     DWORD dwFlags = OFN_HIDEREADONLY, LPCTSTR lpszFilter = nullptr, CWnd* pParentWnd = nullptr);
    ~CMultiFileDialog() override;

    // IDOK also when the framework's buffer overflowed while the own buffers
    // hold the selection.
    INT_PTR DoModal() override;

    // The walk over the chosen paths: from the own buffers while they are in
    // use (parsed once per fetched text), else the framework's walk.
    POSITION GetStartPosition();
    CString GetNextPathName(POSITION& pos) const;

protected:
    void OnFileNameChange() override;

    // TRUE once m_pszSelection holds the name list rather than the text.
    BOOL m_bSelectionParsed;
    // The own buffers, present together or null together (array new): the
    // folder and the file-name text of the last selection change, each one
    // byte longer than the size the dialog reported.
    char* m_pszSelFolder;
    char* m_pszSelection;

    DECLARE_MESSAGE_MAP()

private:
    void FreeSelection();
};
