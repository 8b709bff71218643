// CCmdTarget and message maps. A message map is a static table of entries,
// one per handled message, chained to the base class's table; a message with
// no entry anywhere in the chain goes to the window's default processing.
//
//   BEGIN_MESSAGE_MAP(CMyDlg, CDialog)
//       ON_WM_SIZE()
//       ON_BN_CLICKED(IDC_GO, &CMyDlg::OnGo)
//   END_MESSAGE_MAP()
#pragma once

#include "afx/core/AfxMessages.h"
#include "afx/core/CObject.h"

class CCmdTarget;

// Calls the handler with the arguments unpacked from wParam and lParam.
typedef LRESULT (*AFX_PMSG_DISPATCH)(CCmdTarget* pTarget, WPARAM wParam, LPARAM lParam);

struct AFX_MSGMAP_ENTRY
{
    UINT nMessage;     // WM_..., 0 ends the table
    UINT nCode;        // WM_COMMAND: the notification code
    UINT nID;          // WM_COMMAND: first control or command id
    UINT nLastID;      // WM_COMMAND: last id of the range
    AFX_PMSG_DISPATCH pfn;
};

struct AFX_MSGMAP
{
    const AFX_MSGMAP* (*pfnGetBaseMap)();
    const AFX_MSGMAP_ENTRY* lpEntries;
};

class CCmdTarget : public CObject
{
    DECLARE_DYNAMIC(CCmdTarget)
public:
    // The first entry of this object's map chain for the message (for
    // WM_COMMAND: for the code and id), or null.
    const AFX_MSGMAP_ENTRY* FindMessageEntry(UINT nMessage, UINT nCode, UINT nID) const;

    // Runs the handler of a command (WM_COMMAND with code nCode from id nID);
    // FALSE when this object's map has none.
    virtual BOOL OnCmdMsg(UINT nID, int nCode);

protected:
    static const AFX_MSGMAP* GetThisMessageMap();
    virtual const AFX_MSGMAP* GetMessageMap() const;
};

#define DECLARE_MESSAGE_MAP() \
protected: \
    static const AFX_MSGMAP* GetThisMessageMap(); \
    const AFX_MSGMAP* GetMessageMap() const override;

#define BEGIN_MESSAGE_MAP(theClass, baseClass) \
    const AFX_MSGMAP* theClass::GetMessageMap() const { return GetThisMessageMap(); } \
    const AFX_MSGMAP* theClass::GetThisMessageMap() \
    { \
        [[maybe_unused]] typedef theClass ThisClass; \
        typedef baseClass TheBaseClass; \
        static const AFX_MSGMAP_ENTRY _messageEntries[] = {

#define END_MESSAGE_MAP() \
            { 0, 0, 0, 0, nullptr } \
        }; \
        static const AFX_MSGMAP messageMap = { &TheBaseClass::GetThisMessageMap, &_messageEntries[0] }; \
        return &messageMap; \
    }

#define AFX_MSG_HANDLER(body) \
    [](CCmdTarget* pTarget, [[maybe_unused]] WPARAM wParam, [[maybe_unused]] LPARAM lParam) -> LRESULT { \
        [[maybe_unused]] ThisClass* pThis = static_cast<ThisClass*>(pTarget); \
        body \
    }

#define ON_COMMAND(id, memberFxn) \
    { WM_COMMAND, CN_COMMAND, static_cast<UINT>(id), static_cast<UINT>(id), \
      AFX_MSG_HANDLER((pThis->*(memberFxn))(); return 0;) },

#define ON_BN_CLICKED(id, memberFxn) \
    { WM_COMMAND, BN_CLICKED, static_cast<UINT>(id), static_cast<UINT>(id), \
      AFX_MSG_HANDLER((pThis->*(memberFxn))(); return 0;) },

#define ON_WM_SIZE() \
    { WM_SIZE, 0, 0, 0, AFX_MSG_HANDLER( \
        pThis->OnSize(static_cast<UINT>(wParam), LOWORD(lParam), HIWORD(lParam)); return 0;) },

#define ON_WM_PAINT() \
    { WM_PAINT, 0, 0, 0, AFX_MSG_HANDLER(pThis->OnPaint(); return 0;) },

#define ON_WM_SYSCOMMAND() \
    { WM_SYSCOMMAND, 0, 0, 0, AFX_MSG_HANDLER( \
        pThis->OnSysCommand(static_cast<UINT>(wParam), lParam); return 0;) },

#define ON_WM_QUERYDRAGICON() \
    { WM_QUERYDRAGICON, 0, 0, 0, AFX_MSG_HANDLER( \
        return reinterpret_cast<LRESULT>(pThis->OnQueryDragIcon());) },

#define ON_WM_DROPFILES() \
    { WM_DROPFILES, 0, 0, 0, AFX_MSG_HANDLER( \
        pThis->OnDropFiles(reinterpret_cast<HDROP>(wParam)); return 0;) },
