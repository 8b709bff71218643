#include "ui/CMultiFileDialog.h"

#include "afx/core/AfxStyles.h"

#include <algorithm>
#include <cstring>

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
    } else {
        FreeSelection();
    }
    CFileDialog::OnFileNameChange();
}

POSITION CMultiFileDialog::GetStartPosition()
{
    if (!m_pszSelection)
        return reinterpret_cast<POSITION>(m_ofn.lpstrFile);

    const std::vector<CString>& names = GetResultNames();
    auto hasQuotationMark = [](const CString& name) { return name.Find('"') >= 0; };
    if (!m_bSelectionParsed && std::any_of(names.begin(), names.end(), hasQuotationMark))
        TakeResult();
    if (!m_bSelectionParsed && m_pszSelection[0] != '"') {
        // A lone name comes without quotation marks (it gets here when its
        // folder is long): the whole text is that one name. The spare byte
        // behind it closes the list.
        m_pszSelection[std::strlen(m_pszSelection) + 1] = '\0';
        m_bSelectionParsed = TRUE;
    }
    if (!m_bSelectionParsed) {
        // "a.wav" "b.wav"  ->  a.wav\0b.wav\0\0
        CString strSelection(m_pszSelection);
        strSelection.Replace("\" \"", "\"");
        strSelection.Delete(0, 1);
        strSelection.Delete(strSelection.GetLength() - 1, 1);
        size_t nLength = static_cast<size_t>(strSelection.GetLength());
        std::memcpy(m_pszSelection, static_cast<LPCTSTR>(strSelection), nLength + 1);
        // A text of another form (a list without the blank after the last
        // name, say) does not end the list with a
        // second terminator. Put one behind the parsed text, so the walk never
        // reads past it. It is inside the buffer: the fetched text was at least
        // this long, and the buffer is one byte longer than any text it holds.
        if (nLength > 0)
            m_pszSelection[nLength + 1] = '\0';
        for (char* p = m_pszSelection; *p; ++p)
            if (*p == '"')
                *p = '\0';
        m_bSelectionParsed = TRUE;
    }
    // An empty list (nothing left of the text) has nothing to walk.
    return m_pszSelection[0] ? reinterpret_cast<POSITION>(m_pszSelection) : nullptr;
}

// A name with a quotation mark cannot be told apart from more names in the
// file-name text ("a.wav" "say "hi".wav" reads as three), so the name list
// and folder are taken from the dialog's own result instead.
void CMultiFileDialog::TakeResult()
{
    size_t nSize = 1;
    for (const CString& name : GetResultNames())
        nSize += static_cast<size_t>(name.GetLength()) + 1;
    delete[] m_pszSelection;
    m_pszSelection = new char[nSize]();
    char* p = m_pszSelection;
    for (const CString& name : GetResultNames()) {
        std::memcpy(p, static_cast<LPCTSTR>(name), static_cast<size_t>(name.GetLength()));
        p += name.GetLength() + 1;
    }
    const CString& strFolder = GetResultFolder();
    delete[] m_pszSelFolder;
    m_pszSelFolder = new char[static_cast<size_t>(strFolder.GetLength()) + 1]();
    std::memcpy(m_pszSelFolder, static_cast<LPCTSTR>(strFolder), static_cast<size_t>(strFolder.GetLength()));
    m_bSelectionParsed = TRUE;
}

CString CMultiFileDialog::GetNextPathName(POSITION& pos) const
{
    if (!m_pszSelection)
        return CFileDialog::GetNextPathName(pos);

    // The folder as the dialog gave it, the separator and the name: a folder
    // that already ends in "/" gives two in a row.
    const char* pszName = reinterpret_cast<const char*>(pos);
    CString strPath = CString(m_pszSelFolder) + "/" + pszName;
    const char* pszNext = pszName + std::strlen(pszName) + 1;
    pos = *pszNext ? reinterpret_cast<POSITION>(const_cast<char*>(pszNext)) : nullptr;
    return strPath;
}
