// The static control: a QLabel showing text or an icon. Like a Win32 static,
// it takes no mouse clicks, so they reach the dialog beneath it.
#include "afx/core/AfxMessages.h"
#include "afx/core/AfxStyles.h"
#include "afx/core/AfxUnsupported.h"
#include "afx/win/AfxIcon.h"
#include "afx/win/detail/AfxControls.h"
#include "afx/win/detail/AfxIcon.h"
#include "afx/win/detail/AfxWindow.h"

#include <QIcon>
#include <QLabel>

namespace {

// The text a Win32 static shows: "&&" is one "&", a single "&" only marks
// the next letter as the mnemonic (shown underlined only with Alt held, so
// it is left out here).
QString WithoutPrefixes(const QString& text)
{
    QString shown;
    for (int i = 0; i < text.size(); ++i) {
        if (text[i] == u'&' && i + 1 < text.size())
            ++i;
        else if (text[i] == u'&')
            continue;
        shown += text[i];
    }
    return shown;
}

} // namespace

namespace afx {

HWND CreateStatic(QWidget* parent, LPCSTR text, int iconId, DWORD dwStyle, int nID)
{
    auto* label = new QLabel(parent);
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
    label->setTextFormat(Qt::PlainText);
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    switch (dwStyle & SS_TYPEMASK) {
    case SS_LEFT: {
        QString raw = QString::fromUtf8(text ? text : "");
        label->setText((dwStyle & SS_NOPREFIX) ? raw : WithoutPrefixes(raw));
        label->setWordWrap(true);
        break;
    }
    case SS_ICON: {
        HICON hIcon = AfxLoadIcon(static_cast<UINT>(iconId));
        AFX_VERIFY(hIcon, "CreateStatic: there is no icon %d", iconId);
        int cx = GetSystemMetrics(SM_CXICON), cy = GetSystemMetrics(SM_CYICON);
        label->setPixmap(IconFromHandle(hIcon).pixmap(cx, cy));
        break;
    }
    default:
        AfxUnsupported("CreateStatic: static type %u is not supported", dwStyle & SS_TYPEMASK);
    }
    return RegisterWindow(label, std::make_unique<NoMessagesProc>("static control"), nID);
}

} // namespace afx
