/*
 * An empty path stands for "no folder" in both functions: it is what a failed mkdtemp gives, and
 * the end step then has nothing to keep or remove.
 */
#include "TestFolder.h"

#include "KavroProcess.h"

#include <gtest/gtest.h>

#include <stdlib.h>

#include <iostream>
#include <string>

std::filesystem::path MakeTestFolder(const char* kind)
{
    std::string pattern = testing::TempDir() + kind + "-XXXXXX";
    // mkdtemp writes the name it chose over the X's in pattern itself.
    return mkdtemp(pattern.data()) ? std::filesystem::path(pattern) : std::filesystem::path();
}

void EndTestFolder(const std::filesystem::path& folder, const KavroProcess* app)
{
    const bool failed = ::testing::Test::HasFailure();
    if (app && failed)
        std::cout << "kavro's standard error:\n" << app->ErrorOutput().toStdString() << std::endl;
    if (folder.empty())
        return;
    if (failed) {
        std::cout << "screenshots: " << folder.string() << std::endl;
    } else {
        // With an error_code, a removal that fails does not throw.
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }
}
