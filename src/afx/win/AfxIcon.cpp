#include "afx/win/AfxIcon.h"

#include "afx/core/AfxResource.h"
#include "afx/core/AfxUnsupported.h"
#include "afx/win/detail/AfxIcon.h"
#include "afx/win/detail/AfxWindow.h"

#include <QBuffer>
#include <QIcon>
#include <QImageReader>
#include <QPixmap>

#include <map>

struct AfxIcon
{
    QIcon icon;
};

namespace {

// Never destroyed: handles stay valid until the process ends, and no Qt
// object outlives the application object in a destructor.
std::map<UINT, AfxIcon*>& LoadedIcons()
{
    static auto* icons = new std::map<UINT, AfxIcon*>;
    return *icons;
}

// Every image of the .ico file, so that each size draws from its own picture.
QIcon DecodeIcon(const AfxIconResource& res)
{
    QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char*>(res.data), static_cast<qsizetype>(res.size));
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, "ico");
    QIcon icon;
    for (int i = 0; i < reader.imageCount(); ++i) {
        if (!reader.jumpToImage(i))
            break;
        QImage image = reader.read();
        if (!image.isNull())
            icon.addPixmap(QPixmap::fromImage(image));
    }
    return icon;
}

} // namespace

HICON AfxLoadIcon(UINT nID)
{
    afx::RequireUiThread("AfxLoadIcon");
    auto& icons = LoadedIcons();
    if (auto it = icons.find(nID); it != icons.end())
        return it->second;
    const AfxIconResource* res = AfxFindIconResource(nID);
    if (!res)
        return nullptr;
    QIcon icon = DecodeIcon(*res);
    AFX_VERIFY(!icon.isNull(), "AfxLoadIcon: icon %u cannot be decoded", nID);
    auto* loaded = new AfxIcon{ icon };
    icons[nID] = loaded;
    return loaded;
}

int GetSystemMetrics(int nIndex)
{
    switch (nIndex) {
    case SM_CXICON:
    case SM_CYICON:
        return 32;
    default:
        AfxUnsupported("GetSystemMetrics: index %d is not supported", nIndex);
    }
}

namespace afx {

const QIcon& IconFromHandle(HICON hIcon)
{
    AFX_VERIFY(hIcon, "IconFromHandle: null icon handle");
    return hIcon->icon;
}

} // namespace afx
