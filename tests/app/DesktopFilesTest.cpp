// The installed program as a desktop sees it. `cmake --install` into a
// temporary prefix puts the executable, the menu entry, the icon theme's PNG
// files and the AppStream metainfo where desktops and software centres look
// for them; the entry and the metainfo pass their validators and name what
// was installed; the PNG files show the program's own icon pictures, the
// larger sizes rendered from the scalable one installed beside them; the
// version software centres show is the version resource's; and the licence
// is LICENSE's.
#include "RunProgram.h"

#include "afx/core/AfxResource.h"
#include "resource.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>
#include <QMap>
#include <QPainter>
#include <QXmlStreamReader>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#ifndef KAVRO_CMAKE_COMMAND
#error "the build passes the path of cmake"
#endif

namespace {

QString VersionString(LPCSTR key)
{
    const AfxVersionInfo* version = AfxGetResources().version;
    if (!version)
        return {};
    for (int i = 0; i < version->stringCount; ++i)
        if (std::string_view(version->strings[i].key) == key)
            return QString::fromUtf8(version->strings[i].value);
    return {};
}

QString Dotted(const WORD v[4])
{
    return QStringLiteral("%1.%2.%3.%4").arg(v[0]).arg(v[1]).arg(v[2]).arg(v[3]);
}

// The keys of the [Desktop Entry] group of a desktop file.
QMap<QString, QString> ReadDesktopEntry(const QString& path)
{
    QMap<QString, QString> entry;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return entry;
    bool inGroup = false;
    for (const QString& raw : QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'))) {
        const QString line = raw.trimmed();
        if (line.startsWith(QLatin1Char('[')))
            inGroup = line == QStringLiteral("[Desktop Entry]");
        else if (inGroup && line.contains(QLatin1Char('=')) && !line.startsWith(QLatin1Char('#')))
            entry.insert(line.section(QLatin1Char('='), 0, 0), line.section(QLatin1Char('='), 1));
    }
    return entry;
}

// What the metainfo file says about the component.
struct Metainfo
{
    QString id;
    QString launchable;   // the desktop-id
    QString binary;       // provides/binary
    QStringList releases;
    QString name;
    QString stockIcon;
    QSize iconSize;
    QString projectLicense;
};

Metainfo ReadMetainfo(const QString& path)
{
    Metainfo info;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return info;
    QXmlStreamReader xml(&file);
    while (!xml.atEnd()) {
        if (xml.readNext() != QXmlStreamReader::StartElement)
            continue;
        const auto tag = xml.name();
        if (tag == QStringLiteral("release"))
            info.releases << xml.attributes().value(QStringLiteral("version")).toString();
        else if (tag == QStringLiteral("id"))
            info.id = xml.readElementText();
        else if (tag == QStringLiteral("launchable"))
            info.launchable = xml.readElementText();
        else if (tag == QStringLiteral("binary"))
            info.binary = xml.readElementText();
        else if (tag == QStringLiteral("icon") && xml.attributes().value(QStringLiteral("type")) == QStringLiteral("stock")) {
            info.iconSize = QSize(xml.attributes().value(QStringLiteral("width")).toInt(),
                                  xml.attributes().value(QStringLiteral("height")).toInt());
            info.stockIcon = xml.readElementText();
        }
        else if (tag == QStringLiteral("name") && !xml.attributes().hasAttribute(QStringLiteral("xml:lang")))
            info.name = xml.readElementText();
        else if (tag == QStringLiteral("project_license"))
            info.projectLicense = xml.readElementText();
    }
    EXPECT_FALSE(xml.hasError()) << xml.errorString().toStdString();
    return info;
}

class InstalledDesktopFiles : public ::testing::Test
{
protected:
    void SetUp() override
    {
        std::string pattern = testing::TempDir() + "kavro-prefix-XXXXXX";
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        m_prefix = QString::fromStdString(pattern);
        const ProgramResult r = RunProgram(QStringLiteral(KAVRO_CMAKE_COMMAND),
                                           { QStringLiteral("--install"), QStringLiteral(KAVRO_BINARY_DIR),
                                             QStringLiteral("--prefix"), m_prefix });
        ASSERT_TRUE(r.Succeeded()) << r.out.constData() << r.err.constData();
    }

    void TearDown() override
    {
        std::error_code ignored;
        std::filesystem::remove_all(m_prefix.toStdString(), ignored);
    }

    QString Installed(const QString& relative) const { return m_prefix + QLatin1Char('/') + relative; }

    QString DesktopFile() const { return Installed(QStringLiteral("share/applications/kavro.desktop")); }
    QString MetainfoFile() const { return Installed(QStringLiteral("share/metainfo/kavro.metainfo.xml")); }
    QString IconFile(int size) const
    {
        return Installed(QStringLiteral("share/icons/hicolor/%1x%1/apps/kavro.png").arg(size));
    }

    QString m_prefix;
};

TEST_F(InstalledDesktopFiles, AreWhereDesktopsLookAndNameEachOther)
{
    const QMap<QString, QString> entry = ReadDesktopEntry(DesktopFile());
    ASSERT_FALSE(entry.isEmpty()) << "no menu entry at " << DesktopFile().toStdString();
    EXPECT_EQ(entry.value(QStringLiteral("Type")), QStringLiteral("Application"));
    EXPECT_EQ(entry.value(QStringLiteral("Name")), VersionString("ProductName"));
    EXPECT_EQ(entry.value(QStringLiteral("Terminal")), QStringLiteral("false"));
    const QStringList categories = entry.value(QStringLiteral("Categories")).split(QLatin1Char(';'), Qt::SkipEmptyParts);
    EXPECT_TRUE(categories.contains(QStringLiteral("AudioVideo")) && categories.contains(QStringLiteral("Audio")))
        << entry.value(QStringLiteral("Categories")).toStdString();
    EXPECT_FALSE(entry.value(QStringLiteral("Comment[hu]")).isEmpty());
    EXPECT_FALSE(entry.value(QStringLiteral("Comment")).isEmpty());

    // Exec starts the installed program (which takes no arguments), Icon
    // finds the installed pictures in the icon theme.
    const QString exec = entry.value(QStringLiteral("Exec"));
    const QFileInfo program(Installed(QStringLiteral("bin/") + exec));
    EXPECT_TRUE(program.isFile() && program.isExecutable()) << "Exec=" << exec.toStdString();
    for (int size : { 32, 16 }) {
        const QString icon = Installed(QStringLiteral("share/icons/hicolor/%1x%1/apps/%2.png")
                                           .arg(size)
                                           .arg(entry.value(QStringLiteral("Icon"))));
        EXPECT_TRUE(QFileInfo::exists(icon)) << icon.toStdString();
    }

    const Metainfo info = ReadMetainfo(MetainfoFile());
    EXPECT_EQ(info.id, QStringLiteral("kavro"));
    EXPECT_EQ(info.name, VersionString("ProductName"));
    EXPECT_EQ(Installed(QStringLiteral("share/applications/") + info.launchable), DesktopFile());
    EXPECT_EQ(info.binary, exec);
}

// The version has one home, the version resource; software centres show the
// metainfo's newest release.
TEST_F(InstalledDesktopFiles, MetainfoReleaseIsTheVersionResourcesVersion)
{
    const AfxVersionInfo* version = AfxGetResources().version;
    ASSERT_NE(version, nullptr);
    const QString dotted = Dotted(version->productVersion);
    EXPECT_EQ(Dotted(version->fileVersion), dotted);
    for (LPCSTR key : { "FileVersion", "ProductVersion" }) {
        QString text = VersionString(key);
        EXPECT_EQ(text.remove(QLatin1Char(' ')).replace(QLatin1Char(','), QLatin1Char('.')), dotted) << key;
    }
    const Metainfo info = ReadMetainfo(MetainfoFile());
    ASSERT_FALSE(info.releases.isEmpty());
    EXPECT_EQ(info.releases.front(), dotted);
}

// The component id is the program's name, not a reverse domain name: Kavró
// has no domain of its own to put there; nor has it a homepage yet. Those two
// remarks are lowered to hints (appstreamcli 0.16, Debian 12's, knows only
// the first and refuses to lower a remark it does not know: the second is
// lowered only where it is known); anything else fails.
TEST_F(InstalledDesktopFiles, PassTheirValidators)
{
    for (const char* tool : { "desktop-file-validate", "appstreamcli" })
        if (!HaveProgram(QString::fromLatin1(tool)))
            GTEST_SKIP() << tool << " is not installed (scripts/install-deps installs it)";

    const ProgramResult desktop = RunProgram(QStringLiteral("desktop-file-validate"), { DesktopFile() });
    EXPECT_TRUE(desktop.Succeeded()) << desktop.out.constData() << desktop.err.constData();
    EXPECT_TRUE(desktop.out.trimmed().isEmpty()) << desktop.out.constData();

    // One --override (appstreamcli 1.0 takes only the last), tags by commas.
    const auto validate = [this](const char* overrides) {
        return RunProgram(QStringLiteral("appstreamcli"),
                          QStringList{ QStringLiteral("validate"), QStringLiteral("--no-net"),
                                       QStringLiteral("--override=") + QString::fromLatin1(overrides), MetainfoFile() });
    };
    ProgramResult appstream = validate("cid-desktopapp-is-not-rdns=info,url-homepage-missing=info");
    if ((appstream.out + appstream.err).contains("'url-homepage-missing' is not recognized"))
        appstream = validate("cid-desktopapp-is-not-rdns=info");
    EXPECT_TRUE(appstream.Succeeded()) << appstream.out.constData() << appstream.err.constData();
    EXPECT_FALSE(appstream.out.contains("W:") || appstream.out.contains("E:")) << appstream.out.constData();
}

// The project's licence, MIT, as LICENSE gives it: the installed copyright
// file (Debian's machine-readable form) gives the same holder and the same
// text, and the metainfo names it for software centres.
TEST_F(InstalledDesktopFiles, TheCopyrightFileAndTheMetainfoSayMitAsLicenseDoes)
{
    QFile licenseFile(QStringLiteral(KAVRO_SOURCE_DIR "/LICENSE"));
    ASSERT_TRUE(licenseFile.open(QIODevice::ReadOnly));
    const QStringList license = QString::fromUtf8(licenseFile.readAll()).trimmed().split(QLatin1Char('\n'));
    ASSERT_GE(license.size(), 5);
    EXPECT_EQ(license[0], QStringLiteral("MIT License"));
    ASSERT_TRUE(license[2].startsWith(QStringLiteral("Copyright (c) "))) << license[2].toStdString();
    const QString holder = license[2].mid(14);
    const QStringList permission = license.mid(4);

    QFile copyrightFile(Installed(QStringLiteral("share/doc/kavro/copyright")));
    ASSERT_TRUE(copyrightFile.open(QIODevice::ReadOnly));
    const QStringList copyright = QString::fromUtf8(copyrightFile.readAll()).split(QLatin1Char('\n'));
    EXPECT_TRUE(copyright.contains(QStringLiteral("Copyright: ") + holder)) << holder.toStdString();
    // The stanza "License: MIT" after "Files: *" names it; the stanza that
    // starts with it holds the text, each line indented by a blank, an
    // empty line as " .".
    const qsizetype files = copyright.indexOf(QStringLiteral("Files: *"));
    ASSERT_GE(files, 0);
    const qsizetype named = copyright.indexOf(QStringLiteral("License: MIT"), files);
    const qsizetype text = copyright.indexOf(QStringLiteral("License: MIT"), named + 1);
    ASSERT_GT(named, files);
    ASSERT_GT(text, named) << "no stanza with the licence's text";
    QStringList body;
    for (qsizetype i = text + 1; i < copyright.size() && copyright[i].startsWith(QLatin1Char(' ')); ++i)
        body << (copyright[i] == QStringLiteral(" .") ? QString() : copyright[i].mid(1));
    EXPECT_EQ(body, permission);

    EXPECT_EQ(ReadMetainfo(MetainfoFile()).projectLicense, QStringLiteral("MIT"));
}

// The images of the program's icon resource, as ARGB32, in the icon's order.
std::vector<QImage> IconResourceImages()
{
    const AfxResources& res = AfxGetResources();
    const AfxIconResource* icon = nullptr;
    for (int i = 0; i < res.iconCount; ++i)
        if (res.icons[i].id == IDR_MAINFRAME)
            icon = &res.icons[i];
    if (!icon) {
        ADD_FAILURE() << "no icon IDR_MAINFRAME";
        return {};
    }
    QByteArray bytes(reinterpret_cast<const char*>(icon->data), static_cast<qsizetype>(icon->size));
    QBuffer buffer(&bytes);
    QImageReader reader(&buffer, "ico");
    std::vector<QImage> images;
    for (int i = 0; i < reader.imageCount(); ++i) {
        EXPECT_TRUE(reader.jumpToImage(i));
        images.push_back(reader.read().convertToFormat(QImage::Format_ARGB32));
        EXPECT_FALSE(images.back().isNull()) << reader.errorString().toStdString();
    }
    return images;
}

// Where two pictures differ: the first pixel that does, or empty. A pixel
// transparent in expected must be transparent in actual, whatever its colour.
std::string FirstDifference(const QImage& expected, const QImage& actual)
{
    if (actual.size() != expected.size())
        return "size " + std::to_string(actual.width()) + "x" + std::to_string(actual.height());
    for (int y = 0; y < expected.height(); ++y) {
        for (int x = 0; x < expected.width(); ++x) {
            const QRgb a = expected.pixel(x, y);
            const QRgb b = actual.pixel(x, y);
            if (qAlpha(a) == 0 ? qAlpha(b) != 0 : a != b)
                return "pixel " + std::to_string(x) + "," + std::to_string(y);
        }
    }
    return {};
}

// The theme's PNG files and the program's icon resource hold the same
// pictures; pixel for pixel they must agree.
TEST_F(InstalledDesktopFiles, IconsShowTheProgramsIconPictures)
{
    const std::vector<QImage> images = IconResourceImages();
    ASSERT_EQ(images.size(), 6u);
    for (const QImage& fromIco : images) {
        const int size = fromIco.width();
        SCOPED_TRACE(size);
        const QImage png = QImage(IconFile(size)).convertToFormat(QImage::Format_ARGB32);
        EXPECT_EQ(FirstDifference(fromIco, png), "") << IconFile(size).toStdString();
        int transparent = 0;
        for (int y = 0; y < size; ++y)
            for (int x = 0; x < size; ++x)
                transparent += qAlpha(fromIco.pixel(x, y)) == 0;
        EXPECT_GT(transparent, 0) << "the round icon has transparent corners";
    }
}

// The picture over a white ground, its pixels as plain colours.
QImage OverWhite(const QImage& picture)
{
    QImage ground(picture.size(), QImage::Format_RGB32);
    ground.fill(Qt::white);
    QPainter(&ground).drawImage(0, 0, picture);
    return ground;
}

// How far apart two pictures of one size are: the mean difference of their
// colour channels over white, 0 to 255.
double MeanDifference(const QImage& a, const QImage& b)
{
    const QImage x = OverWhite(a), y = OverWhite(b);
    double sum = 0;
    for (int row = 0; row < x.height(); ++row)
        for (int col = 0; col < x.width(); ++col) {
            const QRgb p = x.pixel(col, row), q = y.pixel(col, row);
            sum += std::abs(qRed(p) - qRed(q)) + std::abs(qGreen(p) - qGreen(q)) + std::abs(qBlue(p) - qBlue(q));
        }
    return sum / (3.0 * x.width() * x.height());
}

// Menus, docks and software centres show 48 to 256 pixels: those sizes are
// rendered from the scalable picture, installed beside them, which is the
// 32x32 picture drawn to scale. Each is smooth (its round edge blends into
// the transparent corners, where whole-pixel enlarging would leave steps)
// and looks like the 32x32 picture; the metainfo names the largest size.
TEST_F(InstalledDesktopFiles, LargerIconsAreRenderedFromTheScalablePicture)
{
    QList<int> sizes;
    for (const QString& dir : QDir(Installed(QStringLiteral("share/icons/hicolor"))).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        if (dir == QStringLiteral("scalable"))
            continue;
        const int size = dir.section(QLatin1Char('x'), 0, 0).toInt();
        EXPECT_EQ(dir, QStringLiteral("%1x%1").arg(size));
        EXPECT_TRUE(QFileInfo::exists(IconFile(size))) << IconFile(size).toStdString();
        sizes << size;
    }
    std::sort(sizes.begin(), sizes.end());
    EXPECT_EQ(sizes, (QList<int>{ 16, 32, 48, 64, 128, 256 }));
    const QString svg = Installed(QStringLiteral("share/icons/hicolor/scalable/apps/kavro.svg"));
    ASSERT_TRUE(QFileInfo::exists(svg)) << svg.toStdString();

    const std::vector<QImage> images = IconResourceImages();
    const auto picture = std::find_if(images.begin(), images.end(), [](const QImage& i) { return i.width() == 32; });
    ASSERT_NE(picture, images.end()) << "the icon resource has no 32x32 picture";
    for (int size : sizes) {
        if (size <= 32)
            continue;
        SCOPED_TRACE(size);
        const QImage png = QImage(IconFile(size)).convertToFormat(QImage::Format_ARGB32);
        ASSERT_EQ(png.size(), QSize(size, size));
        int blended = 0;
        for (int y = 0; y < size; ++y)
            for (int x = 0; x < size; ++x)
                blended += qAlpha(png.pixel(x, y)) != 0 && qAlpha(png.pixel(x, y)) != 255;
        EXPECT_GT(blended, size) << "the edge is stepped, not smooth";
        // Brought down to 16 pixels alike, each is within a few levels of
        // the 32x32 picture (an empty one would be 145 levels off).
        auto reduced = [](const QImage& image) {
            return image.scaled(16, 16, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        };
        EXPECT_LT(MeanDifference(reduced(png), reduced(*picture)), 15.0);
    }

    // The scalable picture is what the sizes were rendered from.
    if (HaveProgram(QStringLiteral("rsvg-convert"))) {
        const QString rendered = m_prefix + QStringLiteral("/rendered.png");
        const ProgramResult r = RunProgram(QStringLiteral("rsvg-convert"),
                                           { QStringLiteral("--width=256"), QStringLiteral("--height=256"),
                                             QStringLiteral("--output"), rendered, svg });
        ASSERT_TRUE(r.Succeeded()) << r.err.constData();
        EXPECT_EQ(FirstDifference(QImage(rendered).convertToFormat(QImage::Format_ARGB32),
                                  QImage(IconFile(256)).convertToFormat(QImage::Format_ARGB32)), "");
    }

    const Metainfo info = ReadMetainfo(MetainfoFile());
    EXPECT_EQ(info.stockIcon, ReadDesktopEntry(DesktopFile()).value(QStringLiteral("Icon")));
    ASSERT_FALSE(sizes.isEmpty());
    EXPECT_EQ(info.iconSize, QSize(sizes.back(), sizes.back()));
}

// Each loader a desktop uses reads the installed scalable picture and draws
// it at 96 pixels like the 32x32 picture: GdkPixbuf (GNOME Shell's icons in
// Alt+Tab and the search; it tells SVG from plain XML by the file's first
// bytes), librsvg and Qt.
TEST_F(InstalledDesktopFiles, ScalablePictureLoadsInEveryDesktopLoader)
{
    for (const char* tool : { "gdk-pixbuf-thumbnailer", "rsvg-convert" })
        if (!HaveProgram(QString::fromLatin1(tool)))
            GTEST_SKIP() << tool << " is not installed (scripts/install-deps installs it)";
    if (!QImageReader::supportedImageFormats().contains("svg"))
        GTEST_SKIP() << "Qt's SVG image plugin is not installed (scripts/install-deps installs it)";

    const QString svg = Installed(QStringLiteral("share/icons/hicolor/scalable/apps/kavro.svg"));
    const QString png = m_prefix + QStringLiteral("/loaded.png");
    const std::vector<QImage> images = IconResourceImages();
    const auto picture = std::find_if(images.begin(), images.end(), [](const QImage& i) { return i.width() == 32; });
    ASSERT_NE(picture, images.end()) << "the icon resource has no 32x32 picture";

    const struct { const char* loader; QStringList command; } loaders[] = {
        { "GdkPixbuf", { QStringLiteral("gdk-pixbuf-thumbnailer"), QStringLiteral("-s"), QStringLiteral("96"), svg, png } },
        { "librsvg", { QStringLiteral("rsvg-convert"), QStringLiteral("--width=96"), QStringLiteral("--height=96"),
                       QStringLiteral("--output"), png, svg } },
        { "Qt", {} },
    };
    for (const auto& l : loaders) {
        SCOPED_TRACE(l.loader);
        QImage image;
        if (l.command.isEmpty()) {
            QImageReader reader(svg);
            reader.setScaledSize(QSize(96, 96));
            image = reader.read();
            ASSERT_FALSE(image.isNull()) << reader.errorString().toStdString();
        } else {
            QFile::remove(png);
            const ProgramResult r = RunProgram(l.command.front(), l.command.mid(1));
            ASSERT_TRUE(r.Succeeded()) << r.err.constData();
            image = QImage(png);
        }
        ASSERT_EQ(image.size(), QSize(96, 96));
        // Brought down to 16 pixels alike, within a few levels of the 32x32
        // picture, as the rendered sizes are.
        auto reduced = [](const QImage& i) {
            return i.convertToFormat(QImage::Format_ARGB32).scaled(16, 16, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        };
        EXPECT_LT(MeanDifference(reduced(image), reduced(*picture)), 15.0);
    }
}

} // namespace
