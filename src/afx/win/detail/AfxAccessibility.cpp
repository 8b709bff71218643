#include "afx/win/detail/AfxAccessibility.h"

#include <QAbstractItemView>
#include <QAccessible>

namespace afx {

void NotifyCellTextChanged(QAbstractItemView* view, int row, int column)
{
    if (!QAccessible::isActive())
        return;
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(view);
    QAccessibleTableInterface* table = iface ? iface->tableInterface() : nullptr;
    // Only the rows the view has laid out are cells yet (asking for another
    // makes Qt warn).
    if (!table || row < 0 || row >= table->rowCount() || column < 0 || column >= table->columnCount())
        return;
    QAccessibleInterface* cell = table->cellAt(row, column);
    if (!cell)
        return;
    QAccessibleEvent event(cell, QAccessible::NameChanged);
    QAccessible::updateAccessibility(&event);
}

} // namespace afx
