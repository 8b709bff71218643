/*
 * Starts one program through QProcess and answers questions about it by reading /proc, where each
 * thread is a folder under task and each open descriptor a link under fd. Those readers ask
 * Running() first, because Pid() is 0 once the process has ended and the paths built from it would
 * be wrong. The process can still end between that check and the read, so a folder that cannot be
 * opened counts as no answer. ExitCode() means something only after the end, so WaitForExit()
 * comes before it.
 */
#include "KavroProcess.h"

#include <QFile>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

KavroProcess::KavroProcess(const QProcessEnvironment& environment, const QString& executable, const QString& workDir,
                           const QString& errorLog)
    : m_errorLog(errorLog)
{
    m_process.setProcessEnvironment(environment);
    m_process.setWorkingDirectory(workDir);
    m_process.setStandardInputFile(QProcess::nullDevice());
    m_process.setStandardOutputFile(QProcess::nullDevice());
    m_process.setStandardErrorFile(errorLog);
    m_process.start(executable, {});
    m_bStarted = m_process.waitForStarted(10000);
}

KavroProcess::~KavroProcess()
{
    // The wait after kill lets QProcess collect the dead child before its own destructor runs.
    if (Running()) {
        m_process.kill();
        m_process.waitForFinished(5000);
    }
}

int KavroProcess::ThreadCount() const
{
    if (!Running())
        return 0;
    std::error_code ec;
    std::filesystem::directory_iterator tasks("/proc/" + std::to_string(Pid()) + "/task", ec);
    if (ec)
        return 0;
    // Counts the entries by walking the iterator to its end; the main thread is one of them.
    return static_cast<int>(std::distance(tasks, std::filesystem::directory_iterator()));
}

int KavroProcess::WorkerCount() const
{
    if (!Running())
        return 0;
    const std::string tasks = "/proc/" + std::to_string(Pid()) + "/task/";
    auto name = [](const std::string& task) {
        std::string comm;
        std::getline(std::ifstream(task + "/comm"), comm);
        return comm;
    };
    // The main thread's id equals the pid. A Linux thread inherits its creator's name until it is
    // renamed, so with pid 500, threads 500 and 501 of the same name and 502 of another give one
    // worker.
    const std::string own = name(tasks + std::to_string(Pid()));
    int nWorkers = 0;
    std::error_code ec;
    for (const auto& task : std::filesystem::directory_iterator(tasks, ec))
        if (task.path().filename() != std::to_string(Pid()) && name(task.path().string()) == own)
            ++nWorkers;
    return nWorkers;
}

bool KavroProcess::WaitForExit(int timeoutMs)
{
    return !Running() || m_process.waitForFinished(timeoutMs);
}

std::string KavroProcess::Threads() const
{
    if (!Running())
        return "the program has ended\n";
    auto line = [](const std::filesystem::path& file) {
        std::string text;
        std::getline(std::ifstream(file), text);
        return text;
    };
    std::string threads;
    std::error_code ec;
    for (const auto& task : std::filesystem::directory_iterator("/proc/" + std::to_string(Pid()) + "/task/", ec)) {
        // stat: "tid (name) state ...": the state is the field after the name's ")".
        const std::string stat = line(task.path() / "stat");
        // A thread's name may itself hold a ")", so the last one is taken: in "12 (a) b) S 1" it
        // is at index 8 and the state at 10. A thread that has just ended gives an empty line and
        // "?".
        const size_t close = stat.rfind(')');
        const std::string state = close == std::string::npos ? "?" : stat.substr(close + 2, 1);
        threads += "thread " + task.path().filename().string() + " " + line(task.path() / "comm") + " " + state + " in "
                 + line(task.path() / "wchan") + "\n";
    }
    return threads;
}

int KavroProcess::ExitCode() const
{
    // A program that still runs gives -1 too.
    if (Running() || m_process.exitStatus() != QProcess::NormalExit)
        return -1;
    return m_process.exitCode();
}

QString KavroProcess::ErrorOutput() const
{
    QFile log(m_errorLog);
    return log.open(QIODevice::ReadOnly) ? QString::fromLocal8Bit(log.readAll()) : QString();
}

long long KavroProcess::OpenFileOffset(const std::string& path) const
{
    if (!Running())
        return -1;
    const std::string proc = "/proc/" + std::to_string(Pid());
    std::error_code ec;
    for (const auto& fd : std::filesystem::directory_iterator(proc + "/fd", ec)) {
        std::error_code linkError;
        // A descriptor closed since the listing fails here and is passed over.
        if (std::filesystem::read_symlink(fd.path(), linkError) != path || linkError)
            continue;
        std::ifstream info(proc + "/fdinfo/" + fd.path().filename().string());
        std::string key;
        long long nOffset = -1;
        // fdinfo begins with a line such as "pos: 4096", which returns 4096. If it cannot be read,
        // the search goes on to the next descriptor.
        if (info >> key >> nOffset && key == "pos:")
            return nOffset;
    }
    return -1;
}
