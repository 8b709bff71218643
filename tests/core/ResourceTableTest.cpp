// The resource tables compiled from res/kavro.rc: every dialog header and
// control, the combo entries, the string table, the version block and the
// icon (its file structure, and its pixels as Qt decodes them against the
// text pictures it was built from). Then the two build steps themselves:
// the style words res/rc2cpp.py implies, the faults in a script or an icon
// picture that must stop the build, and the version check against the
// project's version.
#include "afx/core/AfxResource.h"
#include "afx/core/AfxStyles.h"
#include "resource.h"

#include <QBuffer>
#include <QByteArray>
#include <QImage>
#include <QImageReader>

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#ifndef KAVRO_PYTHON3
#error "the build passes the Python interpreter the resource scripts run with"
#endif

namespace {

// One control as the compiled table must hold it. Position and size are in dialog units, as in the
// script, not in pixels. An id of -1 marks a control that is not addressed by id, so several in
// one dialog may share it.
struct ExpectedControl
{
    UINT dialogId;
    int id;
    const char* className;
    const char* text;
    // 0 for a control that shows no icon; otherwise the resource id of the icon, whose text is
    // then empty.
    int iconId;
    int x, y, cx, cy;
    // The complete style word, with the bits the compiler adds by itself. The OK button of dialog
    // 102 has 0x50010001: WS_CHILD and WS_VISIBLE (0x50000000), WS_TABSTOP (0x10000) and
    // BS_DEFPUSHBUTTON (1).
    DWORD style;
    DWORD exStyle;
};

// Both dialogs, control by control, in template order.
const ExpectedControl kControls[] = {
    { 100, -1, "STATIC", "", 128, 11, 17, 21, 20, 0x50000003, 0 },
    { 100, -1, "STATIC", " Verziószám 0.2", 0, 40, 23, 62, 8, 0x50020080, 0 },
    { 100, -1, "STATIC", "Copyright (C) 2026", 0, 41, 34, 98, 8, 0x50020000, 0 },
    { 100, 1, "BUTTON", "OK", 0, 164, 20, 50, 14, 0x50030001, 0 },
    { 100, -1, "STATIC", "Kavró, magyar nyelvü mp3 tömörítö", 0, 42, 11, 110, 8, 0x50020000, 0 },
    { 102, 1, "BUTTON", "Kiválasztás", 0, 7, 7, 50, 14, 0x50010001, 0 },
    { 102, 2, "BUTTON", "Kilépés", 0, 113, 7, 50, 14, 0x50010000, 0 },
    { 102, 1001, "SysListView32", "List2", 0, 7, 24, 331, 170, 0x50010009, 0x20000 },
    { 102, 1002, "BUTTON", "Konvertálás", 0, 60, 7, 50, 14, 0x50010000, 0 },
    { 102, 1003, "COMBOBOX", "", 0, 199, 7, 48, 55, 0x50210003, 0 },
    { 102, 1005, "COMBOBOX", "", 0, 290, 7, 48, 50, 0x50210003, 0 },
    { 102, -1, "STATIC", "Bitráta:", 0, 175, 9, 23, 8, 0x50020000, 0 },
    { 102, -1, "STATIC", "Minöség:", 0, 258, 9, 30, 8, 0x50020000, 0 },
};

TEST(ResourceTable, DialogHeaders)
{
    struct Row { UINT id; BOOL bEx; int cx, cy; DWORD style, exStyle; int itemCount; };
    const Row rows[] = {
        { IDD_ABOUTBOX, FALSE, 221, 55, 0x80C800C0, 0, 5 },
        { IDD_MAIN, TRUE, 345, 201, 0x90CF0040, 0x40000, 8 },
    };
    // The loop looks up only the ids in the rows, so this count is what catches a further dialog
    // in the table.
    EXPECT_EQ(AfxGetResources().dialogCount, 2);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.id);
        const AfxDlgTemplate* dlg = AfxFindDialogResource(row.id);
        // A fatal check, because the lines after it read through the pointer.
        ASSERT_NE(dlg, nullptr);
        EXPECT_EQ(dlg->bEx, row.bEx);
        EXPECT_EQ(dlg->x, 0);
        EXPECT_EQ(dlg->y, 0);
        EXPECT_EQ(dlg->cx, row.cx);
        EXPECT_EQ(dlg->cy, row.cy);
        EXPECT_EQ(dlg->style, row.style);
        EXPECT_EQ(dlg->exStyle, row.exStyle);
        EXPECT_STREQ(dlg->caption, "Kavró");
        EXPECT_STREQ(dlg->fontName, "MS Sans Serif");
        EXPECT_EQ(dlg->pointSize, 8);
        EXPECT_EQ(dlg->itemCount, row.itemCount);
    }
}

TEST(ResourceTable, DialogControlsInTemplateOrder)
{
    // The next control position for each dialog, indexed by the dialog id itself. 103 elements
    // reach just to id 102, so a dialog with a higher id in kControls needs a larger array.
    int index[103] = {};
    for (const ExpectedControl& want : kControls) {
        const AfxDlgTemplate* dlg = AfxFindDialogResource(want.dialogId);
        ASSERT_NE(dlg, nullptr);
        // Rows of one dialog must stand in template order, since each takes the next position: the
        // third row for 102 is compared with items[2], whatever its id.
        const int i = index[want.dialogId]++;
        SCOPED_TRACE(testing::Message() << "dialog " << want.dialogId << " control " << i);
        // Stops before items is read past its end when the table has fewer controls than expected.
        ASSERT_LT(i, dlg->itemCount);
        const AfxDlgItem& got = dlg->items[i];
        EXPECT_EQ(got.id, want.id);
        EXPECT_STREQ(got.className, want.className);
        EXPECT_STREQ(got.text, want.text);
        EXPECT_EQ(got.iconId, want.iconId);
        EXPECT_EQ(got.x, want.x);
        EXPECT_EQ(got.y, want.y);
        EXPECT_EQ(got.cx, want.cx);
        EXPECT_EQ(got.cy, want.cy);
        EXPECT_EQ(got.style, want.style) << std::hex << got.style;
        EXPECT_EQ(got.exStyle, want.exStyle) << std::hex << got.exStyle;
    }
    // The loop checks only controls that kControls lists. Comparing the totals, 5 and 8, also
    // finds controls that the compiled dialogs have beyond those.
    EXPECT_EQ(index[IDD_ABOUTBOX], AfxFindDialogResource(IDD_ABOUTBOX)->itemCount);
    EXPECT_EQ(index[IDD_MAIN], AfxFindDialogResource(IDD_MAIN)->itemCount);
}

TEST(ResourceTable, ComboEntriesInOrder)
{
    struct Row { int controlId; const char* text; };
    const Row rows[] = {
        { IDC_BITRATE, "56k" }, { IDC_BITRATE, "64k" }, { IDC_BITRATE, "112k" },
        { IDC_BITRATE, "128k" }, { IDC_BITRATE, "192k" }, { IDC_BITRATE, "256k" },
        { IDC_QUALITY, "alacsony" }, { IDC_QUALITY, "közepes" }, { IDC_QUALITY, "magas" },
    };
    const AfxResources& res = AfxGetResources();
    // Fatal because the loop below runs to the table's count and uses it to index the nine rows.
    ASSERT_EQ(res.dlgInitCount, static_cast<int>(std::size(rows)));
    for (int i = 0; i < res.dlgInitCount; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(res.dlgInit[i].dialogId, static_cast<UINT>(IDD_MAIN));
        EXPECT_EQ(res.dlgInit[i].controlId, rows[i].controlId);
        // The message number goes through from the script unchanged and is the same for all nine
        // entries. The compiler refuses 0x0180 for a combo box, as a fault row further down shows.
        EXPECT_EQ(res.dlgInit[i].message, 0x0403u);
        EXPECT_STREQ(res.dlgInit[i].text, rows[i].text);
    }
}

TEST(ResourceTable, StringTable)
{
    // A null text means that the id must not be found at all, which is different from being found
    // with an empty text.
    struct Row { UINT id; const char* text; };
    const Row rows[] = {
        { IDS_ABOUTBOX, "&Kavró..." },
        { IDS_COL_FILENAME, "Fájl név" },
        { IDS_COL_STATUS, "Státusz" },
        { IDS_DONE, "Kész." },
        { 105, nullptr },
        { IDS_ERR_WAV, "Wav fájl probléma :-(" },
        { IDS_ERR_ENCODER, "Mp3 készítési probléma :-(" },
        { IDS_ERR_MP3_CREATE, "Mp3 fájl létrehozás probléma." },
        { 100, nullptr },
        { 109, nullptr },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.id);
        const char* got = AfxFindStringResource(row.id);
        // The two cases need different checks: a missing id must give a null pointer. Where a text
        // is expected, EXPECT_STREQ reports a null result as a failure and does not read through
        // it.
        if (row.text == nullptr)
            EXPECT_EQ(got, nullptr);
        else
            EXPECT_STREQ(got, row.text);
    }
    // Seven of the rows above have a text, so together with this count they prove that the table
    // holds no other string.
    EXPECT_EQ(AfxGetResources().stringCount, 7);
}

TEST(ResourceTable, VersionBlock)
{
    const AfxVersionInfo* v = AfxGetResources().version;
    ASSERT_NE(v, nullptr);
    // File version and product version carry the same four numbers, so one array serves for both.
    const WORD version[4] = { 1, 0, 0, 1 };
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(v->fileVersion[i], version[i]);
        EXPECT_EQ(v->productVersion[i], version[i]);
    }
    EXPECT_EQ(v->fileFlagsMask, 0x3Fu);
    EXPECT_EQ(v->fileFlags, 0u);
    EXPECT_EQ(v->fileOS, 0x4u);
    EXPECT_EQ(v->fileType, 0x1u);
    EXPECT_EQ(v->fileSubtype, 0u);
    // The block's name is language and code page in hexadecimal, and must agree with the two
    // numbers after it: 0409 is 0x409, and 04b0 is 1200.
    EXPECT_STREQ(v->blockName, "040904b0");
    EXPECT_EQ(v->language, 0x409);
    EXPECT_EQ(v->codePage, 1200);

    struct Row { const char* key; const char* value; };
    const Row rows[] = {
        { "CompanyName", "" },
        { "FileDescription", "Kavró WAV-MP3 konverter" },
        { "FileVersion", "1, 0, 0, 1" },
        { "InternalName", "kavro" },
        { "LegalCopyright", "Copyright (C) 2026" },
        { "LegalTrademarks", "" },
        { "OriginalFilename", "kavro" },
        { "ProductName", "Kavró" },
        { "ProductVersion", "1, 0, 0, 1" },
    };
    // Checked before the loop because the table's count is used to index the nine rows. The order
    // of the strings counts too, as they are compared by position.
    ASSERT_EQ(v->stringCount, static_cast<int>(std::size(rows)));
    for (int i = 0; i < v->stringCount; ++i) {
        EXPECT_STREQ(v->strings[i].key, rows[i].key);
        EXPECT_STREQ(v->strings[i].value, rows[i].value);
    }
}

// ---------------------------------------------------------------------------
// The icon

unsigned le16(const BYTE* p) { return p[0] | (p[1] << 8); }
// Low half first, as icon files and bitmaps store their numbers: the bytes 28 00 00 00 give 40.
// le16 returns an unsigned value, so the high half can be shifted up without touching a sign bit.
unsigned le32(const BYTE* p) { return le16(p) | (le16(p + 2) << 16); }
// PNG stores its numbers high byte first, the opposite of the icon around it: the bytes 00 00 01
// 00 give 256.
unsigned be32(const BYTE* p) { return (p[0] << 24) | (p[1] << 16) | (p[2] << 8) | p[3]; }

// The standard 16-colour palette, as RGB.
const QRgb kPalette[16] = {
    0x000000, 0x800000, 0x008000, 0x808000, 0x000080, 0x800080, 0x008080, 0xC0C0C0,
    0x808080, 0xFF0000, 0x00FF00, 0xFFFF00, 0x0000FF, 0xFF00FF, 0x00FFFF, 0xFFFFFF,
};

// The two pictures as 16-colour bitmaps, then the sizes rendered from the
// scalable picture as PNG images, each entry's size the image's own.
TEST(ResourceTable, IconFileHoldsTwo16ColourImagesAndTheLargerSizesAsPng)
{
    const AfxIconResource* icon = AfxFindIconResource(IDR_MAINFRAME);
    ASSERT_NE(icon, nullptr);
    EXPECT_EQ(AfxGetResources().iconCount, 1);
    const BYTE* d = icon->data;
    // In the order of the icon's directory, which is not the order of size. The loop relies on the
    // two bitmaps being the first two entries.
    const unsigned sizes[] = { 32, 16, 48, 64, 128, 256 };
    const size_t count = std::size(sizes);
    // A header of 6 bytes and six directory entries of 16 make 102 bytes. They must all be there
    // before any field is read.
    ASSERT_GE(icon->size, 6u + count * 16);
    EXPECT_EQ(le16(d), 0u);      // reserved
    EXPECT_EQ(le16(d + 2), 1u);  // icon, not cursor
    ASSERT_EQ(le16(d + 4), count);

    // Where the next image has to begin. It starts right behind the directory, at 102, and moves
    // on by each image's length, so any gap or overlap shows at the image where it occurs.
    size_t end = 6 + count * 16;
    for (size_t i = 0; i < count; ++i) {
        SCOPED_TRACE(sizes[i]);
        const BYTE* e = d + 6 + 16 * i;
        EXPECT_EQ(e[0], sizes[i] % 256);   // 0 stands for 256
        EXPECT_EQ(e[1], sizes[i] % 256);
        const bool bitmap = i < 2;
        EXPECT_EQ(e[2], bitmap ? 16 : 0);               // colours
        EXPECT_EQ(le16(e + 6), bitmap ? 4u : 32u);      // bits per pixel
        // The entry gives the image's length first and then its offset from the start of the file.
        const size_t bytes = le32(e + 8), offset = le32(e + 12);
        // Keeps every read of this image inside the icon's data, as far as the entry's own length
        // is respected.
        ASSERT_LE(offset + bytes, icon->size);
        EXPECT_EQ(offset, end);      // images follow each other without gaps
        end = offset + bytes;

        const BYTE* bmp = d + offset;
        if (!bitmap) {
            // The checks below read up to byte 24: 8 for the signature, 4 for the chunk length, 4
            // for the chunk type, then width and height with 4 each.
            ASSERT_GE(bytes, 24u);
            // The length is given explicitly because the data is not a terminated string; the same
            // holds for the chunk type.
            EXPECT_EQ(std::string(reinterpret_cast<const char*>(bmp), 8), "\x89PNG\r\n\x1a\n");
            EXPECT_EQ(std::string(reinterpret_cast<const char*>(bmp + 12), 4), "IHDR");
            // The size inside the PNG must match the directory, though the entry can only say 0
            // for 256 while the PNG header holds the full number.
            EXPECT_EQ(be32(bmp + 16), sizes[i]);
            EXPECT_EQ(be32(bmp + 20), sizes[i]);
            continue;
        }
        // The size of the bitmap header, which fixes where the palette begins.
        EXPECT_EQ(le32(bmp), 40u);
        EXPECT_EQ(le32(bmp + 4), sizes[i]);
        EXPECT_EQ(le32(bmp + 8), 2 * sizes[i]);  // colour plane and mask
        EXPECT_EQ(le16(bmp + 12), 1u);
        EXPECT_EQ(le16(bmp + 14), 4u);
        EXPECT_EQ(le32(bmp + 16), 0u);           // uncompressed
        // Each row of 4-bit pixels is filled up to a multiple of 4 bytes. At 32 wide, 128 bits
        // make 16 bytes a row and 512 in all; at 16 wide, 8 bytes a row and 128 in all.
        const size_t xorBytes = (sizes[i] * 4 + 31) / 32 * 4 * sizes[i];
        // The mask has one bit a pixel with the same padding. At 16 wide, 2 bytes would do but a
        // row takes 4, so 64 bytes in all; at 32 wide there is no padding and it takes 128.
        const size_t andBytes = (sizes[i] + 31) / 32 * 4 * sizes[i];
        // Header, 16 palette entries of 4 bytes, colour plane and mask: 40 + 64 + 512 + 128 = 744
        // bytes for the 32 pixel image, and 40 + 64 + 128 + 64 = 296 for the 16 pixel one.
        EXPECT_EQ(bytes, 40 + 16 * 4 + xorBytes + andBytes);
        for (int c = 0; c < 16; ++c) {
            const BYTE* q = bmp + 40 + 4 * c;  // blue, green, red, 0
            // qRgb sets the alpha byte to 255, while kPalette holds the colour alone, so the same
            // alpha is added before comparing.
            EXPECT_EQ(qRgb(q[2], q[1], q[0]), kPalette[c] | 0xFF000000u) << "palette entry " << c;
        }
    }
    // The last image must reach exactly to the end, so no unused bytes follow it.
    EXPECT_EQ(end, icon->size);
}

// Reads one of res/kavro-icon-*.txt: rows of palette indices, -1 transparent.
std::vector<std::vector<int>> ReadPicture(const std::string& path)
{
    // A file that cannot be opened gives no rows and no error here; the caller's check of the
    // height then fails.
    std::ifstream in(path);
    std::vector<std::vector<int>> rows;
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#')
            continue;
        std::vector<int> row;
        // Each character is one pixel: a dot becomes -1, and a hexadecimal digit its value, so f
        // is 15. For any other character std::stoi throws, which ends the test.
        for (char ch : line)
            row.push_back(ch == '.' ? -1 : std::stoi(std::string(1, ch), nullptr, 16));
        rows.push_back(row);
    }
    return rows;
}

TEST(ResourceTable, QtDecodesIconAsItsTextPictures)
{
    const AfxIconResource* icon = AfxFindIconResource(IDR_MAINFRAME);
    ASSERT_NE(icon, nullptr);
    // The buffer works on this array through a pointer, and the reader on the buffer, so both have
    // to live as long as the reader does.
    QByteArray bytes(reinterpret_cast<const char*>(icon->data), static_cast<qsizetype>(icon->size));
    QBuffer buffer(&bytes);
    ASSERT_TRUE(buffer.open(QIODevice::ReadOnly));
    // Naming the format makes Qt use its icon decoder. If that plugin is not installed, canRead
    // below fails with the reason.
    QImageReader reader(&buffer, "ico");
    ASSERT_TRUE(reader.canRead()) << reader.errorString().toStdString();
    ASSERT_EQ(reader.imageCount(), 6);   // the two pictures first

    const char* pictures[2] = { "/res/kavro-icon-32.txt", "/res/kavro-icon-16.txt" };
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(pictures[i]);
        const auto want = ReadPicture(std::string(KAVRO_SOURCE_DIR) + pictures[i]);
        ASSERT_TRUE(reader.jumpToImage(i));
        // A failed read gives a null image and converting it leaves it null, so the check on the
        // next line still sees the failure.
        const QImage img = reader.read().convertToFormat(QImage::Format_ARGB32);
        ASSERT_FALSE(img.isNull()) << reader.errorString().toStdString();
        // The height comes first for a reason: with an empty picture this fatal check fails, and
        // want[0] on the next line is never read.
        ASSERT_EQ(img.height(), static_cast<int>(want.size()));
        ASSERT_EQ(img.width(), static_cast<int>(want[0].size()));
        int mismatches = 0;
        for (int y = 0; y < img.height(); ++y)
            for (int x = 0; x < img.width(); ++x) {
                const QRgb px = img.pixel(x, y);
                const int index = want[y][x];
                // For a transparent pixel only the alpha counts, whatever colour lies beneath it.
                // Any other pixel must be fully opaque and match its palette colour, compared
                // without the alpha byte because kPalette has none.
                const bool ok = index < 0 ? qAlpha(px) == 0
                                          : qAlpha(px) == 255 && (px & 0xFFFFFF) == kPalette[index];
                // The counter goes up only for wrong pixels, and only the first five are reported
                // one by one. A wholly wrong image thus gives a short report, while the check
                // below still has the full number.
                if (!ok && ++mismatches <= 5)
                    ADD_FAILURE() << "pixel " << x << "," << y << " is " << std::hex << px
                                  << ", the picture says " << index;
            }
        EXPECT_EQ(mismatches, 0);
        // Counts the see-through pixels of the text picture itself. Without any, the comparison
        // above would pass without ever having tested the icon's mask.
        int transparent = 0;
        for (const auto& row : want)
            for (int index : row)
                transparent += index < 0;
        EXPECT_GT(transparent, 0);  // the disc leaves its corners see-through
    }
    // Then the PNG images of the larger sizes.
    const int larger[] = { 48, 64, 128, 256 };
    // Images 0 and 1 are the text pictures, so size larger[i] is image 2 + i. Only the size is
    // compared, since there is no text picture to hold these pixels against.
    for (int i = 0; i < 4; ++i) {
        ASSERT_TRUE(reader.jumpToImage(2 + i));
        EXPECT_EQ(reader.read().size(), QSize(larger[i], larger[i])) << reader.errorString().toStdString();
    }
}

// ---------------------------------------------------------------------------
// The compiler

struct CompileResult
{
    // -1 when the script did not end normally, for example by a signal. The tests expect 0 or 1,
    // so that case fails either way.
    int status;           // exit status of rc2cpp.py
    std::string errors;   // its standard error
    std::string output;   // the generated C++, empty when none was written
};

// Runs the two Python scripts as the build does, each as a process of its own, with all input and
// output in a temporary folder made for each test. The tests see only what a build would see: the
// exit status, the error text and the file written.
class ResourceCompiler : public testing::Test
{
protected:
    void SetUp() override
    {
        // An array and not a pointer to a literal, because mkdtemp writes the folder's final name
        // over the X characters.
        char tmpl[] = "/tmp/kavro-rc2cpp-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        m_dir = tmpl;
    }
    void TearDown() override
    {
        // With an error code the removal cannot throw, so a folder that will not go away does not
        // fail the test.
        std::error_code ec;
        std::filesystem::remove_all(m_dir, ec);
    }

    // Compiles a script whose first lines include the framework's styles and
    // define IDC_ONE 5; icons may name the program's built kavro.ico.
    // Options are added to rc2cpp.py's command line as they stand.
    CompileResult Compile(const std::string& body, const std::string& options = "")
    {
        const std::string script = m_dir + "/test.rc";
        const std::string out = m_dir + "/out.cpp";
        const std::string err = m_dir + "/stderr.txt";
        // A test compiles many scripts in the same folder. Without this, the tables of an earlier
        // good run would still be there after a failed one and look like its output.
        std::filesystem::remove(out);
        {
            // The block closes the stream, so the whole script is on disk before the compiler
            // starts.
            std::ofstream f(script);
            f << "#include \"afx/core/AfxStyles.h\"\n#define IDC_ONE 5\n" << body;
        }
        // The folder macros must be string literals, as they are joined with their neighbours at
        // compile time. The first include folder serves AfxStyles.h, the second the built
        // kavro.ico. The options go in without quotation marks, so one string can hold several.
        const std::string cmd = std::string(KAVRO_PYTHON3) + " '" KAVRO_SOURCE_DIR "/res/rc2cpp.py'"
            " -I '" KAVRO_SOURCE_DIR "/src' -I '" KAVRO_BINARY_DIR "/res' " + options +
            " -o '" + out + "' '" + script + "' 2>'" + err + "'";
        const int raw = std::system(cmd.c_str());
        CompileResult r;
        // std::system returns a wait status, not the exit status, so the number has to be taken
        // out of it, and only after a normal end.
        r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
        r.errors = ReadAll(err);
        // A file that was never written reads as an empty string, which is how the tests recognise
        // that there is no output.
        r.output = ReadAll(out);
        return r;
    }

    // Builds an icon from one picture file with res/txt2ico.py.
    CompileResult BuildIcon(const std::string& picture)
    {
        // The tests look for this file name in the error messages, so it must stay as it is.
        const std::string in = m_dir + "/picture.txt";
        {
            std::ofstream f(in);
            f << picture;
        }
        return BuildIconFrom("'" + in + "'");
    }

    // Builds out.ico from the files given (quoted, as on a command line).
    CompileResult BuildIconFrom(const std::string& files)
    {
        const std::string out = m_dir + "/out.ico";
        const std::string err = m_dir + "/stderr.txt";
        // As in Compile, so that an icon from an earlier call is not taken for the result of this
        // one.
        std::filesystem::remove(out);
        const std::string cmd = std::string(KAVRO_PYTHON3) + " '" KAVRO_SOURCE_DIR "/res/txt2ico.py'"
            " -o '" + out + "' " + files + " 2>'" + err + "'";
        const int raw = std::system(cmd.c_str());
        CompileResult r;
        r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
        r.errors = ReadAll(err);
        r.output = ReadAll(out);
        return r;
    }

    // A script with a fault fails with its file:line and writes no tables.
    static void ExpectFault(const CompileResult& r, int line, const char* message)
    {
        EXPECT_EQ(r.status, 1);
        EXPECT_NE(r.errors.find("test.rc:" + std::to_string(line) + ": error: "), std::string::npos) << r.errors;
        EXPECT_NE(r.errors.find(message), std::string::npos) << r.errors;
        EXPECT_TRUE(r.output.empty()) << "a failed run must write no tables";
    }

    // Gives an empty string for a file that does not exist as well as for an empty one; callers
    // cannot tell the two apart.
    static std::string ReadAll(const std::string& path)
    {
        std::ifstream f(path);
        std::stringstream ss;
        ss << f.rdbuf();
        return ss.str();
    }

    std::string m_dir;
};

// Writes a word in the form the generated tables use, so it can be searched for as text:
// 0x50020000 becomes "0x50020000u". The digits are upper case and always eight, which with prefix,
// suffix and terminator takes 12 of the 16 bytes.
std::string Hex(DWORD v)
{
    char buf[16];
    std::snprintf(buf, sizeof buf, "0x%08Xu", v);
    return buf;
}

TEST_F(ResourceCompiler, ControlStylesGetTheImpliedBits)
{
    struct Row { const char* statement; DWORD style; DWORD exStyle; };
    // Each statement starts from its own default bits, and the style given adds to them, while NOT
    // takes a bit away. LTEXT alone has 0x50020000; NOT WS_GROUP removes 0x20000 and leaves
    // 0x50000000. For PUSHBUTTON, NOT WS_TABSTOP | WS_GROUP removes 0x10000 and then adds 0x20000.
    const Row rows[] = {
        { "LTEXT \"t\", IDC_ONE, 1, 2, 30, 8", 0x50020000, 0 },
        { "LTEXT \"t\", IDC_ONE, 1, 2, 30, 8, NOT WS_GROUP", 0x50000000, 0 },
        { "LTEXT \"t\", IDC_ONE, 1, 2, 30, 8, SS_NOPREFIX, WS_EX_STATICEDGE", 0x50020080, 0x20000 },
        { "PUSHBUTTON \"t\", IDC_ONE, 1, 2, 30, 8", 0x50010000, 0 },
        { "PUSHBUTTON \"t\", IDC_ONE, 1, 2, 30, 8, NOT WS_TABSTOP | WS_GROUP", 0x50020000, 0 },
        { "DEFPUSHBUTTON \"t\", IDC_ONE, 1, 2, 30, 8", 0x50010001, 0 },
        { "COMBOBOX IDC_ONE, 1, 2, 30, 8", 0x50010001, 0 },
        { "COMBOBOX IDC_ONE, 1, 2, 30, 8, CBS_DROPDOWNLIST | WS_VSCROLL", 0x50210003, 0 },
        { "ICON 7, IDC_ONE, 1, 2", 0x50000003, 0 },
        { "CONTROL \"t\", IDC_ONE, \"STATIC\", SS_ICON, 1, 2, 30, 8", 0x50000003, 0 },
        { "CONTROL \"t\", IDC_ONE, \"BUTTON\", NOT WS_VISIBLE, 1, 2, 30, 8, WS_EX_STATICEDGE", 0x40000000, 0x20000 },
        { "CONTROL \"t\", IDC_ONE, \"BUTTON\", 0x1 | (WS_GROUP + WS_TABSTOP), 1, 2, 30, 8", 0x50030001, 0 },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.statement);
        // Icon 7 is defined in every script because the ICON row names it, and a control with an
        // undefined icon would stop the compiler.
        const CompileResult r = Compile(std::string("7 ICON \"kavro.ico\"\n1 DIALOG 0, 0, 50, 50\nBEGIN\n    ")
                                        + row.statement + "\nEND\n");
        ASSERT_EQ(r.status, 0) << r.errors;
        // The two words are searched for together with the closing brace, as the last fields of a
        // control's entry. The dialog's own style word therefore cannot match by chance.
        EXPECT_NE(r.output.find(", " + Hex(row.style) + ", " + Hex(row.exStyle) + " },"), std::string::npos)
            << r.output;
    }
}

TEST_F(ResourceCompiler, DialogStylesGetTheImpliedBits)
{
    struct Row { const char* statements; DWORD style; };
    // A STYLE statement replaces the defaults: WS_POPUP with a caption gives 0x80000000 +
    // 0x00C00000, without the 0x00080000 of WS_SYSMENU. The last row shows that NOT WS_CAPTION
    // also holds against a CAPTION statement that comes after it.
    const Row rows[] = {
        { "", 0x80880000 },                                   // WS_POPUP | WS_BORDER | WS_SYSMENU
        { "CAPTION \"c\"\n", 0x80C80000 },                   // + WS_CAPTION
        { "FONT 8, \"MS Sans Serif\"\n", 0x80880040 },       // + DS_SETFONT
        { "STYLE WS_POPUP\nCAPTION \"c\"\n", 0x80C00000 },
        { "STYLE WS_POPUP | NOT WS_CAPTION\nCAPTION \"c\"\n", 0x80000000 },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.statements);
        const CompileResult r = Compile(std::string("1 DIALOG 0, 0, 50, 50\n") + row.statements
                                        + "BEGIN\nLTEXT \"t\", IDC_ONE, 1, 2, 30, 8\nEND\n");
        ASSERT_EQ(r.status, 0) << r.errors;
        // Here an extended style of 0 and the start of a string follow the style, which is the
        // form of a dialog's entry; a control's entry ends after its extended style.
        EXPECT_NE(r.output.find(", " + Hex(row.style) + ", 0x00000000u, \""), std::string::npos) << r.output;
    }
}

TEST_F(ResourceCompiler, FaultsStopTheBuildWithFileAndLine)
{
    // The scripts start with two lines of their own, so the faulty line of a
    // body's first line is 3.
    struct Row { const char* body; int line; const char* message; };
    const Row rows[] = {
        { "1 DIALOG 0, 0, 50, 50\nBEGIN\n  LTEXT \"t\", IDC_NOPE, 1, 2, 30, 8\nEND\n", 5,
          "unknown control id 'IDC_NOPE'" },
        { "IDD_NOPE DIALOG 0, 0, 50, 50\nBEGIN\nEND\n", 3, "unknown resource id 'IDD_NOPE'" },
        { "STRINGTABLE\nBEGIN\n  IDS_NOPE \"x\"\nEND\n", 5, "unknown string id 'IDS_NOPE'" },
        { "MENUITEM \"x\", 5\n", 3, "unknown statement 'MENUITEM'" },
        { "1 MENU\nBEGIN\nEND\n", 3, "unknown resource type 'MENU'" },
        { "1 DIALOG 0, 0, 50, 50\nBEGIN\n  EDITTEXT IDC_ONE, 1, 2, 30, 8\nEND\n", 5,
          "unknown control statement 'EDITTEXT'" },
        { "1 DIALOG 0, 0, 50, 50\nSTYLE WS_POPUP | WS_FOO\nBEGIN\nEND\n", 4, "unknown style 'WS_FOO'" },
        { "1 DIALOG 0, 0, 50, 50\nMENU 5\nBEGIN\nEND\n", 4, "unsupported dialog statement 'MENU'" },
        { "1 DIALOG 0, 0, 50, 50\nBEGIN\n  CONTROL \"t\", IDC_ONE, \"Edit\", 0, 1, 2, 30, 8\nEND\n", 5,
          "unknown control class 'Edit'" },
        { "1 DIALOG 0, 0, 50, 50\nBEGIN\n  LTEXT \"t\", IDC_ONE, 1, 2, 30, 8, 0, 0, 77\nEND\n", 5,
          "too many control parameters" },
        { "1 DIALOG 0, 0, 50, 50\nBEGIN\n  LTEXT \"a\", IDC_ONE, 1, 2, 30, 8\n"
          "  LTEXT \"b\", IDC_ONE, 1, 2, 30, 8\nEND\n", 6, "control id 5 is used twice" },
        { "1 DIALOG 0, 0, 50, 50\nBEGIN\n  ICON 9, IDC_ONE, 1, 2\nEND\n", 5, "icon 9 is not defined" },
        { "1 DIALOG 0, 0, 50, 50\nBEGIN\n  LTEXT \"t\", IDC_ONE, 1, 2, 70000, 8\nEND\n", 5,
          "width 70000 is outside" },
        { "1 DIALOG 0, 0, 50, 50\nBEGIN\n  COMBOBOX IDC_ONE, 1, 2, 30, 8\nEND\n"
          "1 DLGINIT\nBEGIN\n  IDC_ONE, 0x403, 3, 0, \"abc\\0\"\n  0\nEND\n", 9, "does not match its text" },
        { "1 DIALOG 0, 0, 50, 50\nBEGIN\n  LTEXT \"t\", IDC_ONE, 1, 2, 30, 8\nEND\n"
          "1 DLGINIT\nBEGIN\n  IDC_ONE, 0x403, 2, 0, \"a\\0\"\n  0\nEND\n", 9, "to control 5, a STATIC" },
        { "1 DIALOG 0, 0, 50, 50\nBEGIN\n  COMBOBOX IDC_ONE, 1, 2, 30, 8\nEND\n"
          "1 DLGINIT\nBEGIN\n  IDC_ONE, 0x180, 2, 0, \"a\\0\"\n  0\nEND\n", 9, "message 0x0180 is not supported" },
        { "STRINGTABLE\nBEGIN\n  1 \"a\"\n  1 \"b\"\nEND\n", 6, "string 1 is defined twice" },
        { "STRINGTABLE\nBEGIN\n  1 L\"a\"\nEND\n", 5, "wide strings" },
        { "STRINGTABLE\nBEGIN\n  1 \"a\\q\"\nEND\n", 5, "unknown escape" },
        { "STRINGTABLE\nBEGIN\n  1 \"open\nEND\n", 5, "unterminated string" },
        { "#pragma code_page(1250)\n", 3, "code page 1250 is not supported" },
        { "#if 1\n", 3, "unsupported directive '#if'" },
        { "#define F(x) x\n", 3, "function-like macro" },
        { "#include \"nope.h\"\n", 3, "cannot find 'nope.h'" },
        { "7 ICON \"missing.ico\"\n", 3, "cannot find 'missing.ico'" },
        { "VS_VERSION_INFO VERSIONINFO\nFILEVERSION 1,0,0,1\nBEGIN\n  BLOCK \"StringFileInfo\"\n  BEGIN\n"
          "    BLOCK \"040e04b0\"\n    BEGIN\n      VALUE \"ProductName\", \"x\"\n    END\n  END\n"
          "  BLOCK \"VarFileInfo\"\n  BEGIN\n    VALUE \"Translation\", 0x409, 1200\n  END\nEND\n", 8,
          "does not match the translation" },
        // Forms the program's script does not use stop the build too.
        { "1 DIALOG 0, 0, 50, 50\n{\n}\n", 4, "unexpected character '{'" },
        { "#undef IDC_ONE\n", 3, "unsupported directive '#undef'" },
        { "STRINGTABLE\nBEGIN\n  1 \"\\x41\"\nEND\n", 5, "unknown escape '\\x'" },
        { "STRINGTABLE\nBEGIN\n  1 \"\\101\"\nEND\n", 5, "unknown escape '\\101'" },
        { "STRINGTABLE\nBEGIN\n  010 \"a\"\nEND\n", 5, "malformed number '01'" },
        { "STRINGTABLE\nBEGIN\n  2 * 3 \"a\"\nEND\n", 5, "unexpected character '*'" },
        { "STRINGTABLE\nBEGIN\n  1 Minöség\nEND\n", 5, "unexpected character 'ö'" },  // a text without quotes
        { "1 DIALOG 0, 0, 50, 50\nBEGIN\n  COMBOBOX IDC_ONE, 1, 2, 30, 8\nEND\n"
          "1 DLGINIT\nBEGIN\n  IDC_ONE, 0x403, 2L, \"a\\0\"\n  0\nEND\n", 9,
          "data length (low word) is a 32-bit value (L)" },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.body);
        // Only a part of the message is compared, so its wording may grow around that part, but
        // the line must be exact.
        ExpectFault(Compile(row.body), row.line, row.message);
    }
}

// The build hands rc2cpp.py the project's version; the version resource's
// numbers, and its version texts where given, must say the same.
TEST_F(ResourceCompiler, VersionResourceMustCarryTheProjectsVersion)
{
    const auto script = [](const char* fixed, const char* texts) {
        return std::string("VS_VERSION_INFO VERSIONINFO\n") + fixed
            + "BEGIN\n  BLOCK \"StringFileInfo\"\n  BEGIN\n    BLOCK \"040904b0\"\n    BEGIN\n" + texts
            + "    END\n  END\n  BLOCK \"VarFileInfo\"\n  BEGIN\n    VALUE \"Translation\", 0x409, 1200\n"
              "  END\nEND\n";
    };
    const char* both = "FILEVERSION 1,0,0,1\nPRODUCTVERSION 1,0,0,1\n";
    const char* texts = "VALUE \"FileVersion\", \"1, 0, 0, 1\"\nVALUE \"ProductVersion\", \"1, 0, 0, 1\"\n";
    // line 0: the script compiles.
    struct Row { std::string body; const char* version; int line; const char* message; };
    const Row rows[] = {
        { script(both, texts), "1.0.0.1", 0, nullptr },
        // Missing parts count as 0 on either side.
        { script("FILEVERSION 1,2\nPRODUCTVERSION 1,2,0,0\n", ""), "1.2.0", 0, nullptr },
        { script("FILEVERSION 1,0,0,2\nPRODUCTVERSION 1,0,0,1\n", texts), "1.0.0.1", 4,
          "FILEVERSION 1,0,0,2 differs from the project's version 1.0.0.1" },
        { script("FILEVERSION 1,0,0,1\nPRODUCTVERSION 2,0\n", texts), "1.0.0.1", 5,
          "PRODUCTVERSION 2,0,0,0 differs from the project's version 1.0.0.1" },
        { script("FILEVERSION 1,0,0,1\n", texts), "1.0.0.1", 3, "the version resource has no PRODUCTVERSION" },
        { script(both, "VALUE \"FileVersion\", \"1, 0, 0, 2\"\n"), "1.0.0.1", 11,
          "\"FileVersion\" is \"1, 0, 0, 2\"; the project's version 1.0.0.1 reads \"1, 0, 0, 1\"" },
        { script(both, "VALUE \"ProductName\", \"x\"\nVALUE \"ProductVersion\", \"1.0.0.1\"\n"), "1.0.0.1", 12,
          "\"ProductVersion\" is \"1.0.0.1\"" },
        { "STRINGTABLE\nBEGIN\n  1 \"a\"\nEND\n", "1.0.0.1", 1, "the script has no VERSIONINFO" },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.body);
        const CompileResult r = Compile(row.body, std::string("--expect-version ") + row.version);
        // Rows that compile have no message, so they must not reach ExpectFault.
        if (row.line != 0) {
            ExpectFault(r, row.line, row.message);
            continue;
        }
        EXPECT_EQ(r.status, 0) << r.errors;
        EXPECT_FALSE(r.output.empty());
    }
}

TEST_F(ResourceCompiler, MalformedIconPicturesStopTheBuild)
{
    struct Row { const char* picture; const char* where; const char* message; };
    const Row rows[] = {
        { "# comment\n.0\nfg\n", "picture.txt:3: error: ", "'g' is neither a palette index" },
        { "..\n...\n", "picture.txt:2: error: ", "row has 3 pixels, the first row has 2" },
        { "...\n...\n", "picture.txt: error: ", "3 wide but 2 high" },
        { "..\n\n..\n", "picture.txt:3: error: ", "picture rows after a blank line" },
        { "# only a comment\n", "picture.txt: error: ", "no picture" },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.picture);
        const CompileResult r = BuildIcon(row.picture);
        // ExpectFault does not serve here, as it looks for test.rc and always wants a line number.
        EXPECT_EQ(r.status, 1);
        EXPECT_NE(r.errors.find(row.where), std::string::npos) << r.errors;
        EXPECT_NE(r.errors.find(row.message), std::string::npos) << r.errors;
        EXPECT_TRUE(r.output.empty());
    }
}

// The larger sizes go into the icon as PNG images; a file that is no PNG,
// or is not square, stops txt2ico.py, and an icon whose PNG image is not the
// size its entry says stops rc2cpp.py.
TEST_F(ResourceCompiler, MalformedPngImagesStopTheBuild)
{
    // The stream is a temporary that closes at the end of the statement, so the text is on disk
    // before txt2ico.py reads it.
    std::ofstream(m_dir + "/text.png") << "not a picture";
    ASSERT_TRUE(QImage(48, 32, QImage::Format_ARGB32).save(QString::fromStdString(m_dir + "/wide.png")));
    struct Row { const char* file; const char* message; };
    const Row rows[] = {
        { "text.png", "text.png: error: not a PNG file" },
        { "wide.png", "wide.png: error: the image is 48 wide but 32 high" },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.file);
        const CompileResult r = BuildIconFrom("'" + m_dir + "/" + row.file + "'");
        EXPECT_EQ(r.status, 1);
        EXPECT_NE(r.errors.find(row.message), std::string::npos) << r.errors;
        EXPECT_TRUE(r.output.empty());
    }

    // A 48 pixel PNG in the icon, its entry changed to say 64.
    QImage square(48, 48, QImage::Format_ARGB32);
    square.fill(Qt::blue);
    ASSERT_TRUE(square.save(QString::fromStdString(m_dir + "/square.png")));
    // Must succeed first: it leaves a well-formed out.ico in the folder, so that the size changed
    // below is its only fault.
    ASSERT_EQ(BuildIconFrom("'" + m_dir + "/square.png'").status, 0);
    {
        // Opened for reading and writing so that the contents stay; opening for writing alone
        // would empty the file.
        std::fstream ico(m_dir + "/out.ico", std::ios::in | std::ios::out | std::ios::binary);
        // The first directory entry follows the 6-byte header and begins with width and height,
        // one byte each. Both become 64, while the PNG's own header still says 48.
        ico.seekp(6);
        ico.put(64).put(64);
    }
    const CompileResult r = Compile("7 ICON \"out.ico\"\n", "-I '" + m_dir + "'");
    ExpectFault(r, 3, "image 0's PNG header does not match its directory entry");
}

} // namespace
