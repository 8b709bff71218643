// New rows during a run, whichever way they come (a confirmed selection, a
// drop): a conversion of a 20-second long.wav runs in a main window, and at
// its first percentage the rows are replaced by c.wav alone, as a user's
// action would come, between two of the worker's list calls. The row then
// holding c.wav must get none of long.wav's texts (its percentages, its
// "Kész."), and c.wav is not converted: the run counted one row, which it
// had already reached. long.wav is finished.
#pragma once

#include "ui/CConverterDlg.h"

#include <functional>
#include <string>

// replaceRows(dlg, cWav) makes c.wav, at that path, the list's only row.
void ExpectTheNewRowsGetNoStatusOfTheRun(const std::function<void(CConverterDlg& dlg, const std::string& cWav)>& replaceRows);
