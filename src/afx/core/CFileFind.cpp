/*
 * Walks a folder while staying one entry ahead of the caller. FindFile opens it and reads the
 * first entry into m_next; FindNextFile moves that entry to m_found, which the getters read, and
 * reads another, so its result tells whether more follow. PathOf joins names to m_strRoot, both to
 * examine an entry and to return its path.
 */
#include "afx/core/CFileFind.h"

#include "afx/core/AfxUnsupported.h"

#include <sys/stat.h>
#include <utility>

CFileFind::~CFileFind()
{
    Close();
}

void CFileFind::Close()
{
    if (m_pDir)
        closedir(m_pDir);
    m_pDir = nullptr;
    m_bFound = m_bNext = FALSE;
}

BOOL CFileFind::FindFile(LPCTSTR pstrName)
{
    Close();
    const CString strName(pstrName ? pstrName : "");
    const int nLength = strName.GetLength();
    AFX_VERIFY(nLength >= 2 && strName.Mid(nLength - 2) == "/*",
               "CFileFind: only a folder's every entry (\"folder/*\") can be searched, not \"%s\"", pstrName);
    m_strRoot = nLength == 2 ? CString("/") : strName.Left(nLength - 2);
    m_pDir = opendir(m_strRoot);
    if (!m_pDir)
        return FALSE;
    if (!ReadNext()) {
        Close();
        return FALSE;
    }
    return TRUE;
}

BOOL CFileFind::ReadNext()
{
    const dirent* pEntry = readdir(m_pDir);
    m_bNext = pEntry != nullptr;
    if (!m_bNext)
        return FALSE;
    // The name is copied because a later readdir or closedir may invalidate the dirent.
    m_next.strName = pEntry->d_name;
    const bool bDots = m_next.strName == "." || m_next.strName == "..";
    m_next.dwAttributes = (pEntry->d_name[0] == '.' && !bDots) ? FILE_ATTRIBUTE_HIDDEN : 0;
    // The entry's type as the folder gives it, else as the entry itself
    // tells; a link is a folder when it leads to one.
    unsigned char type = pEntry->d_type;
    const CString strPath = PathOf(m_next.strName);
    struct stat st;
    if (type == DT_UNKNOWN && lstat(strPath, &st) == 0)
        type = S_ISLNK(st.st_mode) ? DT_LNK : S_ISDIR(st.st_mode) ? DT_DIR : DT_REG;
    if (type == DT_LNK) {
        m_next.dwAttributes |= FILE_ATTRIBUTE_REPARSE_POINT;
        // stat follows the link; when it fails, as for a broken link, the entry is not marked as a
        // folder.
        if (stat(strPath, &st) == 0 && S_ISDIR(st.st_mode))
            type = DT_DIR;
    }
    if (type == DT_DIR)
        m_next.dwAttributes |= FILE_ATTRIBUTE_DIRECTORY;
    return TRUE;
}

BOOL CFileFind::FindNextFile()
{
    if (!m_bNext)
        return FALSE;
    // m_bFound stays set at the end of the folder, so the last entry remains readable after FALSE
    // is returned.
    std::swap(m_found, m_next);
    m_bFound = TRUE;
    return ReadNext();
}

const CFileFind::Entry& CFileFind::Found() const
{
    AFX_VERIFY(m_bFound, "CFileFind: no entry found yet (FindNextFile comes first)");
    return m_found;
}

CString CFileFind::GetFileName() const
{
    return Found().strName;
}

CString CFileFind::GetFilePath() const
{
    return PathOf(Found().strName);
}

CString CFileFind::PathOf(const CString& strName) const
{
    return m_strRoot + (m_strRoot.str().back() == '/' ? "" : "/") + strName;
}

BOOL CFileFind::IsDots() const
{
    return Found().strName == "." || Found().strName == "..";
}

BOOL CFileFind::MatchesMask(DWORD dwMask) const
{
    return (Found().dwAttributes & dwMask) != 0;
}
