// CFileFind: every entry of a folder once, each with what it is (a folder,
// a link, hidden), the last one included; a folder that cannot be read gives
// no search; another pattern than "folder/*" fails loudly.
#include "afx/core/CFileFind.h"
#include "support/TestFiles.h"
#include "support/WavBuilder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// One entry as the search gives it: its name and its path's last part, and
// "dots", "dir", "hidden", "link" as they apply.
std::vector<std::string> Search(const std::string& pattern)
{
    std::vector<std::string> entries;
    CFileFind finder;
    BOOL bWorking = finder.FindFile(pattern.c_str());
    while (bWorking) {
        bWorking = finder.FindNextFile();
        std::string entry = finder.GetFileName().str();
        if (finder.GetFilePath().str() != pattern.substr(0, pattern.size() - 1) + entry)
            entry += " at " + finder.GetFilePath().str();
        if (finder.IsDots())
            entry += " dots";
        if (finder.IsDirectory())
            entry += " dir";
        if (finder.IsHidden())
            entry += " hidden";
        if (finder.MatchesMask(FILE_ATTRIBUTE_REPARSE_POINT))
            entry += " link";
        entries.push_back(entry);
    }
    std::sort(entries.begin(), entries.end());
    return entries;
}

TEST(CFileFindTest, GivesEveryEntryOnceWithWhatItIs)
{
    WavBuilder dir;
    const fs::path root = dir.Dir();
    fs::create_directories(root / "sub" / "deeper");
    WriteText(root / "a.wav", "");
    WriteText(root / ".hidden.wav", "");
    WriteText(root / "sub" / "b.wav", "");
    fs::create_directory_symlink(root / "sub", root / "link-to-sub");
    fs::create_symlink(root / "a.wav", root / "link-to-a.wav");
    fs::create_symlink(root / "nothing", root / "dangling");

    EXPECT_EQ(Search(root.string() + "/*"),
              (std::vector<std::string>{ ". dots dir", ".. dots dir", ".hidden.wav hidden", "a.wav", "dangling link",
                                         "link-to-a.wav link", "link-to-sub dir link", "sub dir" }));
    EXPECT_EQ(Search(root.string() + "/sub/*"), (std::vector<std::string>{ ". dots dir", ".. dots dir", "b.wav", "deeper dir" }));
}

TEST(CFileFindTest, AFolderThatCannotBeReadGivesNoSearch)
{
    WavBuilder dir;
    WriteText(dir.Dir() + "/a.wav", "");
    for (const std::string& folder : { dir.Dir() + "/missing", dir.Dir() + "/a.wav" }) {
        CFileFind finder;
        EXPECT_FALSE(finder.FindFile((folder + "/*").c_str())) << folder;
        EXPECT_FALSE(finder.FindNextFile()) << folder;
    }
}

TEST(CFileFindTest, OnlyEveryEntryOfAFolderCanBeSearched)
{
    EXPECT_DEATH({ CFileFind f; f.FindFile("/tmp/*.wav"); }, "only a folder's every entry");
    EXPECT_DEATH({ CFileFind f; f.FindFile("/tmp/*"); f.GetFileName(); }, "FindNextFile comes first");
}

} // namespace
