// AfxFileNames: a file dialog's file-name text and folder read as names, and
// the result those names need, in one table over a folder of real files
// (which files exist decides names with quotation marks); how the result
// names a chosen file; and a list far longer than any stack would take.
#include "afx/core/AfxFileNames.h"
#include "support/TestFiles.h"
#include "support/WavBuilder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

namespace {

using namespace std::string_literals;

// In the table, "@" stands for the test's own folder, which holds:
const char* const kFiles[] = {
    "m/a.wav", "m/b.wav", "m/c d.wav", "m/say \"hi\".wav", "m/x\" \"y.wav", "m/e\" ", "m/p", "m/q.wav",
    "m/p\" \"q.wav", "m/sub/s.wav", "o/x.wav", "o/y.wav",
};

std::string Expand(const std::string& s, const std::string& root)
{
    std::string out;
    for (char c : s)
        out += c == '@' ? root : std::string(1, c);
    return out;
}

struct TextCase
{
    const char* label;
    std::string folder;
    std::string text;
    std::vector<std::string> names;
    std::string result;   // what the result buffer holds, terminators included
};

void PrintTo(const TextCase& c, std::ostream* os)
{
    *os << c.label;
}

class FileNameText : public ::testing::TestWithParam<TextCase>
{
protected:
    void SetUp() override
    {
        for (const char* file : kFiles) {
            std::filesystem::create_directories(std::filesystem::path(m_dir.Dir() + '/' + file).parent_path());
            WriteText(m_dir.Dir() + '/' + file, "");
        }
    }

    WavBuilder m_dir;   // for its temporary folder
};

TEST_P(FileNameText, ReadsAsTheFilesItNamesAndTheResultTheyNeed)
{
    const TextCase& c = GetParam();
    const std::string root = m_dir.Dir();
    const std::string folder = Expand(c.folder, root);
    std::vector<std::string> expected;
    for (const std::string& name : c.names)
        expected.push_back(Expand(name, root));

    const std::vector<std::string> names = AfxFileNames::Read(Expand(c.text, root), folder);
    EXPECT_EQ(names, expected);
    EXPECT_EQ(AfxFileNames::Result(folder, names), Expand(c.result, root));
    EXPECT_EQ(AfxFileNames::ResultSize(folder, names), Expand(c.result, root).size());
    // The text the dialog writes for those names reads back as them.
    if (!names.empty()) {
        EXPECT_EQ(AfxFileNames::Read(AfxFileNames::Write(names), folder), names);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Texts, FileNameText,
    ::testing::Values(
        TextCase{ "Empty", "@/m", "", {}, "" },
        TextCase{ "OneBareName", "@/m", "a.wav", { "a.wav" }, "@/m/a.wav\0"s },
        TextCase{ "OneBareNameWithABlank", "@/m", "c d.wav", { "c d.wav" }, "@/m/c d.wav\0"s },
        TextCase{ "QuotedListWin32Form", "@/m", "\"a.wav\" \"c d.wav\" ", { "a.wav", "c d.wav" },
                  "@/m\0a.wav\0c d.wav\0\0"s },
        TextCase{ "QuotedListQtsForm", "@/m", "\"a.wav\" \"b.wav\"", { "a.wav", "b.wav" }, "@/m\0a.wav\0b.wav\0\0"s },
        TextCase{ "OneQuotedName", "@/m", "\"b.wav\"", { "b.wav" }, "@/m/b.wav\0"s },
        TextCase{ "OneAbsoluteName", "@/m", "@/o/x.wav", { "@/o/x.wav" }, "@/o/x.wav\0"s },
        TextCase{ "AbsoluteNames", "@/m", "\"@/o/x.wav\" \"@/o/y.wav\" ", { "@/o/x.wav", "@/o/y.wav" },
                  "@/m\0@/o/x.wav\0@/o/y.wav\0\0"s },
        TextCase{ "NamesGoingUp", "@/m", "\"../o/x.wav\" \"a.wav\" ", { "../o/x.wav", "a.wav" },
                  "@/m\0../o/x.wav\0a.wav\0\0"s },
        TextCase{ "OneNameGoingUp", "@/m/sub", "../../o/y.wav", { "../../o/y.wav" }, "@/m/sub/../../o/y.wav\0"s },
        TextCase{ "NameInASubfolder", "@/m", "\"sub/s.wav\" \"a.wav\" ", { "sub/s.wav", "a.wav" },
                  "@/m\0sub/s.wav\0a.wav\0\0"s },
        TextCase{ "RootFolder", "/", "\"@/o/x.wav\" \"@/o/y.wav\" ", { "@/o/x.wav", "@/o/y.wav" },
                  "/\0@/o/x.wav\0@/o/y.wav\0\0"s },
        TextCase{ "FolderEndingInASeparator", "@/m/", "a.wav", { "a.wav" }, "@/m/a.wav\0"s },
        // Quotation marks in names: the files decide.
        TextCase{ "NameWithQuotationMarksAlone", "@/m", "say \"hi\".wav", { "say \"hi\".wav" },
                  "@/m/say \"hi\".wav\0"s },
        TextCase{ "NameWithQuotationMarksInAList", "@/m", "\"a.wav\" \"say \"hi\".wav\" ",
                  { "a.wav", "say \"hi\".wav" }, "@/m\0a.wav\0say \"hi\".wav\0\0"s },
        TextCase{ "NameHoldingTheSeparator", "@/m", "\"x\" \"y.wav\" \"a.wav\" ", { "x\" \"y.wav", "a.wav" },
                  "@/m\0x\" \"y.wav\0a.wav\0\0"s },
        TextCase{ "NameEndingInQuotationMarkAndBlank", "@/m", "\"e\" \" \"b.wav\" ", { "e\" ", "b.wav" },
                  "@/m\0e\" \0b.wav\0\0"s },
        TextCase{ "BothReadingsAreFilesTheEarliestSeparatorsWin", "@/m", "\"p\" \"q.wav\" ", { "p", "q.wav" },
                  "@/m\0p\0q.wav\0\0"s },
        // Texts that name no files (still being typed, say): Qt's reading.
        TextCase{ "ListOfNoFiles", "@/m", "\"n1.wav\" \"n2.wav\" ", { "n1.wav", "n2.wav" },
                  "@/m\0n1.wav\0n2.wav\0\0"s },
        TextCase{ "UnclosedList", "@/m", "\"say \"ho\".wav\" \"c", { "say ", ".wav", "c" },
                  "@/m\0say \0.wav\0c\0\0"s },
        TextCase{ "TwoBlanksBetweenNames", "@/m", "\"a.wav\"  \"b.wav\" ", { "a.wav", "b.wav" },
                  "@/m\0a.wav\0b.wav\0\0"s },
        TextCase{ "OnlyQuotationMarks", "@/m", "\"\" ", {}, "" }),
    [](const auto& info) { return std::string(info.param.label); });

// How the result names a chosen file: below the folder by the rest of its
// path, anywhere else by its whole path.
struct NameCase
{
    const char* label;
    std::string folder, path, name;
};

void PrintTo(const NameCase& c, std::ostream* os)
{
    *os << c.label;
}

class FileNameInFolder : public ::testing::TestWithParam<NameCase>
{
};

TEST_P(FileNameInFolder, IsRelativeOnlyWithinTheFolder)
{
    const NameCase& c = GetParam();
    EXPECT_EQ(AfxFileNames::NameIn(c.folder, c.path), c.name);
    EXPECT_EQ(AfxFileNames::PathOf(c.folder, c.name), c.path);
}

INSTANTIATE_TEST_SUITE_P(
    Paths, FileNameInFolder,
    ::testing::Values(NameCase{ "InTheFolder", "/music", "/music/a.wav", "a.wav" },
                      NameCase{ "InASubfolder", "/music", "/music/cd 1/a.wav", "cd 1/a.wav" },
                      NameCase{ "ElsewhereWhole", "/music/deep/folder", "/other/a.wav", "/other/a.wav" },
                      NameCase{ "InAFolderOfTheSamePrefix", "/music", "/music2/a.wav", "/music2/a.wav" },
                      NameCase{ "TheFolderItself", "/music", "/music", "/music" },
                      NameCase{ "InTheRootFolder", "/", "/a.wav", "a.wav" }),
    [](const auto& info) { return std::string(info.param.label); });

// 60,000 names in one quoted list, read in one pass: a walk that took stack
// per name overflowed from about 37,000.
TEST(FileNameTextSize, ALongListReadsWhole)
{
    WavBuilder dir;
    std::vector<std::string> names;
    for (int i = 0; i < 60000; ++i) {
        names.push_back("take " + std::to_string(i) + ".wav");
        WriteText(dir.Dir() + '/' + names.back(), "");
    }
    EXPECT_EQ(AfxFileNames::Read(AfxFileNames::Write(names), dir.Dir()), names);
}

} // namespace
