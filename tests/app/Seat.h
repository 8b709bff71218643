// Seat: the hands and eyes of a person in front of a test's desktop, as a
// compositor's seat has them: the keyboard, the pointer and the screen.
// XSession is one, through the X display (xdotool, ImageMagick's import);
// UserDesktop another, on GNOME Shell through the shell's own virtual input
// devices and screenshots. Keys are named as xdotool names them ("Return",
// "ctrl+a", "F4").
#pragma once

#include <QImage>
#include <QPoint>
#include <QString>

#include <functional>

class Seat
{
public:
    virtual ~Seat() = default;

    // Keys pressed together and let go, to the window that has the focus.
    virtual void Key(const QString& keys) const = 0;
    // One key pressed, or released, and left so.
    virtual void KeyDown(const QString& key) const = 0;
    virtual void KeyUp(const QString& key) const = 0;
    // Text typed a character at a time, at a typist's pace.
    virtual void Type(const QString& text) const = 0;
    // Moves the pointer there and waits until it is there.
    virtual void MovePointer(QPoint screenPos) const = 0;
    virtual void Click(QPoint screenPos, int button = 1) const = 0;   // 1 left, 3 right

    // The whole screen, saved to path as PNG and returned.
    virtual QImage Screenshot(const QString& path) const = 0;
    // A screenshot once the screen has stopped changing (two shots alike).
    QImage StillScreenshot(const QString& path, int timeoutMs = 10000) const;

    // Polls pred every 50 ms until it holds; false after timeoutMs.
    static bool WaitUntil(const std::function<bool()>& pred, int timeoutMs);
};
