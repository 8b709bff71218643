/*
 * Tells whether a class derives from another by following base pointers and comparing addresses; a
 * class counts as derived from itself.
 */
#include "afx/core/CObject.h"

CRuntimeClass CObject::classCObject = { "CObject", sizeof(CObject), nullptr, nullptr };

CRuntimeClass* CObject::GetRuntimeClass() const
{
    return &classCObject;
}

BOOL CRuntimeClass::IsDerivedFrom(const CRuntimeClass* pBase) const
{
    for (const CRuntimeClass* p = this; p; p = p->m_pBaseClass)
        if (p == pBase)
            return TRUE;
    return FALSE;
}
