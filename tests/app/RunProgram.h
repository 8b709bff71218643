// RunProgram: runs a helper program (xdotool, mpg123, cmake, ...) to its end
// and hands back its exit code and output, for the tests that use the real
// program from outside.
#pragma once

#include <QByteArray>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

struct ProgramResult
{
    bool started = false;
    bool finished = false;   // false: it was killed after the time limit
    int exitCode = -1;       // -1 unless it exited normally
    QByteArray out;
    QByteArray err;

    bool Succeeded() const { return finished && exitCode == 0; }
};

// Runs program with args and no standard input; kills it after timeoutMs.
ProgramResult RunProgram(const QString& program, const QStringList& args,
                         const QProcessEnvironment& env = QProcessEnvironment::systemEnvironment(),
                         int timeoutMs = 60000);

// True when program is found on the PATH.
bool HaveProgram(const QString& program);
