/*
 * Builds a Debian package with cpack, installs it on the running system with apt-get for a test
 * and takes it off again. Build sets the path that Field and Install read, so it comes first.
 * Install takes a machine-wide file lock and writes a marker file before apt-get runs; the
 * destructor purges and then lets go of the lock. The marker outlives a killed process, so a later
 * run can tell a test's leftover from a package somebody else installed. InstalledPaths has to be
 * asked before Purge, and LeftBehind checks that list afterwards.
 */
#include "DebianPackage.h"

#include "RunProgram.h"

#include <QDir>
#include <QFile>
#include <QProcessEnvironment>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <iostream>

#ifndef KAVRO_CPACK_COMMAND
#error "the build passes the path of cpack"
#endif

namespace {

const QString kPackage = QStringLiteral("kavro");
const char* const kLockFile = "/run/kavro-package-test.lock";
const QString kMarkerFile = QStringLiteral("/var/lib/kavro-package-test.installed");
constexpr int kAptTimeoutMs = 600000;   // apt-get waits as long for a dpkg lock that others hold

QString Output(const ProgramResult& r)
{
    return QString::fromLocal8Bit(r.out + r.err);
}

// apt-get without questions, waiting for the dpkg lock (scripts/install-deps
// of another checkout may hold it) rather than failing at once.
ProgramResult AptGet(const QStringList& args)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The -y below answers apt-get's own questions; this keeps debconf in the package scripts from
    // asking any.
    env.insert(QStringLiteral("DEBIAN_FRONTEND"), QStringLiteral("noninteractive"));
    return RunProgram(QStringLiteral("apt-get"),
                      QStringList{ QStringLiteral("-y"), QStringLiteral("-q"),
                                   QStringLiteral("-o"), QStringLiteral("DPkg::Lock::Timeout=%1").arg(kAptTimeoutMs / 1000) }
                          + args,
                      env, kAptTimeoutMs);
}

// True while dpkg knows the package in any state but "not installed"
// (unpacked, half installed, config files left ...).
bool KnownToDpkg()
{
    const ProgramResult r = RunProgram(QStringLiteral("dpkg-query"),
                                       { QStringLiteral("-W"), QStringLiteral("-f=${db:Status-Status}"), kPackage });
    // dpkg-query fails for a package it has no record of, but may also succeed with
    // "not-installed". After a plain remove the status can be "config-files", which counts as
    // known here; hence purge rather than remove.
    return r.Succeeded() && !r.out.isEmpty() && r.out != "not-installed";
}

} // namespace

DebianPackage::~DebianPackage()
{
    QString error;
    // Purged with the lock still held, so that a process waiting in Install does not meet a
    // package that is half removed.
    if (m_bInstalled && !Purge(&error))
        std::cerr << "could not purge the kavro package: " << error.toStdString() << std::endl;
    if (m_lock >= 0)
        close(m_lock);
}

bool DebianPackage::Build(const QString& dir, QString* pError, const QProcessEnvironment& env)
{
    const ProgramResult r = RunProgram(QStringLiteral(KAVRO_CPACK_COMMAND),
                                       { QStringLiteral("-G"), QStringLiteral("DEB"), QStringLiteral("--config"),
                                         QStringLiteral(KAVRO_BINARY_DIR "/CPackConfig.cmake"), QStringLiteral("-B"), dir },
                                       env, 300000);
    if (!r.Succeeded()) {
        *pError = QStringLiteral("cpack failed:\n") + Output(r);
        return false;
    }
    const QStringList debs = QDir(dir).entryList({ QStringLiteral("*.deb") }, QDir::Files);
    // Exactly one is accepted, so the folder should start without packages: an older one under
    // another name makes the count 2 and the build fails.
    if (debs.size() != 1) {
        *pError = QStringLiteral("cpack wrote %1 .deb files into %2").arg(debs.size()).arg(dir);
        return false;
    }
    m_path = QDir(dir).filePath(debs.front());
    return true;
}

QString DebianPackage::Field(const QString& name) const
{
    const ProgramResult r = RunProgram(QStringLiteral("dpkg-deb"), { QStringLiteral("-f"), m_path, name });
    // A failed call and an absent field both give an empty string.
    return r.Succeeded() ? QString::fromUtf8(r.out).trimmed() : QString();
}

DebianPackage::InstallResult DebianPackage::Install(QString* pError, bool bRecommends)
{
    if (geteuid() != 0) {
        *pError = QStringLiteral("installing a package needs root");
        return InstallResult::Failed;
    }
    // Held until this object goes: whoever waits here waits for a test's
    // install, run and purge, which take seconds.
    m_lock = open(kLockFile, O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    // flock blocks until the holder's descriptor is closed, which its death does too, so the lock
    // file itself can stay. O_CLOEXEC keeps the programs started here from inheriting the
    // descriptor and with it the lock.
    if (m_lock < 0 || flock(m_lock, LOCK_EX) != 0) {
        *pError = QStringLiteral("cannot lock %1: %2").arg(QString::fromLatin1(kLockFile), QString::fromLocal8Bit(strerror(errno)));
        return InstallResult::Failed;
    }
    if (KnownToDpkg()) {
        if (!QFile::exists(kMarkerFile)) {
            *pError = QStringLiteral("a kavro package that no test installed is on this machine; "
                                     "this test does not replace it (apt-get purge kavro to let it run)");
            return InstallResult::NotOurs;
        }
        std::cout << "purging the kavro package an interrupted run left installed" << std::endl;
        if (!Purge(pError))
            return InstallResult::Failed;
    }

    QFile marker(kMarkerFile);
    // Written before apt-get starts, so that a run killed in the middle of the install is still
    // recognised as a test's. The flush brings a write error to light here, while nothing is
    // installed yet.
    if (!marker.open(QIODevice::WriteOnly) || marker.write("installed by Kavró's tests\n") < 0 || !marker.flush()) {
        *pError = kMarkerFile + QStringLiteral(": ") + marker.errorString();
        return InstallResult::Failed;
    }
    marker.close();
    m_bInstalled = true;   // from here on, whatever apt-get leaves is purged
    // The slash in m_path makes apt-get take it as a file, not as the name of a package in its
    // sources.
    const ProgramResult r = AptGet(bRecommends ? QStringList{ QStringLiteral("install"), m_path }
                                               : QStringList{ QStringLiteral("install"), QStringLiteral("--no-install-recommends"), m_path });
    if (!r.Succeeded() || !KnownToDpkg()) {
        *pError = QStringLiteral("apt-get install failed:\n") + Output(r);
        return InstallResult::Failed;
    }
    return InstallResult::Installed;
}

QStringList DebianPackage::InstalledPaths() const
{
    const ProgramResult r = RunProgram(QStringLiteral("dpkg-query"), { QStringLiteral("-L"), kPackage });
    return r.Succeeded() ? QString::fromUtf8(r.out).split(QLatin1Char('\n'), Qt::SkipEmptyParts) : QStringList();
}

bool DebianPackage::Purge(QString* pError)
{
    const ProgramResult r = AptGet({ QStringLiteral("purge"), kPackage });
    if (!r.Succeeded() || KnownToDpkg()) {
        *pError = QStringLiteral("apt-get purge failed:\n") + Output(r);
        return false;
    }
    // Flag and marker go only after a purge that worked; after a failed one the destructor tries
    // again, and the marker lets a later run do so.
    m_bInstalled = false;
    QFile::remove(kMarkerFile);
    return true;
}

QStringList DebianPackage::LeftBehind(const QStringList& paths)
{
    QStringList left;
    for (const QString& path : paths) {
        struct stat st;
        // "/." is dpkg's entry for the root folder. lstat does not follow links, so a symbolic
        // link whose target is gone still counts as left behind.
        if (path == QStringLiteral("/.") || lstat(QFile::encodeName(path).constData(), &st) != 0)
            continue;
        // dpkg keeps a folder that another package also holds.
        if (S_ISDIR(st.st_mode) && RunProgram(QStringLiteral("dpkg-query"), { QStringLiteral("-S"), path }).Succeeded())
            continue;
        left << path;
    }
    return left;
}
