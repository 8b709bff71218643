// The report-style list view control ("SysListView32"): a QTreeWidget that
// answers the LVM_ messages CListCtrl sends.
#include "afx/core/AfxMessages.h"
#include "afx/core/AfxStyles.h"
#include "afx/core/AfxUnsupported.h"
#include "afx/win/detail/AfxAccessibility.h"
#include "afx/win/detail/AfxControls.h"
#include "afx/win/detail/AfxElidePath.h"
#include "afx/win/detail/AfxWindow.h"

#include <QApplication>
#include <QFontMetricsF>
#include <QHeaderView>
#include <QHelpEvent>
#include <QScrollBar>
#include <QStyleOption>
#include <QStyledItemDelegate>
#include <QToolTip>
#include <QTreeWidget>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace {

// Where a cell keeps the caller's bytes when they are not UTF-8; the cell's
// display text then shows them with replacement characters.
const int kBytesRole = Qt::UserRole;

// How many rows a list keeps in sight at the least, below its header.
const int kMinimumRows = 3;

// The first column's cells: paths, shortened by afx::ElidePath (folders
// first, the file name last) to the width the style gives their text.
class PathDelegate : public QStyledItemDelegate
{
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        QStyleOptionViewItem cell = option;
        initStyleOption(&cell, index);
        cell.text = Shortened(cell);
        cell.textElideMode = Qt::ElideNone;   // it fits now
        const QWidget* widget = cell.widget;
        (widget ? widget->style() : QApplication::style())->drawControl(QStyle::CE_ItemViewItem, &cell, painter, widget);
    }

    // What the cell at index shows in the rectangle of option.
    QString ShownText(const QStyleOptionViewItem& option, const QModelIndex& index) const
    {
        QStyleOptionViewItem cell = option;
        initStyleOption(&cell, index);
        return Shortened(cell);
    }

private:
    // The cell's text shortened to the width the style draws text in: the
    // text's rectangle less the margin it keeps on either side.
    static QString Shortened(const QStyleOptionViewItem& cell)
    {
        const QWidget* widget = cell.widget;
        const QStyle* style = widget ? widget->style() : QApplication::style();
        const int margin = style->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, widget) + 1;
        const int width = style->subElementRect(QStyle::SE_ItemViewItemText, &cell, widget).width() - 2 * margin;
        const QFontMetricsF metrics(cell.font);
        return afx::ElidePath(cell.text, width, [&metrics](const QString& text) {
            return static_cast<int>(std::ceil(metrics.horizontalAdvance(text)));
        });
    }
};

// The list view's widget. The first column shortens paths (PathDelegate),
// the others shorten their texts in the middle; a shortened cell shows its
// whole text as its tooltip (as a Win32 list view unfolds a cut label). Each
// column keeps the width the program (or the user, dragging the header)
// gave it; the last one is drawn across whatever width the others leave in
// the list, never narrower than its own (less a vertical scroll bar's).
class ListViewWidget : public QTreeWidget
{
public:
    explicit ListViewWidget(QWidget* parent) : QTreeWidget(parent), m_paths(new PathDelegate(this))
    {
        setTextElideMode(Qt::ElideMiddle);
        setItemDelegateForColumn(0, m_paths);
        connect(header(), &QHeaderView::sectionResized, this, [this](int column, int, int width) {
            if (!m_fitting && column < static_cast<int>(m_widths.size())) {
                m_widths[static_cast<size_t>(column)] = width;   // dragged by the user
                updateGeometries();
            }
        });
    }

    void AppendColumn(const QString& heading, int width)
    {
        const int column = columnCount();
        setColumnCount(column + 1);
        headerItem()->setText(column, heading);
        m_widths.push_back(std::max(0, width));
        updateGeometries();
    }
    int ColumnWidth(int column) const { return m_widths[static_cast<size_t>(column)]; }
    void SetColumnWidth(int column, int width)
    {
        m_widths[static_cast<size_t>(column)] = std::max(0, width);
        updateGeometries();
    }

    QString ShownPath(int row) const
    {
        const QModelIndex index = indexFromItem(topLevelItem(row), 0);
        if (!index.isValid())
            return {};
        QStyleOptionViewItem option;
        initViewItemOption(&option);
        option.rect = visualRect(index);
        return m_paths->ShownText(option, index);
    }

    // Room for the header and kMinimumRows rows of text, columns or not.
    QSize minimumSizeHint() const override
    {
        const QString text = QStringLiteral("Áy");
        QStyleOptionHeader section;
        section.initFrom(header());
        section.text = text;
        const int headerHeight = style()->sizeFromContents(QStyle::CT_HeaderSection, &section, QSize(), header()).height();
        QStyleOptionViewItem row;
        initViewItemOption(&row);
        row.features |= QStyleOptionViewItem::HasDisplay;
        row.text = text;
        const int rowHeight = style()->sizeFromContents(QStyle::CT_ItemViewItem, &row, QSize(), this).height();
        return QSize(QTreeWidget::minimumSizeHint().width(), 2 * frameWidth() + headerHeight + kMinimumRows * rowHeight);
    }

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

    // The viewport's width changes with the list's and with its vertical
    // scroll bar's coming and going; the widths change when set. The columns
    // are fitted first, so the scroll bars' ranges follow from the fitted
    // widths at once.
    void updateGeometries() override
    {
        FitColumns();
        QTreeWidget::updateGeometries();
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

    // Every column at its own width, the last one widened over the rest. A
    // vertical scroll bar that comes with more rows than the list shows may
    // take its width from the last column (columns laid out to the list's
    // width before it came would otherwise bring a horizontal one too).
    void FitColumns()
    {
        if (m_fitting || m_widths.empty())
            return;
        m_fitting = true;
        int others = 0;
        for (size_t i = 0; i + 1 < m_widths.size(); ++i) {
            setColumnWidth(static_cast<int>(i), m_widths[i]);
            others += m_widths[i];
        }
        const int bar = verticalScrollBar()->isVisibleTo(this) ? verticalScrollBar()->width() : 0;
        const int own = std::max(0, m_widths.back() - bar);
        setColumnWidth(static_cast<int>(m_widths.size() - 1), std::max(own, viewport()->width() - others));
        m_fitting = false;
    }

    PathDelegate* m_paths;
    std::vector<int> m_widths;   // each column's own width
    bool m_fitting = false;
};

// The list view's own processing of LVM_ messages over its QTreeWidget.
class ListViewProc : public AfxWindowProc
{
public:
    explicit ListViewProc(ListViewWidget* tree) : m_tree(tree) {}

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
            return static_cast<int>(wParam) < m_tree->columnCount() ? m_tree->ColumnWidth(static_cast<int>(wParam)) : 0;
        case LVM_SETCOLUMNWIDTH:
            if (static_cast<int>(wParam) >= m_tree->columnCount())
                return FALSE;
            // The width travels as a signed 16-bit value; a negative one (a window
            // smaller than its other columns) gives an empty column.
            m_tree->SetColumnWidth(static_cast<int>(wParam), static_cast<short>(LOWORD(lParam)));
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
        m_tree->AppendColumn((column.mask & LVCF_TEXT) ? Text(column.pszText) : QString(),
                             (column.mask & LVCF_WIDTH) ? column.cx : m_tree->header()->defaultSectionSize());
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

    ListViewWidget* m_tree;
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
    tree->header()->setStretchLastSection(false);   // the widget widens its last column itself
    tree->header()->setSectionsMovable(false);
    tree->setFrameStyle((dwExStyle & WS_EX_STATICEDGE) ? (QFrame::StyledPanel | QFrame::Sunken) : QFrame::NoFrame);
    return RegisterWindow(tree, std::make_unique<ListViewProc>(tree), nID);
}

QString ListViewShownPath(HWND hList, int nItem)
{
    auto* tree = dynamic_cast<ListViewWidget*>(WidgetFromHandle(hList));
    AFX_VERIFY(tree, "ListViewShownPath: not a list view");
    return tree->ShownPath(nItem);
}

} // namespace afx
