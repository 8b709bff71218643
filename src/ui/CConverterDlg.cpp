#include "ui/CConverterDlg.h"

#include "afx/core/AfxCurrentDirectory.h"
#include "afx/core/AfxStyles.h"
#include "afx/core/CFileFind.h"
#include "afx/win/AfxDropFiles.h"
#include "afx/win/AfxIcon.h"
#include "afx/win/CDataExchange.h"
#include "afx/win/CMenu.h"
#include "afx/win/CPaintDC.h"
#include "convert/CConvertThread.h"
#include "convert/ConversionSettings.h"
#include "resource.h"
#include "ui/CAboutDlg.h"
#include "ui/CMultiFileDialog.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstring>

BEGIN_MESSAGE_MAP(CConverterDlg, CDialog)
    ON_WM_SYSCOMMAND()
    ON_WM_PAINT()
    ON_WM_QUERYDRAGICON()
    ON_BN_CLICKED(IDOK, &CConverterDlg::OnSelect)
    ON_BN_CLICKED(IDC_CONVERT, &CConverterDlg::OnConvert)
    ON_WM_SIZE()
    ON_WM_DROPFILES()
END_MESSAGE_MAP()

CConverterDlg::CConverterDlg(CWnd* pParent)
    : CDialog(IDD_MAIN, pParent), m_pConvertThread(nullptr), m_pDialogLink(std::make_shared<CDialogLink>()),
      m_nBitrateIndex(-1), m_nQualityIndex(-1),
      // The application object's LoadIcon is this call.
      m_hIcon(AfxLoadIcon(IDR_MAINFRAME))
{
}

// By now DoModal has usually destroyed the window; a list that is still there
// goes first, so that a worker's list calls return at once and no call of
// the worker waits for this thread while it waits here. Raising m_bAbandon
// makes the worker drop the file in progress and end; its last act is to
// clear m_pConvertThread under the lock. One stuck in I/O is let go after
// WORKER_WAIT_MS: closing the link keeps it away from this object for good,
// and the hidden file of its MP3 in progress, if it has one, is removed.
CConverterDlg::~CConverterDlg()
{
    if (m_FileList.GetSafeHwnd())
        m_FileList.DestroyWindow();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(WORKER_WAIT_MS);
    for (;;) {
        {
            std::lock_guard<std::mutex> hold(m_workerLock);
            if (!m_pConvertThread)
                break;
            m_pConvertThread->m_bAbandon = 1;
        }
        if (std::chrono::steady_clock::now() >= deadline)
            break;
        Sleep(1);
    }
    m_pDialogLink->Close();
    m_pDialogLink->m_leftovers.RemoveAll(LEFTOVER_WAIT_MS);
}

void CConverterDlg::DoDataExchange(CDataExchange* pDX)
{
    CDialog::DoDataExchange(pDX);
    DDX_Control(pDX, IDC_FILE_LIST, m_FileList);
    DDX_CBIndex(pDX, IDC_BITRATE, m_nBitrateIndex);
    DDX_CBIndex(pDX, IDC_QUALITY, m_nQualityIndex);
}

BOOL CConverterDlg::OnInitDialog()
{
    CDialog::OnInitDialog();

    CMenu* pSysMenu = GetSystemMenu(FALSE);
    if (pSysMenu != nullptr) {
        CString strAboutMenu;
        strAboutMenu.LoadString(IDS_ABOUTBOX);
        if (!strAboutMenu.IsEmpty()) {
            pSysMenu->AppendMenu(MF_SEPARATOR);
            pSysMenu->AppendMenu(MF_STRING, IDM_ABOUTBOX, strAboutMenu);
        }
    }

    SetIcon(m_hIcon, TRUE);
    SetIcon(m_hIcon, FALSE);

    // Measured before any column exists. Column 1 takes what column 0
    // leaves, at least 2/8: the longest status shows whole, and OnSize keeps
    // that width.
    CRect rect;
    m_FileList.GetClientRect(&rect);
    const int w8 = rect.Width() / 8;
    m_FileList.SetExtendedStyle(m_FileList.GetExtendedStyle() | LVS_EX_FULLROWSELECT);

    CString strHeading;
    strHeading.LoadString(IDS_COL_FILENAME);
    m_FileList.InsertColumn(0, strHeading, LVCFMT_LEFT, 5 * w8);
    strHeading.LoadString(IDS_COL_STATUS);
    m_FileList.InsertColumn(1, strHeading, LVCFMT_LEFT, rect.Width() - 5 * w8);

    // Files and folders dropped from a file manager fill the list as a
    // confirmed selection does.
    DragAcceptFiles();

    m_nBitrateIndex = ConversionSettings::kDefaultBitrateIndex;   // "192k"
    m_nQualityIndex = ConversionSettings::kDefaultQualityIndex;   // "magas"
    {
        std::lock_guard<std::mutex> hold(m_workerLock);
        m_pConvertThread = nullptr;
    }
    UpdateData(FALSE);
    return TRUE;
}

void CConverterDlg::OnConvert()
{
    UpdateData(TRUE);
    StartConversion(m_nBitrateIndex, m_nQualityIndex);
    UpdateData(FALSE);
}

BOOL CConverterDlg::StartConversion(int& nBitrateIndex, int& nQualityIndex)
{
    // Held until the worker is resumed: the worker clears the pointer under
    // the same lock, so it cannot end in between.
    std::lock_guard<std::mutex> hold(m_workerLock);
    if (m_pConvertThread != nullptr)
        return FALSE;
    m_pConvertThread = static_cast<CConvertThread*>(
        AfxBeginThread(RUNTIME_CLASS(CConvertThread), THREAD_PRIORITY_NORMAL, 0, CREATE_SUSPENDED));
    if (m_pConvertThread == nullptr)
        return FALSE;
    m_pConvertThread->m_settings.nBitrate = ConversionSettings::BitrateFromIndex(nBitrateIndex);
    m_pConvertThread->m_settings.nQuality = ConversionSettings::QualityFromIndex(nQualityIndex);
    m_pConvertThread->m_pDialog = this;
    m_pConvertThread->m_pDialogLink = m_pDialogLink;
    m_pConvertThread->m_bStop = 0;
    ResumeThread(m_pConvertThread->m_hThread);
    return TRUE;
}

void CConverterDlg::OnCancel()
{
    // Under the lock, a worker that is still registered cannot have deleted
    // itself yet, so raising its flag is safe.
    BOOL bRunning = FALSE;
    {
        std::lock_guard<std::mutex> hold(m_workerLock);
        if (m_pConvertThread != nullptr) {
            m_pConvertThread->m_bStop = 1;
            bRunning = TRUE;
        }
    }
    if (bRunning)
        Sleep(10);
    CDialog::OnCancel();
}

void CConverterDlg::OnSize(UINT nType, int cx, int cy)
{
    CDialog::OnSize(nType, cx, cy);

    CWnd* pList = GetDlgItem(IDC_FILE_LIST);
    if (pList == nullptr)
        return;
    pList->MoveWindow(10, 40, cx - 20, cy - 52, TRUE);

    CRect rect;
    pList->GetClientRect(&rect);
    m_FileList.SetColumnWidth(0, rect.Width() - m_FileList.GetColumnWidth(1) - 2);
}

void CConverterDlg::OnSysCommand(UINT nID, LPARAM lParam)
{
    if ((nID & 0xFFF0) == IDM_ABOUTBOX) {
        CAboutDlg dlgAbout;
        dlgAbout.DoModal();
    } else {
        CDialog::OnSysCommand(nID, lParam);
    }
}

void CConverterDlg::OnPaint()
{
    if (IsIconic()) {
        CPaintDC dc(this);
        SendMessage(WM_ICONERASEBKGND, reinterpret_cast<WPARAM>(dc.GetSafeHdc()), 0);

        CRect rect;
        GetClientRect(&rect);
        const int x = (rect.Width() - GetSystemMetrics(SM_CXICON) + 1) / 2;
        const int y = (rect.Height() - GetSystemMetrics(SM_CYICON) + 1) / 2;
        dc.DrawIcon(x, y, m_hIcon);
    } else {
        CDialog::OnPaint();
    }
}

HCURSOR CConverterDlg::OnQueryDragIcon()
{
    return static_cast<HCURSOR>(m_hIcon);
}

void CConverterDlg::OnSelect()
{
    UpdateData(TRUE);

    CMultiFileDialog dlg(TRUE, nullptr, nullptr, OFN_HIDEREADONLY | OFN_ALLOWMULTISELECT | OFN_FILEMUSTEXIST,
                         "Wave files(*.wav)|*.wav|All files (*.*)|*.*||", nullptr);
    // The dialog opens in the process's current directory. A directory of
    // 256 characters or more does not fit; the buffer then stays empty and
    // the dialog opens where it would by default.
    char szCurrentDir[256];
    std::memset(szCurrentDir, 0, sizeof szCurrentDir);
    GetCurrentDirectoryA(256, szCurrentDir);
    CString strInitialDir = szCurrentDir;
    dlg.m_ofn.lpstrInitialDir = strInitialDir;

    if (dlg.DoModal() == IDOK) {
        std::vector<CString> paths;
        POSITION pos = dlg.GetStartPosition();
        while (pos)
            paths.push_back(dlg.GetNextPathName(pos));
        ListFiles(paths);
    }

    UpdateData(FALSE);
}

void CConverterDlg::ListFiles(const std::vector<CString>& paths)
{
    m_FileList.DeleteAllItems();
    int i = 0;
    for (const CString& strPath : paths) {
        m_FileList.InsertItem(LVIF_TEXT, i, strPath, 0, 0, 0, 0);
        i++;
    }
}

namespace {

// A WAV file by its name: ".wav" at its end, in any letter case.
BOOL IsWavName(const CString& strName)
{
    const std::string& name = strName.str();
    const std::string wav = ".wav";
    return name.size() >= wav.size()
        && std::equal(wav.begin(), wav.end(), name.end() - static_cast<std::ptrdiff_t>(wav.size()),
                      [](char w, char c) { return w == std::tolower(static_cast<unsigned char>(c)); });
}

// What a dropped path brings: a folder the WAV files in it and in its
// subfolders, in path order; anything that cannot be searched as a folder (a
// file, or a folder that cannot be read) itself, so that its row tells what
// it is. Hidden entries are left out, as a file manager and the file
// selection hide them, and so are links to folders, which could lead round
// in a circle.
void AddDropped(const CString& strPath, std::vector<CString>& paths)
{
    std::vector<CString> found, folders{ strPath };
    while (!folders.empty()) {
        const CString strFolder = folders.back();
        folders.pop_back();
        CFileFind finder;
        BOOL bWorking = finder.FindFile(strFolder + "/*");
        if (!bWorking)
            found.push_back(strFolder);
        while (bWorking) {
            bWorking = finder.FindNextFile();
            if (finder.IsDots() || finder.IsHidden())
                continue;
            if (finder.IsDirectory()) {
                if (!finder.MatchesMask(FILE_ATTRIBUTE_REPARSE_POINT))
                    folders.push_back(finder.GetFilePath());
            } else if (IsWavName(finder.GetFileName())) {
                found.push_back(finder.GetFilePath());
            }
        }
    }
    std::sort(found.begin(), found.end(), [](const CString& a, const CString& b) { return a.str() < b.str(); });
    paths.insert(paths.end(), found.begin(), found.end());
}

} // namespace

// The dropped files replace the rows in the drop's order, each folder by the
// WAV files in it and in its subfolders.
void CConverterDlg::OnDropFiles(HDROP hDropInfo)
{
    std::vector<CString> paths;
    const UINT nFiles = DragQueryFile(hDropInfo, 0xFFFFFFFF, nullptr, 0);
    for (UINT i = 0; i < nFiles; i++) {
        std::vector<char> buffer(DragQueryFile(hDropInfo, i, nullptr, 0) + 1);
        const UINT nLength = DragQueryFile(hDropInfo, i, buffer.data(), static_cast<UINT>(buffer.size()));
        AddDropped(CString(buffer.data(), static_cast<int>(nLength)), paths);
    }
    DragFinish(hDropInfo);
    ListFiles(paths);
}
