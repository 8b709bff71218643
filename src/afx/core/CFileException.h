// CFileException: an operating-system error met by CFile while reading or
// moving in an open file. It carries the errno value and the file's name.
//
// Unlike MFC, which throws a heap-allocated exception by pointer, CFile throws
// this by value: catch it by const reference, and there is nothing to delete.
// Failing to open a file is not an exception (CFile::Open returns 0).
#pragma once

#include "afx/core/AfxTypes.h"
#include "afx/core/CString.h"

#include <stdexcept>

class CFileException : public std::runtime_error
{
public:
    // lOsError is the errno value; pszOperation names the call that failed
    // ("read", "seek", ...) and only goes into what().
    CFileException(LONG lOsError, LPCTSTR pszFileName, LPCTSTR pszOperation);

    LONG m_lOsError;          // errno of the failing call
    CString m_strFileName;    // the path the file was opened with
};
