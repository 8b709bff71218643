// A drag source of the end-to-end tests' own, as a file manager's file list
// is one: a small window captioned "kavro-drag-source" that, pressed and
// moved with the mouse, drags the files named on its command line as file
// URLs (text/uri-list), offering to copy or move them, copy first, as a file
// manager offers. It tells what happens on standard output, a line each:
// "dragging" when the drag starts, "action <a>" whenever the window under
// the pointer answers with another action (copy, move, link, none), and
// "dropped <a>" when the drag ends, with the action the drop was taken as.
#include <QApplication>
#include <QDrag>
#include <QFile>
#include <QMimeData>
#include <QMouseEvent>
#include <QUrl>
#include <QWidget>

#include <cstdio>

namespace {

const char* ActionName(Qt::DropAction action)
{
    switch (action) {
    case Qt::CopyAction: return "copy";
    case Qt::MoveAction: return "move";
    case Qt::LinkAction: return "link";
    default: return "none";
    }
}

void Say(const char* what, Qt::DropAction action)
{
    std::printf("%s %s\n", what, ActionName(action));
    std::fflush(stdout);
}

class DragSource : public QWidget
{
public:
    explicit DragSource(QList<QUrl> urls) : m_urls(std::move(urls)) {}

protected:
    void mousePressEvent(QMouseEvent* event) override
    {
        m_bPressed = true;
        m_pressedAt = event->position().toPoint();
    }

    void mouseMoveEvent(QMouseEvent* event) override
    {
        if (!m_bPressed || !(event->buttons() & Qt::LeftButton)
            || (event->position().toPoint() - m_pressedAt).manhattanLength() < QApplication::startDragDistance())
            return;
        m_bPressed = false;
        auto* data = new QMimeData;
        data->setUrls(m_urls);
        auto* drag = new QDrag(this);
        drag->setMimeData(data);
        QObject::connect(drag, &QDrag::actionChanged, [](Qt::DropAction action) { Say("action", action); });
        std::puts("dragging");
        std::fflush(stdout);
        Say("dropped", drag->exec(Qt::CopyAction | Qt::MoveAction, Qt::CopyAction));
    }

private:
    QList<QUrl> m_urls;
    bool m_bPressed = false;
    QPoint m_pressedAt;
};

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QList<QUrl> urls;
    for (int i = 1; i < argc; ++i)
        urls << QUrl::fromLocalFile(QFile::decodeName(argv[i]));
    DragSource source(urls);
    source.setWindowTitle(QStringLiteral("kavro-drag-source"));
    source.resize(200, 120);
    source.show();
    return app.exec();
}
