// How a path too long for its cell is shortened (the list view's first
// column). The file name is what a person looks for, the folders are what
// they can spare, so the folders give way first:
//   1. the whole path, when it fits;
//   2. the folders shortened in their middle, the start of the path and the
//      whole file name kept: "/home/anna/Ze…yermekeknek/CD 1/02 - Andante.wav";
//   3. the file name alone, when not even "…/" and the name fit;
//   4. the file name shortened in its middle ("02 - A…ante.wav"), only when it
//      does not fit alone; "" when not even "…" does.
// A path is split at its last "/"; text without one is a file name. Cuts
// fall between graphemes, never inside a letter and its accents. Window
// layer only.
#pragma once

#include <QString>

#include <functional>

namespace afx {

// The text to show for path in width pixels; textWidth gives a text's width
// in pixels (the cell's font metrics).
QString ElidePath(const QString& path, int width, const std::function<int(const QString&)>& textWidth);

} // namespace afx
