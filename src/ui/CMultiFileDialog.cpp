#include "ui/CMultiFileDialog.h"

#include "afx/core/AfxFileNames.h"
#include "afx/core/AfxStyles.h"

#include <cstring>
#include <string>

IMPLEMENT_DYNAMIC(CMultiFileDialog, CFileDialog)

BEGIN_MESSAGE_MAP(CMultiFileDialog, CFileDialog)
END_MESSAGE_MAP()

namespace {

// A size reply of the dialog; an error (negative) reply counts as no text.
size_t ReplySize(LRESULT nReply)
{
    return nReply > 0 ? static_cast<size_t>(nReply) : 0;
}

} // namespace

CMultiFileDialog::CMultiFileDialog(BOOL bOpenFileDialog, LPCTSTR lpszDefExt, LPCTSTR lpszFileName, DWORD dwFlags,
                                   LPCTSTR lpszFilter, CWnd* pParentWnd)
    : CFileDialog(bOpenFileDialog, lpszDefExt, lpszFileName, dwFlags, lpszFilter, pParentWnd, 0),
      m_bSelectionParsed(FALSE), m_pszSelFolder(nullptr), m_pszSelection(nullptr)
{
}

CMultiFileDialog::~CMultiFileDialog()
{
    FreeSelection();
}

void CMultiFileDialog::FreeSelection()
{
    delete[] m_pszSelection;
    delete[] m_pszSelFolder;
    m_pszSelection = nullptr;
    m_pszSelFolder = nullptr;
}

INT_PTR CMultiFileDialog::DoModal()
{
    FreeSelection();
    INT_PTR nResult = CFileDialog::DoModal();
    // The framework's buffer overflowed, but the own buffers hold the
    // selection: that is a result.
    if (nResult == IDCANCEL && CommDlgExtendedError() == FNERR_BUFFERTOOSMALL && m_pszSelection)
        return IDOK;
    return nResult;
}

void CMultiFileDialog::OnFileNameChange()
{
    CWnd* pDialog = GetParent();
    char scratch[1] = { 0 };
    size_t nSpec = ReplySize(pDialog->SendMessage(CDM_GETSPEC, 1, reinterpret_cast<LPARAM>(scratch)));
    size_t nFolder = ReplySize(pDialog->SendMessage(CDM_GETFOLDERPATH, 1, reinterpret_cast<LPARAM>(scratch)));

    // The result never needs more than the text and the folder together;
    // when they do not fit, the names they hold tell what it needs.
    if (nSpec + nFolder > m_ofn.nMaxFile) {
        // Zero-filled, so a fetch that copies nothing leaves an empty text, and
        // the spare byte behind the text is a terminator.
        m_bSelectionParsed = FALSE;
        delete[] m_pszSelection;
        m_pszSelection = new char[nSpec + 1]();
        pDialog->SendMessage(CDM_GETSPEC, nSpec, reinterpret_cast<LPARAM>(m_pszSelection));
        delete[] m_pszSelFolder;
        m_pszSelFolder = new char[nFolder + 1]();
        pDialog->SendMessage(CDM_GETFOLDERPATH, nFolder, reinterpret_cast<LPARAM>(m_pszSelFolder));
        if (AfxFileNames::ResultSize(m_pszSelFolder, AfxFileNames::Read(m_pszSelection, m_pszSelFolder)) <= m_ofn.nMaxFile)
            FreeSelection();
    } else {
        FreeSelection();
    }
    CFileDialog::OnFileNameChange();
}

POSITION CMultiFileDialog::GetStartPosition()
{
    if (!m_pszSelection)
        return reinterpret_cast<POSITION>(m_ofn.lpstrFile);

    if (!m_bSelectionParsed) {
        // The names replace the text in place, each with its terminator, and
        // one more closes the list: "a.wav" "b.wav"  ->  a.wav\0b.wav\0\0. Each
        // name is a part of the text that its quotation marks and blanks
        // surrounded, so the list takes no more room than the text did, a
        // lone bare name the spare byte behind it.
        char* p = m_pszSelection;
        for (const std::string& name : AfxFileNames::Read(m_pszSelection, m_pszSelFolder)) {
            std::memcpy(p, name.data(), name.size());
            p += name.size();
            *p++ = '\0';
        }
        *p = '\0';
        m_bSelectionParsed = TRUE;
    }
    // An empty list (nothing left of the text) has nothing to walk.
    return m_pszSelection[0] ? reinterpret_cast<POSITION>(m_pszSelection) : nullptr;
}

CString CMultiFileDialog::GetNextPathName(POSITION& pos) const
{
    if (!m_pszSelection)
        return CFileDialog::GetNextPathName(pos);

    // The folder as the dialog gave it and the name, or the name alone when
    // it is a whole path.
    const char* pszName = reinterpret_cast<const char*>(pos);
    CString strPath(AfxFileNames::PathOf(m_pszSelFolder, pszName));
    const char* pszNext = pszName + std::strlen(pszName) + 1;
    pos = *pszNext ? reinterpret_cast<POSITION>(const_cast<char*>(pszNext)) : nullptr;
    return strPath;
}
