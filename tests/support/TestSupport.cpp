/*
 * Runs programs for tests and collects what they print. ChildProcess sends both output streams to
 * files in its own scratch folder, and Wait reads them back once the program has ended. FPid is
 * positive only while a started program still has to be reaped; Signal, Wait and the destructor
 * all go by it, so Wait works once per object. The RunProcess overloads are a start followed
 * directly by Wait.
 */
#include "TestSupport.h"

#include "Writers.h"

#include <algorithm>
#include <csignal>
#include <thread>
#include <cstdlib>
#include <fcntl.h>
#include <spawn.h>
#include <stdexcept>
#include <string_view>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace kelvandor::testing {

TempDir::TempDir()
{
    // mkdtemp replaces the six X characters in place, so it needs a writable string; FPath is
    // copied from it afterwards, when it holds the real name.
    std::string pattern = (std::filesystem::temp_directory_path() / "kelvandor-test-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr)
        throw std::runtime_error("mkdtemp failed");
    FPath = pattern;
}

TempDir::~TempDir()
{
    // The overload with an error code does not throw on a file system error, which matters in a
    // destructor.
    std::error_code ec;
    std::filesystem::remove_all(FPath, ec);
}

ChildProcess::ChildProcess(const std::vector<std::string>& argv, const std::filesystem::path& workingFolder,
                           const EnvironmentChanges& environment)
{
    // Without a '=' find returns npos and substr keeps the whole entry, so "HOME" and "HOME=/tmp"
    // both name HOME.
    const auto named = [](std::string_view entry) { return entry.substr(0, entry.find('=')); };
    std::vector<std::string> variables;
    // A variable named in a change is left out here whether it is set or removed, so a changed one
    // does not appear twice.
    for (char** v = environ; *v != nullptr; ++v)
        if (std::none_of(environment.begin(), environment.end(),
                         [&](const std::string& change) { return named(change) == named(*v); }))
            variables.emplace_back(*v);
    for (const std::string& change : environment)
        if (change.find('=') != std::string::npos)
            variables.push_back(change);
    // These pointers reach into the strings of variables, so they are taken after that vector has
    // stopped growing.
    std::vector<char*> env;
    for (std::string& v : variables)
        env.push_back(v.data());
    env.push_back(nullptr);

    // Files, unlike pipes, cannot fill up and block a program whose output is read after it ends.
    const std::string outPath = (FScratch / "out").string();
    const std::string errPath = (FScratch / "err").string();
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (!workingFolder.empty())
        posix_spawn_file_actions_addchdir_np(&actions, workingFolder.c_str());
    std::vector<char*> args;
    for (const std::string& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    pid_t pid = 0;
    // args[0] is used as a path as it stands: posix_spawn, unlike posix_spawnp, does not search
    // PATH.
    const int rc = ::posix_spawn(&pid, args[0], &actions, nullptr, args.data(), env.data());
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0)
        throw std::runtime_error("cannot start " + argv[0]);
    FPid = pid;
}

ChildProcess::~ChildProcess()
{
    // The test matters: kill with -1 would signal every process it may reach.
    if (FPid > 0) {
        ::kill(FPid, SIGKILL);
        ::waitpid(FPid, nullptr, 0);
    }
}

void ChildProcess::Signal(int signal) const
{
    if (FPid > 0)
        ::kill(FPid, signal);
}

ProcessResult ChildProcess::Wait(std::chrono::milliseconds limit)
{
    ProcessResult result;
    if (FPid <= 0)
        throw std::logic_error("the program was waited for already");
    int status = 0;
    if (limit == std::chrono::milliseconds::max())
        ::waitpid(FPid, &status, 0);
    else
        // Only a real limit is added to the clock: the largest one would
        // overflow its nanoseconds.
        for (const auto until = std::chrono::steady_clock::now() + limit; ::waitpid(FPid, &status, WNOHANG) == 0;) {
            if (std::chrono::steady_clock::now() >= until) {
                result.TimedOut = true;
                ::kill(FPid, SIGKILL);
                ::waitpid(FPid, &status, 0);
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    // The process is reaped and its number may be given out again, so nothing may signal it from
    // here on.
    FPid = -1;
    // An exit with 3 gives 3; a death by SIGKILL, signal 9, gives 137.
    result.ExitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    const auto out = writers::ReadFile(FScratch / "out");
    const auto err = writers::ReadFile(FScratch / "err");
    result.Out.assign(out.begin(), out.end());
    result.Err.assign(err.begin(), err.end());
    return result;
}

ProcessResult RunProcess(const std::vector<std::string>& argv, const std::filesystem::path& workingFolder)
{
    ChildProcess child(argv, workingFolder);
    return child.Wait(std::chrono::milliseconds::max());
}

ProcessResult RunProcess(const std::vector<std::string>& argv, const EnvironmentChanges& environment)
{
    ChildProcess child(argv, {}, environment);
    return child.Wait(std::chrono::milliseconds::max());
}

ProcessResult RunProcess(const std::vector<std::string>& argv, std::chrono::milliseconds limit,
                         const std::filesystem::path& workingFolder)
{
    ChildProcess child(argv, workingFolder);
    return child.Wait(limit);
}

std::vector<std::string> FilesUnder(const std::filesystem::path& root)
{
    std::vector<std::string> files;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root))
        if (entry.is_regular_file())
            files.push_back(std::filesystem::relative(entry.path(), root).generic_string());
    // Directory iteration has no fixed order; sorting lets tests compare the list with a literal
    // one.
    std::sort(files.begin(), files.end());
    return files;
}

} // namespace kelvandor::testing
