#include "platform_posix.h"

#include "rtl/posix_io.h"
#include "rtl/raise.h"
#include "setup.h"

#include <signal.h>
#include <spawn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string_view>

extern char** environ;

namespace setup {

namespace {

constexpr uint32_t kPollStepMs = 10;

void SleepMilliseconds(uint32_t milliseconds) {
    timespec delay{static_cast<time_t>(milliseconds / 1000), static_cast<long>(milliseconds % 1000) * 1000000L};
    while (::nanosleep(&delay, &delay) != 0 && errno == EINTR) {
    }
}

// Whether anyone but this user (and root, who can anyway) may rename or
// replace the entries of a directory: the run's files could then be swapped
// for someone else's between their creation and their use.
bool OthersCanReplaceEntries(const struct stat& directory) {
    if (directory.st_uid != ::geteuid() && directory.st_uid != 0) return true;  // its owner may
    if (directory.st_mode & S_ISVTX) return false;  // only an entry's owner may
    if (directory.st_mode & S_IWOTH) return true;
    return (directory.st_mode & S_IWGRP) && directory.st_gid != ::getegid();
}

// Whether a link on the way to a directory is someone else's to re-point.
bool OthersCanRepoint(const struct stat& link) { return link.st_uid != ::geteuid() && link.st_uid != 0; }

// Whether someone else could change where a path leads once it has been
// checked: a symbolic link on it that is not ours (or root's), or a
// directory on it, before the last, whose entries they may rename or
// replace. The last directory is judged by the caller.
bool OthersCanRedirectPath(std::string_view path) {
    for (size_t end = path.find('/', 1); end != std::string_view::npos; end = path.find('/', end + 1)) {
        const rtl::String prefix(path.data(), end);
        struct stat st {};
        if (::lstat(prefix.c_str(), &st) != 0) return true;
        if (S_ISLNK(st.st_mode) && OthersCanRepoint(st)) return true;
        const bool last = end + 1 >= path.size();
        if (!last && (::stat(prefix.c_str(), &st) != 0 || (S_ISDIR(st.st_mode) && OthersCanReplaceEntries(st))))
            return true;
    }
    return false;
}

// The same for the path as given and for where its links lead now.
bool OthersCanRedirect(const rtl::String& directory) {
    if (OthersCanRedirectPath(directory)) return true;
    char resolved[PATH_MAX];
    if (!::realpath(directory.c_str(), resolved)) return true;
    rtl::String real = resolved;
    if (real.back() != '/') real += '/';
    return OthersCanRedirectPath(real);
}

// Opens the directory mkdtemp made and checks that it is still that one:
// ours, and for us alone.
int OpenOwnDirectory(const char* path) {
    int fd = ::open(path, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    struct stat st {};
    if (fd >= 0 && ::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() &&
        (st.st_mode & 077) == 0)
        return fd;
    if (fd >= 0) ::close(fd);
    return -1;
}

}  // namespace

PosixPlatform::~PosixPlatform() {
    if (runDirectoryFd_ >= 0) ::close(runDirectoryFd_);
}

bool PosixPlatform::ProgramPath(rtl::String& path) {
    char buffer[PATH_MAX];
    ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof buffer);
    if (n <= 0 || static_cast<size_t>(n) >= sizeof buffer) return false;
    path = rtl::String(buffer, static_cast<size_t>(n));
    return true;
}

// The path /proc/self/exe names is only a name: once the program file is
// deleted or replaced it reads "<path> (deleted)", which anyone may create.
// Opened itself, it is the running program's file.
rtl::String PosixPlatform::ProgramFileToRead(const rtl::String&) { return "/proc/self/exe"; }

// Each run gets a directory of its own, so that runs of different users
// neither collide on the fallback installer's name nor use a planted file.
bool PosixPlatform::TempPath(rtl::String& directory) {
    const char* tmpdir = std::getenv("TMPDIR");
    rtl::String shared = tmpdir && tmpdir[0] == '/' ? tmpdir : "/tmp";
    if (shared.back() != '/') shared += '/';
    struct stat st {};
    if (::stat(shared.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
    if (OthersCanReplaceEntries(st) || OthersCanRedirect(shared))
        rtl::Raise<ESetupError>(rtl::String("The temporary directory ") + shared +
                                " can be changed by other users; set TMPDIR to a directory of your own");
    rtl::String pattern = shared + kDataFilePrefix + "XXXXXX";
    if (!::mkdtemp(pattern.data())) return false;  // for its owner only
    runDirectoryFd_ = OpenOwnDirectory(pattern.c_str());
    if (runDirectoryFd_ < 0) {
        ::rmdir(pattern.c_str());
        return false;
    }
    runDirectory_ = pattern;
    directory = pattern + "/";
    return true;
}

void PosixPlatform::RemoveRunDirectory() {
    if (!runDirectory_.empty()) ::rmdir(runDirectory_.c_str());
}

bool PosixPlatform::CreateTempFile(const rtl::String& directory, const char* prefix, rtl::String& fileName) {
    rtl::String pattern = directory + prefix;
    pattern += "XXXXXX";
    // mkstemp creates the file exclusively, for its owner only.
    int fd = ::mkstemp(pattern.data());
    if (fd < 0) return false;
    ::close(fd);
    fileName = pattern;
    return true;
}

// The installer is started by its path, so the system directory is used
// only when nobody else could put another file in its place or lead its
// path elsewhere; otherwise the installer goes into the run's directory, as
// for a user who cannot write the system directory.
bool PosixPlatform::WindowsDirectory(rtl::String& directory) {
    rtl::String system = systemDirectory_;
    if (system.empty() || system[0] != '/') return false;
    if (system.back() != '/') system += '/';
    struct stat st {};
    const bool trusted = ::stat(system.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && !OthersCanReplaceEntries(st) &&
                         !OthersCanRedirect(system);
    directory = trusted || runDirectory_.empty() ? system : runDirectory_ + "/";
    return true;
}

// A file of the run's own directory goes relative to the directory it holds.
void PosixPlatform::RemoveFile(const rtl::String& fileName) {
    const std::string_view name = fileName;
    const size_t dirLength = runDirectory_.size();
    const bool inRunDirectory = runDirectoryFd_ >= 0 && name.size() > dirLength + 1 &&
                                name.substr(0, dirLength) == std::string_view(runDirectory_) &&
                                name[dirLength] == '/' && name.find('/', dirLength + 1) == std::string_view::npos;
    if (inRunDirectory)
        ::unlinkat(runDirectoryFd_, fileName.c_str() + dirLength + 1, 0);
    else
        ::unlink(fileName.c_str());
}

// posix_spawn reports why the program did not start, also when exec fails
// (a noexec file system, a file the system will not run).
StartResult PosixPlatform::StartProgram(const rtl::String& fileName, std::span<const rtl::String> parameters,
                                        uint16_t /*showCommand*/, ProcessHandle& process, rtl::String& reason) {
    // The program gets each parameter as one argument; no shell sees them.
    constexpr size_t kMaxArguments = 8;
    if (parameters.size() + 2 > kMaxArguments) {
        reason = std::strerror(E2BIG);
        return StartResult::Failed;
    }
    char* argv[kMaxArguments] = {};
    argv[0] = const_cast<char*>(fileName.c_str());
    for (size_t i = 0; i < parameters.size(); ++i) argv[i + 1] = const_cast<char*>(parameters[i].c_str());
    // An inherited "ignore" would reap the child before its status is read.
    ::signal(SIGCHLD, SIG_DFL);
    pid_t pid = 0;
    int error = ::posix_spawn(&pid, fileName.c_str(), nullptr, nullptr, argv, environ);
    if (error != 0) {
        reason = std::strerror(error);
        return StartResult::Failed;
    }
    process = pid;
    return StartResult::Started;
}

bool PosixPlatform::WaitTimedOut(ProcessHandle process, uint32_t milliseconds) {
    auto pid = static_cast<pid_t>(process);
    for (uint32_t waited = 0;; waited += kPollStepMs) {
        pid_t r = ::waitpid(pid, &reapedStatus_, WNOHANG);
        if (r == pid) {
            reaped_ = pid;
            return false;
        }
        // ECHILD: not ours to wait for any more, and so not ours to kill.
        if (r < 0 && errno == ECHILD) gone_ = pid;
        if (r < 0 && errno != EINTR) return false;
        if (waited >= milliseconds) return true;
        SleepMilliseconds(kPollStepMs);
    }
}

bool PosixPlatform::ExitCode(ProcessHandle process, int32_t& exitCode) {
    // A program ended by a signal has no exit code.
    if (reaped_ != static_cast<pid_t>(process) || !WIFEXITED(reapedStatus_)) return false;
    exitCode = WEXITSTATUS(reapedStatus_);
    return true;
}

void PosixPlatform::Terminate(ProcessHandle process) {
    auto pid = static_cast<pid_t>(process);
    if (pid != reaped_ && pid != gone_) ::kill(pid, SIGKILL);
}

void PosixPlatform::ReportError(const rtl::String& reportText) {
    rtl::String line = reportText;
    line += '\n';
    rtl::WriteFully(STDERR_FILENO, line.c_str(), static_cast<int32_t>(line.size()));
}

}  // namespace setup
