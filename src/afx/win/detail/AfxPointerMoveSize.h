// AfxPointerMoveSize: the system menu's Move and Size on Wayland. A Wayland
// compositor starts its interactive move or resize of a window only for a
// pointer button that is down on the window (the request carries that
// press's serial); a menu item is chosen on a release, or by a key, so a
// request made then is ignored. Chosen from the menu, the item therefore
// arms the window: the cursor shows the move (or size) arrows, and the next
// left-button press anywhere on the window starts the compositor's move
// (QWindow::startSystemMove) or its resize from the edges nearest to the
// press (startSystemResize). Esc, another button or losing the activation
// disarms it. (On X11 the window manager moves and sizes by keyboard or
// pointer from the request alone; the layer asks it directly there.)
// Window layer only; user-interface thread only.
#pragma once

#include <QObject>

class QWindow;

class AfxPointerMoveSize : public QObject
{
public:
    enum class Kind { Move, Size };

    // Arms window for one move or resize; it deletes itself once that has
    // started or been given up.
    static void Arm(QWindow* window, Kind kind);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    AfxPointerMoveSize(QWindow* window, Kind kind);
    ~AfxPointerMoveSize() override;
    void Disarm();

    QWindow* m_window;
    Kind m_kind;
};
