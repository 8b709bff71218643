// TestFolder: an end-to-end test's folder of its own under the temporary
// folder (kavro-<kind>-XXXXXX: screenshots, the program's standard error,
// the folder the program starts in). A test that failed keeps it, for a
// look, and prints where it is and what the program wrote to standard
// error; a test that passed removes it with all it holds.
#pragma once

#include <filesystem>

class KavroProcess;

// A new, empty folder; empty on failure.
std::filesystem::path MakeTestFolder(const char* kind);

// At the end of the test; app is the program it ran, or null.
void EndTestFolder(const std::filesystem::path& folder, const KavroProcess* app);
