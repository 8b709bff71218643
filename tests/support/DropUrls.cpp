/*
 * Plays a whole drag at the widget's centre as enter, move and drop, sharing one QMimeData on the
 * stack, which can be local because sendEvent returns only after each event is handled.
 */
#include "support/DropUrls.h"

#include <QApplication>
#include <QDropEvent>
#include <QMimeData>
#include <QWidget>

Qt::DropAction DropUrls(QWidget* onto, const QList<QUrl>& urls, Qt::DropActions actions)
{
    QMimeData data;
    data.setUrls(urls);
    const QPoint at = onto->rect().center();
    QDragEnterEvent enter(at, actions, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(onto, &enter);
    QDragMoveEvent move(at, actions, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(onto, &move);
    QDropEvent drop(at, actions, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(onto, &drop);
    return drop.isAccepted() ? drop.dropAction() : Qt::IgnoreAction;
}
