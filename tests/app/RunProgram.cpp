/*
 * Runs one program to its end and blocks meanwhile. The result's fields are filled in step by
 * step, so a failed start leaves the defaults, and a run past its limit is killed but still
 * returns its output.
 */
#include "RunProgram.h"

#include <QProcess>
#include <QStandardPaths>

ProgramResult RunProgram(const QString& program, const QStringList& args, const QProcessEnvironment& env,
                         int timeoutMs)
{
    ProgramResult result;
    QProcess process;
    process.setProcessEnvironment(env);
    process.setStandardInputFile(QProcess::nullDevice());
    process.start(program, args);
    result.started = process.waitForStarted(10000);
    if (!result.started)
        return result;
    result.finished = process.waitForFinished(timeoutMs);
    if (!result.finished) {
        process.kill();
        process.waitForFinished(5000);
    }
    // Read after the end or the kill, so what was written before a timeout is kept.
    result.out = process.readAllStandardOutput();
    result.err = process.readAllStandardError();
    // After a crash finished is true but exitCode stays -1, so Succeeded() is false.
    if (result.finished && process.exitStatus() == QProcess::NormalExit)
        result.exitCode = process.exitCode();
    return result;
}

bool HaveProgram(const QString& program)
{
    return !QStandardPaths::findExecutable(program).isEmpty();
}
