// How a path too long for its cell is shortened: the folders give way first,
// in their middle, so the start of the path and the whole file name stay;
// only a file name that alone does not fit is shortened, in its middle. The
// widths here are counted in characters (each UTF-16 unit one wide, as a
// monospaced font would set them), so each row reads as what it shows.
#include "afx/win/detail/AfxElidePath.h"

#include <gtest/gtest.h>

#include <ostream>

namespace {

int Characters(const QString& text)
{
    return static_cast<int>(text.size());
}

QString Shown(const QString& path, int width)
{
    return afx::ElidePath(path, width, Characters);
}

struct WidthCase
{
    const char* path;
    int width;
    const char* shown;
};

void PrintTo(const WidthCase& c, std::ostream* os)
{
    *os << '"' << c.path << "\" in " << c.width;
}

class ElidePath : public ::testing::TestWithParam<WidthCase>
{
};

TEST_P(ElidePath, GivesUpTheFoldersBeforeTheFileName)
{
    const WidthCase& c = GetParam();
    const QString shown = Shown(QString::fromUtf8(c.path), c.width);
    EXPECT_EQ(shown.toStdString(), c.shown);
    EXPECT_LE(Characters(shown), c.width);
}

// "/zene/Bartók Béla/01 - Allegro.wav": 34 characters, its file name 16.
INSTANTIATE_TEST_SUITE_P(
    Widths, ElidePath,
    ::testing::Values(WidthCase{ "/zene/Bartók Béla/01 - Allegro.wav", 40, "/zene/Bartók Béla/01 - Allegro.wav" },
                      WidthCase{ "/zene/Bartók Béla/01 - Allegro.wav", 34, "/zene/Bartók Béla/01 - Allegro.wav" },
                      // The folders' middle goes; the start of the path stays.
                      WidthCase{ "/zene/Bartók Béla/01 - Allegro.wav", 33, "/zene/Ba…ók Béla/01 - Allegro.wav" },
                      WidthCase{ "/zene/Bartók Béla/01 - Allegro.wav", 25, "/zen…éla/01 - Allegro.wav" },
                      WidthCase{ "/zene/Bartók Béla/01 - Allegro.wav", 19, "/…/01 - Allegro.wav" },
                      WidthCase{ "/zene/Bartók Béla/01 - Allegro.wav", 18, "…/01 - Allegro.wav" },
                      // No room for "…/": the file name alone, whole while it fits.
                      WidthCase{ "/zene/Bartók Béla/01 - Allegro.wav", 17, "01 - Allegro.wav" },
                      WidthCase{ "/zene/Bartók Béla/01 - Allegro.wav", 16, "01 - Allegro.wav" },
                      // Then the file name's middle, keeping its end (the extension).
                      WidthCase{ "/zene/Bartók Béla/01 - Allegro.wav", 15, "01 - Al…gro.wav" },
                      WidthCase{ "/zene/Bartók Béla/01 - Allegro.wav", 8, "01 -…wav" },
                      WidthCase{ "/zene/Bartók Béla/01 - Allegro.wav", 1, "…" },
                      WidthCase{ "/zene/Bartók Béla/01 - Allegro.wav", 0, "" },
                      // A file name without folders, one in the root, a folder.
                      WidthCase{ "Allegro.wav", 11, "Allegro.wav" },
                      WidthCase{ "Allegro.wav", 10, "Alleg….wav" },
                      WidthCase{ "/a.wav", 5, "a.wav" },
                      WidthCase{ "/a.wav", 3, "a…v" },
                      WidthCase{ "/zene/Bartók Béla/", 10, "/zene…éla/" },
                      WidthCase{ "", 0, "" }),
    [](const ::testing::TestParamInfo<WidthCase>& info) {
        return "Case" + std::to_string(info.index) + "Width" + std::to_string(info.param.width);
    });

// Cuts fall between letters: an accent written as a letter of its own (as
// macOS writes "é") stays with its "e", and a character beyond 16 bits
// (two UTF-16 units) is never split, at any width.
TEST(ElidePathCuts, NeverSplitALetterFromItsAccentNorACharacterInTwo)
{
    const QString decomposed = QStringLiteral("/e\u0301e\u0301e\u0301e\u0301e\u0301/e\u0301e\u0301e\u0301.wav");
    const QString wide = QStringLiteral("/\U0001F3B5\U0001F3B5\U0001F3B5\U0001F3B5/\U0001F3B5\U0001F3B5.wav");
    for (const QString& path : { decomposed, wide }) {
        for (int width = 0; width <= Characters(path); ++width) {
            SCOPED_TRACE(testing::Message() << path.toStdString() << " in " << width);
            const QString shown = Shown(path, width);
            EXPECT_LE(Characters(shown), width);
            EXPECT_EQ(shown.count(u'e'), shown.count(QChar(0x0301))) << shown.toStdString();
            EXPECT_TRUE(shown.isValidUtf16()) << shown.toStdString();
        }
    }
}

} // namespace
