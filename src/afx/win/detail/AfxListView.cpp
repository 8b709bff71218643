// The report-style list view control ("SysListView32"): a QTreeWidget that
// answers the LVM_ messages CListCtrl sends.
#include "afx/core/AfxMessages.h"
#include "afx/core/AfxStyles.h"
#include "afx/core/AfxUnsupported.h"
#include "afx/win/detail/AfxAccessibility.h"
#include "afx/win/detail/AfxControls.h"
#include "afx/win/detail/AfxWindow.h"

#include <QHeaderView>
#include <QHelpEvent>
#include <QToolTip>
#include <QTreeWidget>

#include <algorithm>
#include <cstring>

namespace {

// Where a cell keeps the caller's bytes when they are not UTF-8; the cell's
// display text then shows them with replacement characters.
const int kBytesRole = Qt::UserRole;

// The list view's widget: shortens cell texts in the middle and shows a
// shortened cell's whole text as its tooltip (as a Win32 list view unfolds a
// cut label).
class ListViewWidget : public QTreeWidget
{
public:
    explicit ListViewWidget(QWidget* parent) : QTreeWidget(parent) { setTextElideMode(Qt::ElideMiddle); }

protected:
    bool viewportEvent(QEvent* event) override
    {
        if (event->type() != QEvent::ToolTip)
            return QTreeWidget::viewportEvent(event);
        auto* help = static_cast<QHelpEvent*>(event);
        const QModelIndex index = indexAt(help->pos());
        if (index.isValid() && IsCut(index))
            QToolTip::showText(help->globalPos(), index.data().toString(), viewport(), visualRect(index));
        else
            QToolTip::hideText();
        return true;
    }

private:
    // The delegate asks for more width than the cell has: its text is drawn shortened.
    bool IsCut(const QModelIndex& index)
    {
        QStyleOptionViewItem option;
        initViewItemOption(&option);
        option.rect = visualRect(index);
        return itemDelegateForIndex(index)->sizeHint(option, index).width() > option.rect.width();
    }
};

// The list view's own processing of LVM_ messages over its QTreeWidget.
class ListViewProc : public AfxWindowProc
{
public:
    explicit ListViewProc(QTreeWidget* tree) : m_tree(tree) {}

    LRESULT DefWindowProc(HWND, UINT message, WPARAM wParam, LPARAM lParam) override
    {
        switch (message) {
        case LVM_GETITEMCOUNT:
            return m_tree->topLevelItemCount();
        case LVM_INSERTITEM:
            return InsertItem(*reinterpret_cast<const LVITEM*>(lParam));
        case LVM_DELETEALLITEMS:
            m_tree->clear();
            return TRUE;
        case LVM_GETITEMTEXT:
            return GetItemText(static_cast<int>(wParam), *reinterpret_cast<LVITEM*>(lParam));
        case LVM_SETITEMTEXT:
            return SetItemText(static_cast<int>(wParam), *reinterpret_cast<const LVITEM*>(lParam));
        case LVM_SETITEMTEXTIF:
            return SetItemTextIf(static_cast<int>(wParam), *reinterpret_cast<const LVSETITEMTEXTIF*>(lParam));
        case LVM_INSERTCOLUMN:
            return InsertColumn(static_cast<int>(wParam), *reinterpret_cast<const LVCOLUMN*>(lParam));
        case LVM_GETCOLUMNWIDTH:
            return static_cast<int>(wParam) < m_tree->columnCount() ? m_tree->columnWidth(static_cast<int>(wParam)) : 0;
        case LVM_SETCOLUMNWIDTH:
            if (static_cast<int>(wParam) >= m_tree->columnCount())
                return FALSE;
            // The width travels as a signed 16-bit value; a negative one (a window
            // smaller than its other columns) gives an empty column.
            m_tree->setColumnWidth(static_cast<int>(wParam), std::max(0, static_cast<int>(static_cast<short>(LOWORD(lParam)))));
            return TRUE;
        case LVM_GETEXTENDEDLISTVIEWSTYLE:
            return m_exStyle;
        case LVM_SETEXTENDEDLISTVIEWSTYLE:
            return SetExtendedStyle(static_cast<DWORD>(wParam), static_cast<DWORD>(lParam));
        default:
            return 0;
        }
    }

private:
    static QString Text(LPCSTR psz) { return QString::fromUtf8(psz ? psz : ""); }

    // A cell's text as the bytes it was given.
    static QByteArray CellBytes(const QTreeWidgetItem& item, int column)
    {
        const QVariant bytes = item.data(column, kBytesRole);
        return bytes.isValid() ? bytes.toByteArray() : item.text(column).toUtf8();
    }

    // Shows the bytes as UTF-8 and keeps them aside where that changes them.
    // A cell given UTF-8 text changes once (one itemChanged), as before.
    static void SetCell(QTreeWidgetItem& item, int column, LPCSTR psz)
    {
        const QByteArrayView bytes(psz ? psz : "");
        if (!bytes.isValidUtf8())
            item.setData(column, kBytesRole, bytes.toByteArray());
        else if (item.data(column, kBytesRole).isValid())
            item.setData(column, kBytesRole, QVariant());
        item.setText(column, QString::fromUtf8(bytes));
    }

    LRESULT InsertItem(const LVITEM& item)
    {
        if (item.iItem < 0 || item.iSubItem != 0)
            return -1;
        int row = std::min(item.iItem, m_tree->topLevelItemCount());
        auto* treeItem = new QTreeWidgetItem;
        if (item.mask & LVIF_TEXT)
            SetCell(*treeItem, 0, item.pszText);
        m_tree->insertTopLevelItem(row, treeItem);
        return row;
    }

    // Copies the cell text into the caller's buffer, cut to fit; returns the
    // number of bytes copied, terminator not counted.
    LRESULT GetItemText(int nItem, LVITEM& item)
    {
        if (item.cchTextMax <= 0 || !item.pszText)
            return 0;
        QTreeWidgetItem* treeItem = m_tree->topLevelItem(nItem);
        QByteArray text = treeItem ? CellBytes(*treeItem, item.iSubItem) : QByteArray();
        size_t n = std::min(static_cast<size_t>(text.size()), static_cast<size_t>(item.cchTextMax - 1));
        std::memcpy(item.pszText, text.constData(), n);
        item.pszText[n] = '\0';
        return static_cast<LRESULT>(n);
    }

    LRESULT SetItemText(int nItem, const LVITEM& item)
    {
        QTreeWidgetItem* treeItem = m_tree->topLevelItem(nItem);
        if (!treeItem || item.iSubItem < 0)
            return FALSE;
        SetCell(*treeItem, item.iSubItem, item.pszText);
        afx::NotifyCellTextChanged(m_tree, nItem, item.iSubItem);
        return TRUE;
    }

    LRESULT SetItemTextIf(int nItem, const LVSETITEMTEXTIF& request)
    {
        QTreeWidgetItem* treeItem = m_tree->topLevelItem(nItem);
        if (!treeItem || CellBytes(*treeItem, 0) != QByteArray(request.pszItemText ? request.pszItemText : ""))
            return FALSE;
        return SetItemText(nItem, request.item);
    }

    // Columns are appended only, which is all the program does; an insertion
    // before existing columns would have to move every cell and is refused.
    LRESULT InsertColumn(int nCol, const LVCOLUMN& column)
    {
        int count = m_tree->columnCount();
        AFX_VERIFY(nCol >= count, "CListCtrl::InsertColumn: only appending columns is supported");
        m_tree->setColumnCount(count + 1);
        m_tree->headerItem()->setText(count, (column.mask & LVCF_TEXT) ? Text(column.pszText) : QString());
        if (column.mask & LVCF_WIDTH)
            m_tree->setColumnWidth(count, std::max(0, column.cx));
        return count;
    }

    LRESULT SetExtendedStyle(DWORD dwMask, DWORD dwStyle)
    {
        DWORD previous = m_exStyle;
        if (dwMask == 0)
            dwMask = ~0u;
        m_exStyle = (m_exStyle & ~dwMask) | (dwStyle & dwMask);
        m_tree->setSelectionBehavior((m_exStyle & LVS_EX_FULLROWSELECT) ? QAbstractItemView::SelectRows
                                                                        : QAbstractItemView::SelectItems);
        return previous;
    }

    QTreeWidget* m_tree;
    DWORD m_exStyle = 0;
};

} // namespace

namespace afx {

HWND CreateListView(QWidget* parent, DWORD, DWORD dwExStyle, int nID)
{
    auto* tree = new ListViewWidget(parent);
    tree->setColumnCount(0);
    tree->setRootIsDecorated(false);
    tree->setItemsExpandable(false);
    tree->setUniformRowHeights(true);     // keeps thousands of rows cheap
    tree->setAllColumnsShowFocus(true);
    tree->setSelectionMode(QAbstractItemView::ExtendedSelection);
    tree->setSelectionBehavior(QAbstractItemView::SelectItems);
    tree->header()->setStretchLastSection(false);
    tree->header()->setSectionsMovable(false);
    tree->setFrameStyle((dwExStyle & WS_EX_STATICEDGE) ? (QFrame::StyledPanel | QFrame::Sunken) : QFrame::NoFrame);
    return RegisterWindow(tree, std::make_unique<ListViewProc>(tree), nID);
}

} // namespace afx
