// What the end-to-end tests share about the program's main window as a
// person meets it: its caption, how long a step may wait for it, the MP3 a
// run writes beside a WAV file, and where its controls lie on the screen.
#pragma once

#include "XSession.h"

#include "afx/core/AfxResource.h"

#include <QRect>
#include <QString>

#include <string>

inline const QString kCaption = QStringLiteral("Kavró");
constexpr int kWaitMs = 60000;   // for anything the program should do soon; only a hang reaches it

inline QString Q(const std::string& s)
{
    return QString::fromStdString(s);
}

std::string Mp3Beside(const std::string& wav);

// The main window's dialog template, and one of its controls.
const AfxDlgTemplate& MainTemplate();
const AfxDlgItem& MainItem(int id);

// Where a control of the main window lies on the screen: its place in the
// template, in dialog units, scaled by the window's client area (client, on
// the screen) against the template's size.
QRect MainControlRect(const QRect& client, int id);

// The window of the program pid other than main (the file selection it
// opened), once there is one; 0 when none came within kWaitMs.
XWindow WaitForSecondWindow(const XSession& session, qint64 pid, XWindow main);
