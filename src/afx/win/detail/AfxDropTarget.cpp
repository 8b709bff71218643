#include "afx/win/detail/AfxDropTarget.h"

#include "afx/core/AfxMessages.h"
#include "afx/core/AfxUnsupported.h"
#include "afx/win/CWnd.h"
#include "afx/win/detail/AfxWindow.h"

#include <QDropEvent>
#include <QMimeData>
#include <QTimer>
#include <QUrl>
#include <QWidget>

#include <utility>

namespace {

// The local files a drag carries: the paths of its file: URLs with no host
// or "localhost", byte for byte as the URL spells them.
std::vector<std::string> LocalFiles(const QMimeData* data)
{
    std::vector<std::string> files;
    if (!data || !data->hasUrls())
        return files;
    for (const QUrl& url : data->urls()) {
        const QString host = url.host();
        if (url.scheme() != QLatin1String("file")
            || !(host.isEmpty() || host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0))
            continue;
        const QByteArray path = QByteArray::fromPercentEncoding(url.path(QUrl::FullyEncoded).toLatin1());
        if (!path.isEmpty())
            files.push_back(path.toStdString());
    }
    return files;
}

bool CanCopy(const QDropEvent& event)
{
    return (event.possibleActions() & Qt::CopyAction) != 0;
}

// Watches a window's drag events. A drag that carries local files and may
// be copied is taken, as a copy; its drop becomes WM_DROPFILES, sent once
// the drop is over (Win32 posts it), so that the drag's source is not held
// while the window takes the files.
const char* const kTargetName = "afx-drop-target";

class DropTarget : public QObject
{
public:
    DropTarget(QWidget* widget, HWND hWnd) : QObject(widget), m_hWnd(hWnd)
    {
        setObjectName(QLatin1String(kTargetName));
        widget->installEventFilter(this);
        widget->setAcceptDrops(true);
    }

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        switch (event->type()) {
        case QEvent::DragEnter: {
            auto* drag = static_cast<QDragEnterEvent*>(event);
            m_bTaken = CanCopy(*drag) && !LocalFiles(drag->mimeData()).empty();
            Answer(*drag);
            return true;
        }
        case QEvent::DragMove:
            Answer(*static_cast<QDragMoveEvent*>(event));
            return true;
        case QEvent::Drop: {
            auto* drop = static_cast<QDropEvent*>(event);
            std::vector<std::string> files = LocalFiles(drop->mimeData());
            if (!CanCopy(*drop) || files.empty()) {
                drop->ignore();
                return true;
            }
            drop->setDropAction(Qt::CopyAction);
            drop->accept();
            QTimer::singleShot(0, this, [hWnd = m_hWnd, files = std::move(files)]() mutable {
                ::SendMessage(hWnd, WM_DROPFILES, reinterpret_cast<WPARAM>(afx::CreateDrop(std::move(files))), 0);
            });
            return true;
        }
        default:
            return false;
        }
    }

private:
    void Answer(QDragMoveEvent& drag) const
    {
        if (m_bTaken) {
            drag.setDropAction(Qt::CopyAction);
            drag.accept();
        } else {
            drag.ignore();
        }
    }

    HWND m_hWnd;
    bool m_bTaken = false;
};

} // namespace

namespace afx {

void AcceptDroppedFiles(HWND hWnd, BOOL bAccept)
{
    RequireUiThread("DragAcceptFiles");
    QWidget* widget = WidgetFromHandle(hWnd);
    AFX_VERIFY(widget, "DragAcceptFiles: no such window");
    QObject* target = widget->findChild<QObject*>(QLatin1String(kTargetName), Qt::FindDirectChildrenOnly);
    if (bAccept && !target)
        new DropTarget(widget, hWnd);
    if (!bAccept && target) {
        delete target;
        widget->setAcceptDrops(false);
    }
}

} // namespace afx
