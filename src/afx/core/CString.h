// CString: a growable string of char, held in the locale's encoding (UTF-8).
// Only the operations the program uses; text goes to the C library as bytes.
#pragma once

#include "afx/core/AfxTypes.h"

#include <cstdarg>
#include <string>

class CString
{
public:
    CString() = default;
    CString(LPCTSTR psz) : m_str(psz ? psz : "") {}
    CString(const std::string& s) : m_str(s) {}
    CString(LPCTSTR pch, int nLength) : m_str(pch, pch + nLength) {}

    int GetLength() const { return static_cast<int>(m_str.size()); }
    BOOL IsEmpty() const { return m_str.empty(); }
    void Empty() { m_str.clear(); }
    char GetAt(int nIndex) const { return m_str.at(static_cast<size_t>(nIndex)); }
    operator LPCTSTR() const { return m_str.c_str(); }
    const std::string& str() const { return m_str; }

    CString& operator=(LPCTSTR psz) { m_str = psz ? psz : ""; return *this; }
    CString& operator+=(LPCTSTR psz) { m_str += psz ? psz : ""; return *this; }
    CString& operator+=(const CString& s) { m_str += s.m_str; return *this; }
    CString& operator+=(char ch) { m_str += ch; return *this; }
    friend CString operator+(const CString& a, const CString& b) { return CString(a.m_str + b.m_str); }
    friend CString operator+(const CString& a, LPCTSTR b) { return CString(a.m_str + (b ? b : "")); }
    friend CString operator+(LPCTSTR a, const CString& b) { return CString((a ? a : "") + b.m_str); }
    friend CString operator+(const CString& a, char ch) { return CString(a.m_str + ch); }
    friend bool operator==(const CString& a, const CString& b) { return a.m_str == b.m_str; }
    friend bool operator==(const CString& a, LPCTSTR b) { return a.m_str == (b ? b : ""); }

    // Index of the first / last occurrence, or -1.
    int Find(char ch, int nStart = 0) const;
    int Find(LPCTSTR pszSub, int nStart = 0) const;
    int ReverseFind(char ch) const;
    CString Left(int nCount) const;
    CString Mid(int nFirst) const;
    CString Mid(int nFirst, int nCount) const;

    // Replaces every non-overlapping occurrence, found from left to right;
    // returns the number of replacements.
    int Replace(LPCTSTR pszOld, LPCTSTR pszNew);
    // Deletes up to nCount characters from nIndex; out-of-range parts are
    // ignored. Returns the new length.
    int Delete(int nIndex, int nCount = 1);

    void Format(LPCTSTR pszFormat, ...);
    void FormatV(LPCTSTR pszFormat, va_list args);

    // Loads string-table entry nID; FALSE (and the string emptied) if absent.
    BOOL LoadString(UINT nID);

private:
    std::string m_str;
};
