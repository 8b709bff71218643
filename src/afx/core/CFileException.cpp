/*
 * Builds the what() text as operation, path and strerror message, such as "read /a: Input/output
 * error"; a null file name becomes empty text in both places.
 */
#include "afx/core/CFileException.h"

#include <cstring>
#include <string>

namespace {

std::string Describe(LONG lOsError, LPCTSTR pszFileName, LPCTSTR pszOperation)
{
    return std::string(pszOperation) + " " + (pszFileName ? pszFileName : "") + ": "
        + std::strerror(lOsError);
}

} // namespace

CFileException::CFileException(LONG lOsError, LPCTSTR pszFileName, LPCTSTR pszOperation)
    : std::runtime_error(Describe(lOsError, pszFileName, pszOperation))
    , m_lOsError(lOsError)
    , m_strFileName(pszFileName)
{
}
