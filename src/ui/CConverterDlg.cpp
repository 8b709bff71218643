#include "ui/CConverterDlg.h"

#include "resource.h"

CConverterDlg::CConverterDlg(CWnd* pParent)
    : CDialog(IDD_MAIN, pParent), m_pConvertThread(nullptr), m_nBitrateIndex(-1), m_nQualityIndex(-1),
      m_hIcon(nullptr)
{
}

CConverterDlg::~CConverterDlg() = default;
