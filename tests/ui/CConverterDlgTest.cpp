// The main window as the user meets it, on the offscreen platform: its state
// after initialisation, the layout on resizing, the two combo tables, the
// convert button during a run, the keys and ways that close it (and Enter,
// which never does), the system menu with the about box, the minimised paint
// and closing during a run.
#include "DialogDriver.h"

#include "afx/core/AfxStyles.h"
#include "afx/win/CMenu.h"
#include "convert/CConvertThread.h"
#include "resource.h"
#include "support/AfxTestAccess.h"
#include "support/FileListRows.h"
#include "support/StatusTexts.h"
#include "support/TestFiles.h"
#include "support/WavBuilder.h"
#include "ui/CConverterDlg.h"

#include <QApplication>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace dialogdriver;

namespace {

// The window with its protected state in reach of the tests.
class ExposedDlg : public CConverterDlg
{
public:
    using CConverterDlg::m_hIcon;
    using CConverterDlg::m_nBitrateIndex;
    using CConverterDlg::m_nQualityIndex;
    int nCancel = 0;
    void OnCancel() override
    {
        ++nCancel;
        CConverterDlg::OnCancel();
    }
};

// IDOK counted instead of opening the file selection, which would need a
// file dialog of its own to be driven.
class CountingDlg : public ExposedDlg
{
public:
    int nSelect = 0;

protected:
    void OnSelectCounted() { ++nSelect; }
    DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(CountingDlg, ExposedDlg)
    ON_BN_CLICKED(IDOK, &CountingDlg::OnSelectCounted)
END_MESSAGE_MAP()

HWND Handle(const CWnd& dlg, int nID)
{
    CWnd* pCtrl = dlg.GetDlgItem(nID);
    return pCtrl ? pCtrl->m_hWnd : nullptr;
}

int CurSel(const CWnd& dlg, int nID)
{
    return static_cast<int>(::SendMessage(Handle(dlg, nID), CB_GETCURSEL, 0, 0));
}

std::string ComboText(const CWnd& dlg, int nID, int index)
{
    HWND hCombo = Handle(dlg, nID);
    LRESULT len = ::SendMessage(hCombo, CB_GETLBTEXTLEN, static_cast<WPARAM>(index), 0);
    if (len < 0)
        return "<none>";
    std::string text(static_cast<size_t>(len) + 1, '\0');
    ::SendMessage(hCombo, CB_GETLBTEXT, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(text.data()));
    text.resize(static_cast<size_t>(len));
    return text;
}

void Convert(CWnd& dlg)
{
    dlg.SendMessage(WM_COMMAND, MAKEWPARAM(IDC_CONVERT, BN_CLICKED), 0);
}

bool WorkerGone(CConverterDlg& dlg)
{
    std::lock_guard<std::mutex> hold(dlg.m_workerLock);
    return dlg.m_pConvertThread == nullptr;
}

int ClientWidth(const CListCtrl& list)
{
    CRect rect;
    list.GetClientRect(&rect);
    return rect.Width();
}

TEST(MainWindow, StartsWith192kMagasColumnsOfFiveEighthsAndTheRestAndTheAboutItem)
{
    ExposedDlg dlg;
    INT_PTR result = RunModal(dlg, [&] {
        QWidget* window = Window(dlg);
        EXPECT_EQ(window->windowTitle().toStdString(), "Kavró");

        // The combo entries, in order, and the selections.
        const std::vector<std::string> bitrates = { "56k", "64k", "112k", "128k", "192k", "256k" };
        const std::vector<std::string> qualities = { "alacsony", "közepes", "magas" };
        ASSERT_EQ(::SendMessage(Handle(dlg, IDC_BITRATE), CB_GETCOUNT, 0, 0), 6);
        ASSERT_EQ(::SendMessage(Handle(dlg, IDC_QUALITY), CB_GETCOUNT, 0, 0), 3);
        for (int i = 0; i < 6; ++i)
            EXPECT_EQ(ComboText(dlg, IDC_BITRATE, i), bitrates[static_cast<size_t>(i)]);
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(ComboText(dlg, IDC_QUALITY, i), qualities[static_cast<size_t>(i)]);
        EXPECT_EQ(CurSel(dlg, IDC_BITRATE), 4);
        EXPECT_EQ(CurSel(dlg, IDC_QUALITY), 2);
        EXPECT_EQ(qobject_cast<QComboBox*>(Control(dlg, IDC_BITRATE))->currentText().toStdString(), "192k");
        EXPECT_EQ(qobject_cast<QComboBox*>(Control(dlg, IDC_QUALITY))->currentText().toStdString(), "magas");
        EXPECT_EQ(dlg.m_nBitrateIndex, 4);
        EXPECT_EQ(dlg.m_nQualityIndex, 2);
        EXPECT_TRUE(WorkerGone(dlg));

        // Columns of 5/8 of the list's client width and the rest, headed in Hungarian.
        const int w8 = ClientWidth(dlg.m_FileList) / 8;
        EXPECT_GT(w8, 0);
        EXPECT_EQ(dlg.m_FileList.GetColumnWidth(0), 5 * w8);
        EXPECT_EQ(dlg.m_FileList.GetColumnWidth(1), ClientWidth(dlg.m_FileList) - 5 * w8);
        auto* tree = qobject_cast<QTreeWidget*>(Control(dlg, IDC_FILE_LIST));
        ASSERT_NE(tree, nullptr);
        EXPECT_EQ(tree->headerItem()->text(0).toStdString(), "Fájl név");
        EXPECT_EQ(tree->headerItem()->text(1).toStdString(), "Státusz");
        EXPECT_TRUE(dlg.m_FileList.GetExtendedStyle() & LVS_EX_FULLROWSELECT);
        EXPECT_EQ(tree->selectionBehavior(), QAbstractItemView::SelectRows);

        // The system menu: the standard items, a separator and the about item.
        CMenu* pMenu = dlg.GetSystemMenu(FALSE);
        ASSERT_NE(pMenu, nullptr);
        const std::vector<UINT> ids = { SC_RESTORE, SC_MOVE, SC_SIZE, SC_MINIMIZE, SC_MAXIMIZE, 0, SC_CLOSE, 0, IDM_ABOUTBOX };
        ASSERT_EQ(pMenu->GetMenuItemCount(), static_cast<int>(ids.size()));
        for (size_t i = 0; i < ids.size(); ++i)
            EXPECT_EQ(pMenu->GetMenuItemID(static_cast<int>(i)), ids[i]) << "item " << i;
        CString text;
        pMenu->GetMenuString(IDM_ABOUTBOX, text, MF_BYCOMMAND);
        EXPECT_EQ(text, "&Kavró...");

        // One icon for both sizes, also while dragged; focus on "Kiválasztás".
        EXPECT_NE(dlg.m_hIcon, nullptr);
        EXPECT_FALSE(window->windowIcon().isNull());
        EXPECT_EQ(dlg.SendMessage(WM_QUERYDRAGICON), reinterpret_cast<LRESULT>(dlg.m_hIcon));
        EXPECT_EQ(QApplication::focusWidget(), Control(dlg, IDOK));
        dlg.EndDialog(IDCANCEL);
    });
    EXPECT_EQ(result, IDCANCEL);
}

struct ResizeCase
{
    int cx, cy;
};

TEST(MainWindow, ResizingPutsTheListAt10x40AndGivesColumnZeroTheRest)
{
    const ResizeCase cases[] = { { 700, 420 }, { 520, 300 }, { 900, 700 }, { 120, 80 }, { 15, 30 } };
    ExposedDlg dlg;
    RunModal(dlg, [&] {
        QWidget* window = Window(dlg);
        QWidget* list = Control(dlg, IDC_FILE_LIST);
        const int col1 = dlg.m_FileList.GetColumnWidth(1);
        for (const ResizeCase& c : cases) {
            SCOPED_TRACE(testing::Message() << c.cx << " x " << c.cy);
            window->resize(c.cx, c.cy);
            QCoreApplication::processEvents();
            const QSize client = window->size();   // the window manager's minimum may apply
            EXPECT_EQ(list->geometry(), QRect(10, 40, std::max(client.width() - 20, 0), std::max(client.height() - 52, 0)));
            EXPECT_EQ(dlg.m_FileList.GetColumnWidth(1), col1) << "column 1 keeps its width";
            EXPECT_EQ(dlg.m_FileList.GetColumnWidth(0), std::max(ClientWidth(dlg.m_FileList) - col1 - 2, 0));
        }
        dlg.EndDialog(IDCANCEL);
    });
}

struct TableCase
{
    int bitrateIndex, quality;        // selections before convert (-1: none)
    int nBitrate, nQuality;           // what the worker gets
    int bitrateShown, qualityShown;   // the selections afterwards
};

TEST(MainWindow, ConvertHandsTheWorkerTheTablesValuesAndCorrectsNoSelection)
{
    const TableCase cases[] = {
        { -1, -1, 192, 2, 4, 2 }, { 0, 0, 56, 7, 0, 0 },  { 1, 1, 64, 5, 1, 1 },   { 2, 2, 112, 2, 2, 2 },
        { 3, -1, 128, 2, 3, 2 },  { 4, 0, 192, 7, 4, 0 }, { 5, 1, 256, 5, 5, 1 }, { -1, 2, 192, 2, 4, 2 },
    };
    ExposedDlg dlg;
    RunModal(dlg, [&] {
        for (const TableCase& c : cases) {
            SCOPED_TRACE(testing::Message() << "indices " << c.bitrateIndex << ", " << c.quality);
            ::SendMessage(Handle(dlg, IDC_BITRATE), CB_SETCURSEL, static_cast<WPARAM>(c.bitrateIndex), 0);
            ::SendMessage(Handle(dlg, IDC_QUALITY), CB_SETCURSEL, static_cast<WPARAM>(c.quality), 0);
            Convert(dlg);
            {
                // The worker cannot end (and delete itself) while this is held.
                std::lock_guard<std::mutex> hold(dlg.m_workerLock);
                ASSERT_NE(dlg.m_pConvertThread, nullptr);
                EXPECT_EQ(dlg.m_pConvertThread->m_settings.nBitrate, c.nBitrate);
                EXPECT_EQ(dlg.m_pConvertThread->m_settings.nQuality, c.nQuality);
                EXPECT_EQ(dlg.m_pConvertThread->m_pDialog, &dlg);
            }
            EXPECT_EQ(dlg.m_nBitrateIndex, c.bitrateShown);
            EXPECT_EQ(dlg.m_nQualityIndex, c.qualityShown);
            EXPECT_EQ(CurSel(dlg, IDC_BITRATE), c.bitrateShown);
            EXPECT_EQ(CurSel(dlg, IDC_QUALITY), c.qualityShown);
            PumpUntil([&] { return WorkerGone(dlg); });   // an empty list: the run ends at once
        }
        dlg.EndDialog(IDCANCEL);
    });
}

TEST(MainWindow, ASecondConvertDuringARunStartsNothing)
{
    ExposedDlg dlg;
    RunModal(dlg, [&] {
        ::SendMessage(Handle(dlg, IDC_BITRATE), CB_SETCURSEL, 0, 0);
        ::SendMessage(Handle(dlg, IDC_QUALITY), CB_SETCURSEL, 0, 0);
        Convert(dlg);
        // The worker now waits for this thread to count the rows: it runs
        // until events are processed again.
        CConvertThread* pFirst;
        {
            std::lock_guard<std::mutex> hold(dlg.m_workerLock);
            pFirst = dlg.m_pConvertThread;
        }
        ASSERT_NE(pFirst, nullptr);

        // The second press reads and writes back the combo boxes, but no
        // selection is not corrected, since no worker is set up.
        ::SendMessage(Handle(dlg, IDC_BITRATE), CB_SETCURSEL, 5, 0);
        ::SendMessage(Handle(dlg, IDC_QUALITY), CB_SETCURSEL, static_cast<WPARAM>(-1), 0);
        Convert(dlg);
        {
            std::lock_guard<std::mutex> hold(dlg.m_workerLock);
            EXPECT_EQ(dlg.m_pConvertThread, pFirst);
            ASSERT_NE(dlg.m_pConvertThread, nullptr);
            EXPECT_EQ(dlg.m_pConvertThread->m_settings.nBitrate, 56);
            EXPECT_EQ(dlg.m_pConvertThread->m_settings.nQuality, 7);
        }
        EXPECT_EQ(dlg.m_nBitrateIndex, 5);
        EXPECT_EQ(dlg.m_nQualityIndex, -1);
        EXPECT_EQ(CurSel(dlg, IDC_QUALITY), -1);

        // Once the run is over, the next press starts one with the new choice.
        PumpUntil([&] { return WorkerGone(dlg); });
        Convert(dlg);
        {
            std::lock_guard<std::mutex> hold(dlg.m_workerLock);
            ASSERT_NE(dlg.m_pConvertThread, nullptr);
            EXPECT_EQ(dlg.m_pConvertThread->m_settings.nBitrate, 256);
            EXPECT_EQ(dlg.m_pConvertThread->m_settings.nQuality, 2);
        }
        EXPECT_EQ(CurSel(dlg, IDC_QUALITY), 2);
        PumpUntil([&] { return WorkerGone(dlg); });
        dlg.EndDialog(IDCANCEL);
    });
}

TEST(MainWindow, EnterSelectsFilesAndNeverCloses)
{
    CountingDlg dlg;
    INT_PTR result = RunModal(dlg, [&] {
        // On the default button, in the list, and keypad Enter in a combo box.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        Control(dlg, IDC_FILE_LIST)->setFocus();
        QTest::keyClick(Control(dlg, IDC_FILE_LIST), Qt::Key_Return);
        Control(dlg, IDC_QUALITY)->setFocus();
        QTest::keyClick(Control(dlg, IDC_QUALITY), Qt::Key_Enter, Qt::KeypadModifier);
        QCoreApplication::processEvents();
        EXPECT_EQ(dlg.nSelect, 3);
        EXPECT_EQ(dlg.nCancel, 0);
        EXPECT_TRUE(Window(dlg)->isVisible());
        dlg.EndDialog(-3);
    });
    EXPECT_EQ(result, -3) << "nothing but the test ended the dialog";
}

struct CloseCase
{
    const char* name;
    void (*close)(CWnd& dlg);
};

TEST(MainWindow, EscTheCloseBoxKilepesAndSystemCloseEndInOnCancel)
{
    const CloseCase cases[] = {
        { "Esc", [](CWnd&) { QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape); } },
        { "close box", [](CWnd& dlg) { Window(dlg)->close(); } },
        { "Kilépés", [](CWnd& dlg) { QTest::mouseClick(Control(dlg, IDCANCEL), Qt::LeftButton); } },
        { "system menu Close", [](CWnd& dlg) { dlg.SendMessage(WM_SYSCOMMAND, SC_CLOSE, 0); } },
    };
    for (const CloseCase& c : cases) {
        SCOPED_TRACE(c.name);
        CountingDlg dlg;
        HWND hList = nullptr;
        INT_PTR result = RunModal(dlg, [&] {
            hList = dlg.m_FileList.m_hWnd;
            c.close(dlg);
        });
        EXPECT_EQ(result, IDCANCEL);
        EXPECT_EQ(dlg.nCancel, 1);
        EXPECT_EQ(dlg.nSelect, 0);
        // The window and its controls are gone once DoModal has returned.
        EXPECT_FALSE(afx::IsWindowAlive(hList));
        EXPECT_EQ(dlg.m_FileList.GetItemCount(), 0);
    }
}

// Presses the about box's OK button, once it is up.
void CloseAboutBox(HWND hAbout)
{
    QWidget* about = afx::WidgetFromHandle(hAbout);
    ASSERT_NE(about, nullptr);
    EXPECT_EQ(about->windowTitle().toStdString(), "Kavró");
    auto* ok = about->findChild<QPushButton*>();
    ASSERT_NE(ok, nullptr);
    EXPECT_EQ(ok->text().toStdString(), "OK");
    QTest::mouseClick(ok, Qt::LeftButton);
}

TEST(MainWindow, SystemCommands16To31OpenTheAboutBoxOthersGetDefaultProcessing)
{
    ExposedDlg dlg;
    INT_PTR result = RunModal(dlg, [&] {
        QWidget* window = Window(dlg);
        for (UINT nID = 16; nID <= 31; ++nID) {
            NextModal about(CloseAboutBox);
            dlg.SendMessage(WM_SYSCOMMAND, nID, 0);
            EXPECT_TRUE(about.Happened()) << nID;
        }
        for (UINT nID : { 15u, 32u, 0x1000u, static_cast<UINT>(SC_MOVE), static_cast<UINT>(SC_SIZE) }) {
            NextModal about(CloseAboutBox);
            dlg.SendMessage(WM_SYSCOMMAND, nID, 0);
            QCoreApplication::processEvents();
            EXPECT_FALSE(about.Happened()) << nID;
            EXPECT_TRUE(window->isVisible()) << nID;
        }
        dlg.SendMessage(WM_SYSCOMMAND, SC_MINIMIZE, 0);
        EXPECT_TRUE(dlg.IsIconic());
        dlg.SendMessage(WM_SYSCOMMAND, SC_RESTORE, 0);
        EXPECT_FALSE(dlg.IsIconic());
        dlg.SendMessage(WM_SYSCOMMAND, SC_MAXIMIZE, 0);
        EXPECT_TRUE(window->isMaximized());
        dlg.SendMessage(WM_SYSCOMMAND, SC_RESTORE, 0);
        EXPECT_FALSE(window->isMaximized());
        EXPECT_EQ(dlg.nCancel, 0);
        dlg.SendMessage(WM_SYSCOMMAND, SC_CLOSE | 3, 0);   // the low bits do not count
    });
    EXPECT_EQ(result, IDCANCEL);
    EXPECT_EQ(dlg.nCancel, 1);
}

// Chooses the item with the given text in the next popup menu that opens;
// records the texts of all its items.
class NextPopup
{
public:
    explicit NextPopup(QString choice) : m_choice(std::move(choice))
    {
        m_timer.setSingleShot(true);
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
            if (!menu)
                return;
            for (QAction* action : menu->actions()) {
                texts.push_back(action->isSeparator() ? std::string("-") : action->text().toStdString());
                if (action->text() == m_choice) {
                    EXPECT_TRUE(action->isEnabled());
                    menu->setActiveAction(action);
                    QTest::keyClick(menu, Qt::Key_Return);
                }
            }
        });
        m_timer.start(0);
    }
    std::vector<std::string> texts;

private:
    QString m_choice;
    QTimer m_timer;
};

TEST(MainWindow, TheSystemMenuOpensOnRightClickAndAltSpace)
{
    ExposedDlg dlg;
    INT_PTR result = RunModal(dlg, [&] {
        QWidget* window = Window(dlg);
        // A right-click on the background (here: below the list).
        {
            NextModal about(CloseAboutBox);
            NextPopup popup(QString::fromUtf8("&Kavró..."));
            QPoint pos(window->width() / 2, window->height() - 4);
            QContextMenuEvent event(QContextMenuEvent::Mouse, pos, window->mapToGlobal(pos));
            QApplication::sendEvent(window, &event);
            const std::vector<std::string> expected = { "&Restore", "&Move", "&Size", "Mi&nimize", "Ma&ximize", "-",
                                                        "&Close\tAlt+F4", "-", "&Kavró..." };
            EXPECT_EQ(popup.texts, expected);
            EXPECT_TRUE(about.Happened());
        }
        // A right-click on the list is the list's own.
        {
            NextPopup popup{ QString() };
            QWidget* list = Control(dlg, IDC_FILE_LIST);
            QPoint pos(20, 20);
            QContextMenuEvent event(QContextMenuEvent::Mouse, pos, list->mapToGlobal(pos));
            QApplication::sendEvent(list, &event);
            QCoreApplication::processEvents();
            EXPECT_TRUE(popup.texts.empty());
        }
        EXPECT_EQ(dlg.nCancel, 0);
        // Alt+Space, then Close. (Offscreen, nothing gives the window back
        // its activation when the about box goes.)
        window->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window));
        NextPopup popup(QStringLiteral("&Close\tAlt+F4"));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space, Qt::AltModifier);
        EXPECT_FALSE(popup.texts.empty());
    });
    EXPECT_EQ(result, IDCANCEL);
    EXPECT_EQ(dlg.nCancel, 1);
}

TEST(MainWindow, MinimisedItDrawsItsIconInTheMiddle)
{
    ExposedDlg dlg;
    RunModal(dlg, [&] {
        QWidget* window = Window(dlg);
        // Odd and even sizes: the +1 of the formula counts.
        const int cx = window->minimumWidth() / 2 * 2 + 2, cy = 301;
        window->resize(cx, cy);
        QCoreApplication::processEvents();
        const int x = (cx - 32 + 1) / 2, y = (cy - 32 + 1) / 2;

        // What the icon looks like over the window's background.
        QImage expected(32, 32, QImage::Format_ARGB32_Premultiplied);
        expected.fill(window->palette().window().color());
        {
            QPainter painter(&expected);
            painter.drawPixmap(0, 0, afx::IconFromHandle(dlg.m_hIcon).pixmap(32, 32));
        }
        auto iconAt = [&](const QImage& shot) {
            return shot.copy(x, y, 32, 32).convertToFormat(expected.format()) == expected;
        };

        EXPECT_FALSE(iconAt(window->grab().toImage())) << "restored, the list is there";
        window->setWindowState(Qt::WindowMinimized);
        ASSERT_TRUE(dlg.IsIconic());
        QImage shot = window->grab().toImage().convertToFormat(expected.format());
        EXPECT_TRUE(iconAt(shot));
        // Around it, only background.
        const QRgb background = expected.pixel(0, 0);
        EXPECT_EQ(shot.pixel(x - 1, y + 16), background);
        EXPECT_EQ(shot.pixel(x + 32, y + 16), background);
        EXPECT_EQ(shot.pixel(x + 16, y - 1), background);
        EXPECT_EQ(shot.pixel(x + 16, y + 32), background);
        dlg.EndDialog(IDCANCEL);
    });
}

TEST(MainWindow, ClosingDuringARunNeverLeavesATruncatedMp3)
{
    WavBuilder wavs;
    WavDescription desc;
    desc.channels = 2;
    desc = WavBuilder::WithSine(desc, Signal(44100 * 4));
    std::vector<std::string> wavPaths, mp3Paths;
    for (int i = 0; i < 3; ++i) {
        std::string name = "song" + std::to_string(i);
        wavPaths.push_back(wavs.Write(name + ".wav", desc));
        mp3Paths.push_back(wavs.Dir() + "/" + name + ".mp3");
    }

    // The MP3s of a run that is left to finish.
    std::vector<std::vector<BYTE>> reference;
    {
        ExposedDlg dlg;
        RunModal(dlg, [&] {
            FillRows(dlg.m_FileList, wavPaths);
            Convert(dlg);
            PumpUntil([&] { return WorkerGone(dlg); });
            for (int i = 0; i < 3; ++i)
                EXPECT_EQ(StatusOf(dlg.m_FileList, i), kDone);
            dlg.EndDialog(IDCANCEL);
        });
    }
    for (const std::string& path : mp3Paths) {
        reference.push_back(ReadBytes(path));
        ASSERT_GT(reference.back().size(), 10000u);
        std::remove(path.c_str());
    }

    // Closed at once, while the first file is encoded, between two files,
    // and while the second is encoded; by Esc and by the close box.
    const int kRounds = 24;
    for (int round = 0; round < kRounds; ++round) {
        const int moment = round % 4;
        SCOPED_TRACE(testing::Message() << "round " << round << ", moment " << moment);
        std::vector<std::string> shown(3);
        INT_PTR result;
        {
            ExposedDlg dlg;
            result = RunModal(dlg, [&] {
                FillRows(dlg.m_FileList, wavPaths);
                Convert(dlg);
                auto encoding = [&](int nRow) { return StatusOf(dlg.m_FileList, nRow).find('%') != std::string::npos; };
                switch (moment) {
                case 1: PumpUntil([&] { return encoding(0); }); break;
                case 2: PumpUntil([&] { return StatusOf(dlg.m_FileList, 0) == kDone; }); break;
                case 3: PumpUntil([&] { return encoding(1); }); break;
                default: break;
                }
                for (int i = 0; i < 3; ++i)
                    shown[static_cast<size_t>(i)] = StatusOf(dlg.m_FileList, i);
                if (round % 2)
                    Window(dlg)->close();
                else
                    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
            });
            // The window is gone; leaving this scope waits for the worker.
        }
        EXPECT_EQ(result, IDCANCEL);
        for (size_t i = 0; i < 3; ++i) {
            if (shown[i] == kDone) {
                EXPECT_EQ(ReadBytes(mp3Paths[i]), reference[i]) << "file " << i;
            } else if (PathExists(mp3Paths[i])) {
                EXPECT_EQ(ReadBytes(mp3Paths[i]), reference[i]) << "file " << i << " is left truncated";
            }
            std::remove(mp3Paths[i].c_str());
        }
    }
}

} // namespace
