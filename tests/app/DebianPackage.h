// DebianPackage: the program's .deb as the `package` target makes it, built
// by CPack from this build folder into a folder of the test's (so a test
// neither rebuilds the program nor leaves a package in the build folder);
// what it holds; and, as root, the package installed on this machine with
// apt-get and purged again.
//
// Installing changes the whole machine, and the suite runs in more than one
// build folder and checkout, several tests at once: Install holds a lock for
// the machine (a file under /run) until the package is removed, so only one
// test at a time has it installed. A marker file says that a test installed
// it; a kavro package with the marker is what an interrupted run left and is
// purged first, one without it belongs to someone else and is not touched.
#pragma once

#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

class DebianPackage
{
public:
    DebianPackage() = default;
    ~DebianPackage();   // purges a package that Install installed and releases the lock
    DebianPackage(const DebianPackage&) = delete;
    DebianPackage& operator=(const DebianPackage&) = delete;

    // Builds the package into the folder dir, cpack running in env; false
    // with the reason.
    bool Build(const QString& dir, QString* pError,
               const QProcessEnvironment& env = QProcessEnvironment::systemEnvironment());
    // The .deb file that Build wrote.
    QString Path() const { return m_path; }
    // A field of its control file (dpkg-deb -f), empty when it has none.
    QString Field(const QString& name) const;

    enum class InstallResult { Installed, NotOurs, Failed };
    // Installs the package on this machine (root only), with what it
    // recommends or without; pError says why not.
    InstallResult Install(QString* pError, bool bRecommends = true);
    // The paths dpkg lists for the installed package, folders included.
    QStringList InstalledPaths() const;
    // Purges the installed package; false with the reason.
    bool Purge(QString* pError);

    // Of the paths a purged package had, those still on the file system,
    // other than folders that installed packages share.
    static QStringList LeftBehind(const QStringList& paths);

private:
    QString m_path;
    int m_lock = -1;
    bool m_bInstalled = false;
};
