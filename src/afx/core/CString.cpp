/*
 * Searches, cuts and formats the text held in a std::string. Positions and lengths count bytes, so
 * a UTF-8 character can take several. Left, Mid and Delete fit out-of-range arguments to the text,
 * while Find answers -1 for a start outside it. Replace and FormatV build their result apart and
 * swap it in at the end.
 */
#include "afx/core/CString.h"

#include "afx/core/AfxResource.h"

#include <algorithm>
#include <cstdio>

int CString::Find(char ch, int nStart) const
{
    if (nStart < 0 || nStart > GetLength())
        return -1;
    size_t at = m_str.find(ch, static_cast<size_t>(nStart));
    return at == std::string::npos ? -1 : static_cast<int>(at);
}

int CString::Find(LPCTSTR pszSub, int nStart) const
{
    // A start equal to the length is valid: an empty pszSub is found there.
    if (nStart < 0 || nStart > GetLength())
        return -1;
    size_t at = m_str.find(pszSub, static_cast<size_t>(nStart));
    return at == std::string::npos ? -1 : static_cast<int>(at);
}

int CString::ReverseFind(char ch) const
{
    size_t at = m_str.rfind(ch);
    return at == std::string::npos ? -1 : static_cast<int>(at);
}

CString CString::Left(int nCount) const
{
    return CString(m_str.substr(0, static_cast<size_t>(std::clamp(nCount, 0, GetLength()))));
}

CString CString::Mid(int nFirst) const
{
    return Mid(nFirst, GetLength());
}

CString CString::Mid(int nFirst, int nCount) const
{
    // The start is clamped first because the room left for nCount depends on it: Mid(3, 10) of
    // "hello" has 2 characters left and gives "lo".
    nFirst = std::clamp(nFirst, 0, GetLength());
    nCount = std::clamp(nCount, 0, GetLength() - nFirst);
    return CString(m_str.substr(static_cast<size_t>(nFirst), static_cast<size_t>(nCount)));
}

int CString::Replace(LPCTSTR pszOld, LPCTSTR pszNew)
{
    const std::string from = pszOld ? pszOld : "";
    const std::string to = pszNew ? pszNew : "";
    if (from.empty())
        return 0;
    int count = 0;
    std::string out;
    size_t pos = 0;
    // The search resumes after the match, and inserted text is not searched again: replacing "aa"
    // with "b" in "aaa" gives "ba" and a count of 1.
    for (size_t hit; (hit = m_str.find(from, pos)) != std::string::npos; pos = hit + from.size()) {
        out.append(m_str, pos, hit - pos);
        out += to;
        ++count;
    }
    out.append(m_str, pos, std::string::npos);
    m_str.swap(out);
    return count;
}

int CString::Delete(int nIndex, int nCount)
{
    if (nIndex < 0)
        nIndex = 0;
    if (nCount > 0 && nIndex < GetLength())
        m_str.erase(static_cast<size_t>(nIndex), static_cast<size_t>(std::min(nCount, GetLength() - nIndex)));
    return GetLength();
}

void CString::Format(LPCTSTR pszFormat, ...)
{
    va_list args;
    va_start(args, pszFormat);
    FormatV(pszFormat, args);
    va_end(args);
}

void CString::FormatV(LPCTSTR pszFormat, va_list args)
{
    va_list sizing;
    // The sizing pass uses up its va_list, so it works on a copy and leaves args for the second
    // pass.
    va_copy(sizing, args);
    int n = std::vsnprintf(nullptr, 0, pszFormat, sizing);
    va_end(sizing);
    if (n < 0) {
        m_str.clear();
        return;
    }
    std::string out(static_cast<size_t>(n) + 1, '\0');
    std::vsnprintf(out.data(), out.size(), pszFormat, args);
    out.resize(static_cast<size_t>(n));
    m_str.swap(out);
}

BOOL CString::LoadString(UINT nID)
{
    LPCTSTR text = AfxFindStringResource(nID);
    m_str = text ? text : "";
    return text != nullptr;
}
