// What the window layer tells assistive technology (a screen reader, over
// AT-SPI on Linux) beyond what Qt's widgets tell by themselves. Window layer
// only; user-interface thread only.
#pragma once

class QAbstractItemView;

namespace afx {

// A cell's text changed. A Win32 list view fires a name change for an item
// whose text changes; Qt's item views announce only a model change, which
// the AT-SPI bridge drops. This sends Qt's NameChanged event for the cell,
// which reaches the bus as the cell's accessible-name change. Does nothing
// while no assistive technology listens, or for a cell the view does not
// show (yet).
void NotifyCellTextChanged(QAbstractItemView* view, int row, int column);

} // namespace afx
