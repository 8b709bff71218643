/*
 * Turns the main window's dialog template into places on the screen, and finds the files and
 * windows that a run brings up. MainControlRect() builds on MainItem(), which builds on
 * MainTemplate(), so a missing template or control stops the test program there.
 */
#include "MainWindowOnScreen.h"

#include "resource.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

std::string Mp3Beside(const std::string& wav)
{
    return std::filesystem::path(wav).replace_extension(".mp3").string();
}

const AfxDlgTemplate& MainTemplate()
{
    const AfxResources& res = AfxGetResources();
    for (int i = 0; i < res.dialogCount; ++i)
        if (res.dialogs[i].id == IDD_MAIN)
            return res.dialogs[i];
    ADD_FAILURE() << "no IDD_MAIN template";
    // A reference must be returned and there is nothing to refer to, so the recorded failure is
    // followed by an abort.
    std::abort();
}

const AfxDlgItem& MainItem(int id)
{
    const AfxDlgTemplate& t = MainTemplate();
    for (int i = 0; i < t.itemCount; ++i)
        if (t.items[i].id == id)
            return t.items[i];
    ADD_FAILURE() << "no control " << id << " in IDD_MAIN";
    std::abort();
}

QRect MainControlRect(const QRect& client, int id)
{
    const AfxDlgTemplate& t = MainTemplate();
    const AfxDlgItem& item = MainItem(id);
    // With a client area 600 wide at x 100 and a template 300 wide, the scale is 2 and an item at
    // 10 lands at 120. Fractions are cut off.
    const double sx = static_cast<double>(client.width()) / t.cx;
    const double sy = static_cast<double>(client.height()) / t.cy;
    return QRect(client.x() + static_cast<int>(item.x * sx), client.y() + static_cast<int>(item.y * sy),
                 static_cast<int>(item.cx * sx), static_cast<int>(item.cy * sy));
}

XWindow WaitForSecondWindow(const XSession& session, qint64 pid, XWindow main)
{
    XWindow second = 0;
    XSession::WaitUntil(
        [&] {
            // If several other windows are there at once, the last one listed is returned.
            for (XWindow w : session.WindowsOf(pid))
                if (w != main)
                    second = w;
            return second != 0;
        },
        kWaitMs);
    return second;
}
