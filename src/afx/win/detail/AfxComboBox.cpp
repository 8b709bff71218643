// The drop-down-list combo box: a non-editable QComboBox answering the CB_
// messages the program sends.
#include "afx/core/AfxMessages.h"
#include "afx/core/AfxStyles.h"
#include "afx/core/AfxUnsupported.h"
#include "afx/win/detail/AfxControls.h"
#include "afx/win/detail/AfxWindow.h"

#include <QComboBox>

#include <cstring>

namespace {

class ComboBoxProc : public AfxWindowProc
{
public:
    explicit ComboBoxProc(QComboBox* combo) : m_combo(combo) {}

    LRESULT DefWindowProc(HWND, UINT message, WPARAM wParam, LPARAM lParam) override
    {
        switch (message) {
        case CB_ADDSTRING:
            return AddString(reinterpret_cast<LPCSTR>(lParam));
        case CB_GETCOUNT:
            return m_combo->count();
        case CB_GETCURSEL:
            return m_combo->currentIndex();   // -1 (CB_ERR) for none
        case CB_SETCURSEL:
            return SetCurSel(static_cast<int>(wParam));
        case CB_GETLBTEXTLEN:
            return InRange(static_cast<int>(wParam)) ? Text(static_cast<int>(wParam)).size() : CB_ERR;
        case CB_GETLBTEXT:
            return GetText(static_cast<int>(wParam), reinterpret_cast<LPSTR>(lParam));
        default:
            AfxUnsupported("combo box: message 0x%04X is not supported", message);
        }
    }

private:
    bool InRange(int index) const { return index >= 0 && index < m_combo->count(); }
    QByteArray Text(int index) const { return m_combo->itemText(index).toUtf8(); }

    LRESULT AddString(LPCSTR text)
    {
        // QComboBox selects its first entry by itself; a Win32 combo box
        // keeps no selection until one is set.
        int selection = m_combo->currentIndex();
        m_combo->addItem(QString::fromUtf8(text ? text : ""));
        m_combo->setCurrentIndex(selection);
        return m_combo->count() - 1;
    }

    LRESULT SetCurSel(int index)
    {
        if (!InRange(index)) {
            m_combo->setCurrentIndex(-1);   // -1 or a bad index clears it
            return CB_ERR;
        }
        m_combo->setCurrentIndex(index);
        return index;
    }

    // Like Win32, the caller's buffer must hold CB_GETLBTEXTLEN bytes plus
    // the terminator.
    LRESULT GetText(int index, LPSTR buffer)
    {
        if (!InRange(index) || !buffer)
            return CB_ERR;
        QByteArray text = Text(index);
        std::memcpy(buffer, text.constData(), static_cast<size_t>(text.size()) + 1);
        return text.size();
    }

    QComboBox* m_combo;
};

} // namespace

namespace afx {

HWND CreateComboBox(QWidget* parent, DWORD dwStyle, int nID)
{
    AFX_VERIFY((dwStyle & CBS_TYPEMASK) == CBS_DROPDOWNLIST,
               "CreateComboBox: only CBS_DROPDOWNLIST combo boxes are supported");
    auto* combo = new QComboBox(parent);
    combo->setEditable(false);
    combo->setInsertPolicy(QComboBox::InsertAtBottom);
    return RegisterWindow(combo, std::make_unique<ComboBoxProc>(combo), nID);
}

} // namespace afx
