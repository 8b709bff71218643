// The Windows scalar types, handles and constants that the program's code is
// written against, mapped onto fixed-width standard types. Nothing more.
#pragma once

#include <cstddef>
#include <cstdint>

typedef int BOOL;
#ifndef TRUE
#define TRUE 1
#endif
#ifndef FALSE
#define FALSE 0
#endif

typedef std::uint8_t BYTE;
typedef std::uint16_t WORD;
typedef std::uint32_t DWORD;
typedef std::uint32_t UINT;
typedef std::int32_t LONG;
typedef std::int64_t LONGLONG;
typedef std::uint64_t ULONGLONG;

typedef char TCHAR;
typedef const char* LPCSTR;
typedef char* LPSTR;
typedef const char* LPCTSTR;
typedef char* LPTSTR;
typedef void* LPVOID;

typedef std::uintptr_t WPARAM;
typedef std::intptr_t LPARAM;
typedef std::intptr_t LRESULT;
typedef std::intptr_t INT_PTR;

// Opaque handles. A POSITION is an address inside a list being walked.
typedef struct __POSITION* POSITION;
typedef void* HANDLE;
typedef struct AfxWindow* HWND;
typedef struct AfxIcon* HICON;
typedef HICON HCURSOR;
typedef struct AfxMenu* HMENU;
typedef struct AfxDC* HDC;
typedef struct AfxDrop* HDROP;

#define MAX_PATH 260
