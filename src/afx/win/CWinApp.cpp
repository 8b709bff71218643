#include "afx/win/CWinApp.h"

#include "afx/core/AfxAppName.h"
#include "afx/core/AfxResource.h"
#include "afx/core/AfxUnsupported.h"
#include "afx/win/AfxIcon.h"
#include "afx/win/AfxMessageBox.h"
#include "afx/win/detail/AfxDisplay.h"

#include <QApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

#include <cassert>
#include <cstdio>
#include <string>
#include <string_view>

IMPLEMENT_DYNAMIC(CWinApp, CWinThread)

BEGIN_MESSAGE_MAP(CWinApp, CWinThread)
END_MESSAGE_MAP()

namespace {

CWinApp* g_pApp = nullptr;

LPCSTR VersionString(const AfxVersionInfo& version, LPCSTR key)
{
    for (int i = 0; i < version.stringCount; ++i)
        if (std::string_view(version.strings[i].key) == key)
            return version.strings[i].value;
    return "";
}

// The product version as a person reads it, "1.0.0.1": the numbers of the
// resource's fixed part (its string form reads "1, 0, 0, 1").
QString ProductVersion(const AfxVersionInfo& version)
{
    const WORD* v = version.productVersion;
    return QStringLiteral("%1.%2.%3.%4").arg(v[0]).arg(v[1]).arg(v[2]).arg(v[3]);
}

} // namespace

CWinApp::CWinApp(LPCTSTR lpszAppName)
    : m_pszAppName(lpszAppName ? lpszAppName : AfxGetAppName())
{
    assert(g_pApp == nullptr && "only one application object");
    g_pApp = this;
}

CWinApp::~CWinApp()
{
    g_pApp = nullptr;
}

HICON CWinApp::LoadIcon(UINT nIDResource) const
{
    return AfxLoadIcon(nIDResource);
}

void CWinApp::OnHelp()
{
    // There is no help file: the box says what the program is and its version.
    CString text;
    if (const AfxVersionInfo* version = AfxGetResources().version)
        text.Format("%s\n%s %s", VersionString(*version, "FileDescription"), VersionString(*version, "ProductName"),
                    ProductVersion(*version).toUtf8().constData());
    else
        text = m_pszAppName;
    AfxMessageBox(text, MB_OK);
}

CWinApp* AfxGetApp()
{
    return g_pApp;
}

int AfxWinMain(int argc, char** argv)
{
    // Without a display Qt would abort; one line and a failure say it.
    std::string problem;
    if (!afx::ChooseDisplayPlatform(&problem)) {
        std::fprintf(stderr, "%s: no display to open a window on (%s); start it from a desktop session\n",
                     AfxGetAppName(), problem.c_str());
        return 1;
    }
    QApplication app(argc, argv);
    // The toolkit's own texts (the file dialog's, say) in the user's language,
    // as the system's own dialogs would be.
    QTranslator toolkitTexts;
    if (toolkitTexts.load(QLocale(), "qtbase", "_", QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        app.installTranslator(&toolkitTexts);
    CWinApp* pApp = AfxGetApp();
    AFX_VERIFY(pApp, "AfxWinMain: the program has no application object");
    app.setApplicationName(QString::fromUtf8(pApp->m_pszAppName));
    if (const AfxVersionInfo* version = AfxGetResources().version) {
        app.setApplicationVersion(ProductVersion(*version));
        // The installed desktop entry is named after the program's internal
        // name; naming it lets the desktop match the windows to its icon.
        app.setDesktopFileName(QString::fromUtf8(VersionString(*version, "InternalName")));
    }
    if (!pApp->InitInstance())
        return pApp->ExitInstance();
    return pApp->Run();
}
