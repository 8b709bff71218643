// The Debian package that the `package` target writes, built by CPack from
// this build folder: its name and version come from the version resource,
// its Depends names the package of every library the program links and it
// recommends Qt's Wayland plugin and translations, it holds the program and
// the files a desktop needs where Debian puts them, owned by root with the
// usual modes, its program is hardened, another packaging of the same build
// gives the same bytes, and lintian finds no error in it.
// (EndToEndTest installs it, runs the installed program and purges it.)
#include "DebianPackage.h"
#include "RunProgram.h"

#include "afx/core/AfxResource.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QRegularExpression>
#include <QSet>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <string>

#ifndef KAVRO_EXECUTABLE
#error "the build passes the path of the kavro executable"
#endif

namespace {

QString RunAndRead(const QString& program, const QStringList& args)
{
    const ProgramResult r = RunProgram(program, args);
    EXPECT_TRUE(r.Succeeded()) << program.toStdString() << ": " << r.err.constData();
    return QString::fromUtf8(r.out).trimmed();
}

class BuiltDebianPackage : public ::testing::Test
{
protected:
    void SetUp() override
    {
        for (const char* tool : { "dpkg-deb", "dpkg-shlibdeps" })
            if (!HaveProgram(QString::fromLatin1(tool)))
                GTEST_SKIP() << tool << " is not installed (scripts/install-deps installs it)";
        std::string pattern = testing::TempDir() + "kavro-deb-XXXXXX";
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        m_dir = QString::fromStdString(pattern);
        QString error;
        ASSERT_TRUE(m_package.Build(m_dir, &error)) << error.toStdString();
    }

    void TearDown() override
    {
        if (m_dir.isEmpty())
            return;
        std::error_code ignored;
        std::filesystem::remove_all(m_dir.toStdString(), ignored);
    }

    QString m_dir;
    DebianPackage m_package;
};

TEST_F(BuiltDebianPackage, IsNamedAfterTheVersionResourceAndDependsOnWhatTheProgramLinks)
{
    const AfxVersionInfo* version = AfxGetResources().version;
    ASSERT_NE(version, nullptr);
    const WORD* v = version->productVersion;
    const QString dotted = QStringLiteral("%1.%2.%3.%4").arg(v[0]).arg(v[1]).arg(v[2]).arg(v[3]);
    const QString arch = RunAndRead(QStringLiteral("dpkg"), { QStringLiteral("--print-architecture") });

    EXPECT_EQ(m_package.Field(QStringLiteral("Package")), QStringLiteral("kavro"));
    EXPECT_EQ(m_package.Field(QStringLiteral("Architecture")), arch);
    // A native package: the version resource's version, no Debian revision.
    const QString packageVersion = m_package.Field(QStringLiteral("Version"));
    EXPECT_EQ(packageVersion, dotted);
    EXPECT_EQ(QFileInfo(m_package.Path()).fileName(), QStringLiteral("kavro_%1_%2.deb").arg(packageVersion, arch));
    EXPECT_TRUE(m_package.Field(QStringLiteral("Maintainer")).contains(QRegularExpression(QStringLiteral("^[^<>]+ <[^@<>]+@[^<>]+>$"))))
        << m_package.Field(QStringLiteral("Maintainer")).toStdString();

    // Recommended: Qt's Wayland plugin and Qt's translations (the install
    // test runs the program with them and without them).
    EXPECT_EQ(m_package.Field(QStringLiteral("Recommends")), QStringLiteral("qt6-wayland, qt6-translations-l10n"));

    // Depends as package names, without versions and alternatives' bars.
    QSet<QString> depends;
    for (const QString& item : m_package.Field(QStringLiteral("Depends")).split(QRegularExpression(QStringLiteral("[,|]"))))
        depends << item.trimmed().section(QLatin1Char(' '), 0, 0);

    // Every library the program links (its NEEDED entries) comes from a
    // package that Depends names.
    const QString dynamic = RunAndRead(QStringLiteral("readelf"), { QStringLiteral("-d"), QStringLiteral(KAVRO_EXECUTABLE) });
    QStringList needed;
    for (const QRegularExpressionMatch& m :
         QRegularExpression(QStringLiteral(R"(\(NEEDED\)\s+Shared library: \[([^\]]+)\])")).globalMatch(dynamic))
        needed << m.captured(1);
    for (const char* library : { "libmp3lame.so", "libQt6Widgets.so", "libQt6Core.so" })
        EXPECT_TRUE(needed.filter(QString::fromLatin1(library)).size() == 1) << library << " in " << needed.join(' ').toStdString();
    for (const QString& soname : needed) {
        const QString owners = RunAndRead(QStringLiteral("dpkg-query"), { QStringLiteral("-S"), QStringLiteral("*/") + soname });
        QStringList packages;
        for (const QString& line : owners.split(QLatin1Char('\n')))
            for (const QString& owner : line.section(QStringLiteral(": "), 0, 0).split(QStringLiteral(", ")))
                packages << owner.section(QLatin1Char(':'), 0, 0);
        EXPECT_TRUE(std::any_of(packages.begin(), packages.end(), [&](const QString& p) { return depends.contains(p); }))
            << soname.toStdString() << " comes from " << packages.join(' ').toStdString() << ", Depends has none of them";
    }
}

TEST_F(BuiltDebianPackage, HoldsTheProgramAndItsDesktopFilesWhereDebianPutsThem)
{
    // Every file of the package and its mode; folders are rwxr-xr-x.
    QMap<QString, QString> expected = {
        { QStringLiteral("/usr/bin/kavro"), QStringLiteral("-rwxr-xr-x") },
        { QStringLiteral("/usr/share/applications/kavro.desktop"), QStringLiteral("-rw-r--r--") },
        { QStringLiteral("/usr/share/metainfo/kavro.metainfo.xml"), QStringLiteral("-rw-r--r--") },
        { QStringLiteral("/usr/share/man/man1/kavro.1.gz"), QStringLiteral("-rw-r--r--") },
        { QStringLiteral("/usr/share/doc/kavro/copyright"), QStringLiteral("-rw-r--r--") },
        { QStringLiteral("/usr/share/doc/kavro/changelog.gz"), QStringLiteral("-rw-r--r--") },
    };
    for (int size : { 16, 32, 48, 64, 128, 256 })
        expected.insert(QStringLiteral("/usr/share/icons/hicolor/%1x%1/apps/kavro.png").arg(size), QStringLiteral("-rw-r--r--"));
    expected.insert(QStringLiteral("/usr/share/icons/hicolor/scalable/apps/kavro.svg"), QStringLiteral("-rw-r--r--"));

    // dpkg-deb -c lists like tar -tv: mode, owner/group, size, date, time, path.
    const QString listing = RunAndRead(QStringLiteral("dpkg-deb"), { QStringLiteral("-c"), m_package.Path() });
    QMap<QString, QString> files;
    for (const QString& line : listing.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        const QStringList f = line.split(QLatin1Char(' '), Qt::SkipEmptyParts);
        ASSERT_GE(f.size(), 6) << line.toStdString();
        const QString path = f[5].mid(1);   // "./usr/..." -> "/usr/..."
        EXPECT_EQ(f[1], QStringLiteral("root/root")) << line.toStdString();
        if (f[0].startsWith(QLatin1Char('d')))
            EXPECT_EQ(f[0], QStringLiteral("drwxr-xr-x")) << line.toStdString();
        else
            files.insert(path, f[0]);
    }
    EXPECT_EQ(files, expected);

    // The program is stripped (Debian ships debugging symbols apart).
    const std::string unpacked = m_dir.toStdString() + "/unpacked";
    ASSERT_TRUE(RunProgram(QStringLiteral("dpkg-deb"), { QStringLiteral("-x"), m_package.Path(), QString::fromStdString(unpacked) }).Succeeded());
    const QString sections = RunAndRead(QStringLiteral("readelf"), { QStringLiteral("-S"), QString::fromStdString(unpacked + "/usr/bin/kavro") });
    EXPECT_FALSE(sections.contains(QStringLiteral(".symtab")) || sections.contains(QStringLiteral(".debug_")));
}

// Debian's hardening: a stack protector, FORTIFY's checked functions, RELRO
// and BIND_NOW (and PIE), as hardening-check reads them from the program.
// Its control-flow check is left out: it looks for the IBT and SHSTK
// property, which a program keeps only if every object linked into it has
// it, and Debian 12's C start files (crt1.o, crti.o) have none. So is
// Debian 13's branch-protection check, where it has one: it looks for
// AArch64's BTI and PAC on every architecture.
TEST_F(BuiltDebianPackage, HoldsAHardenedProgram)
{
    if (!KAVRO_HARDENED)
        GTEST_SKIP() << "this build keeps flags of its own (sanitizers)";
    if (!HaveProgram(QStringLiteral("hardening-check")))
        GTEST_SKIP() << "hardening-check is not installed (scripts/install-deps installs devscripts)";
    const QString unpacked = m_dir + QStringLiteral("/unpacked");
    ASSERT_TRUE(RunProgram(QStringLiteral("dpkg-deb"), { QStringLiteral("-x"), m_package.Path(), unpacked }).Succeeded());
    QStringList args{ QStringLiteral("--nocfprotection") };
    if (RunProgram(QStringLiteral("hardening-check"), { QStringLiteral("--help") }).out.contains("--nobranchprotection"))
        args << QStringLiteral("--nobranchprotection");
    const ProgramResult r = RunProgram(QStringLiteral("hardening-check"), args << unpacked + QStringLiteral("/usr/bin/kavro"));
    EXPECT_TRUE(r.Succeeded()) << r.out.constData() << r.err.constData();
}

// Packaging the same build again, seconds later, into another folder, under
// another umask, time zone and locale, gives the same bytes.
TEST_F(BuiltDebianPackage, IsTheSameFromAnotherPackagingOfTheBuild)
{
    const QString otherDir = m_dir + QStringLiteral("/again");
    ASSERT_TRUE(QDir().mkpath(otherDir));
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("TZ"), QStringLiteral("Asia/Tokyo"));
    env.insert(QStringLiteral("LC_ALL"), QStringLiteral("hu_HU.UTF-8"));
    DebianPackage again;
    QString error;
    const mode_t previous = ::umask(077);
    const bool bBuilt = again.Build(otherDir, &error, env);
    ::umask(previous);
    ASSERT_TRUE(bBuilt) << error.toStdString();

    QFile first(m_package.Path());
    QFile second(again.Path());
    ASSERT_TRUE(first.open(QIODevice::ReadOnly) && second.open(QIODevice::ReadOnly));
    const QByteArray firstBytes = first.readAll();
    EXPECT_TRUE(firstBytes == second.readAll())
        << "the two packagings differ";
    EXPECT_EQ(QFileInfo(m_package.Path()).fileName(), QFileInfo(again.Path()).fileName());
}

// Errors fail; lintian's warnings and notes are printed for the log.
TEST_F(BuiltDebianPackage, PassesLintianWithoutErrors)
{
    if (!HaveProgram(QStringLiteral("lintian")))
        GTEST_SKIP() << "lintian is not installed (scripts/install-deps installs it)";
    // lintian leaves a cache file in its temporary folder; this test's own
    // folder takes it and goes with the test.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("TMPDIR"), m_dir);
    const ProgramResult r = RunProgram(QStringLiteral("lintian"),
                                       { QStringLiteral("--fail-on"), QStringLiteral("error"), QStringLiteral("--display-info"),
                                         QStringLiteral("--pedantic"), m_package.Path() },
                                       env, 300000);
    std::cout << "lintian " << QFileInfo(m_package.Path()).fileName().toStdString() << ":\n"
              << r.out.constData() << r.err.constData() << std::endl;
    EXPECT_TRUE(r.Succeeded());
    EXPECT_FALSE(r.out.startsWith("E: ") || r.out.contains("\nE: ")) << r.out.constData();
}

} // namespace
