#include "afx/core/AfxResource.h"

LPCSTR AfxFindStringResource(UINT nID)
{
    const AfxResources& res = AfxGetResources();
    for (int i = 0; i < res.stringCount; ++i)
        if (res.strings[i].id == nID)
            return res.strings[i].text;
    return nullptr;
}

const AfxDlgTemplate* AfxFindDialogResource(UINT nID)
{
    const AfxResources& res = AfxGetResources();
    for (int i = 0; i < res.dialogCount; ++i)
        if (res.dialogs[i].id == nID)
            return &res.dialogs[i];
    return nullptr;
}

const AfxIconResource* AfxFindIconResource(UINT nID)
{
    const AfxResources& res = AfxGetResources();
    for (int i = 0; i < res.iconCount; ++i)
        if (res.icons[i].id == nID)
            return &res.icons[i];
    return nullptr;
}
