// KavroProcess: the real program, started on an XSession's display from a
// working folder of the test's choosing, with no standard input, as a menu or
// a terminal would start it. The test watches it from outside: its windows,
// its threads (a conversion run is one worker thread more) and its exit.
#pragma once

#include "XSession.h"

#include <QProcess>
#include <QString>

#include <string>

class KavroProcess
{
public:
    // environment is the session's (XSession::Environment), with what the
    // test adds. Standard error goes to the file errorLog, so nothing the
    // program writes there can fill a pipe and stall it.
    KavroProcess(const QProcessEnvironment& environment, const QString& executable, const QString& workDir,
                 const QString& errorLog);
    ~KavroProcess();   // kills the program if it still runs
    KavroProcess(const KavroProcess&) = delete;
    KavroProcess& operator=(const KavroProcess&) = delete;

    bool Started() const { return m_bStarted; }
    qint64 Pid() const { return m_process.processId(); }
    bool Running() const { return m_process.state() != QProcess::NotRunning; }

    // The number of threads the process has now; 0 once it is gone.
    int ThreadCount() const;
    // The conversion workers running now: the threads that carry the
    // program's own name besides its main thread (the toolkit names its
    // threads, and its pooled ones come and go by themselves).
    int WorkerCount() const;

    // Where the program reads or writes the file at path now: the offset of
    // a descriptor it has open on it, or -1 when it has none. The path is
    // the canonical one, as the kernel names the file; nothing but /proc is
    // looked at, so a file system that stopped answering stops nothing here.
    long long OpenFileOffset(const std::string& path) const;

    // Waits for the program to end; false if it still runs after timeoutMs.
    bool WaitForExit(int timeoutMs);
    // Where each of its threads waits now, a line each (its name, its state
    // and the kernel function it sleeps in): for a test's message when the
    // program did not end or answer.
    std::string Threads() const;
    // The exit code of a program that ended by itself, -1 after a crash.
    int ExitCode() const;
    // What the program has written to standard error.
    QString ErrorOutput() const;

private:
    QProcess m_process;
    bool m_bStarted = false;
    QString m_errorLog;
};
