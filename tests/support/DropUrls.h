// A drop of URLs on a widget, as a file manager's drag ends there: what the
// window tests and kavro-selection-bench drop on the main window's list.
#pragma once

#include <QList>
#include <QUrl>

class QWidget;

// Drags the URLs onto the widget (text/uri-list), offering the actions, and
// drops them there: the action the drop was taken as, or Qt::IgnoreAction
// when it was not taken.
Qt::DropAction DropUrls(QWidget* onto, const QList<QUrl>& urls,
                        Qt::DropActions actions = Qt::CopyAction | Qt::MoveAction);
