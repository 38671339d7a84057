/*
 * Forks and executes the checker with its output sent to temporary files, then reads them back
 * after the child has ended. Files, unlike pipes, do not block the child when full of unread
 * output, so the parent can wait first and read later. TempFile separately ties a named file to an
 * object's lifetime.
 */
#include "run_check.h"

#include "file_bytes.h"

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

std::string read_all(int fd) {
    std::string text;
    // The child writes through duplicates sharing this descriptor's offset, which is therefore
    // left at the end of the output.
    lseek(fd, 0, SEEK_SET);
    char buf[4096];
    ssize_t n;
    while ((n = read(fd, buf, sizeof buf)) > 0)
        text.append(buf, (size_t)n);
    return text;
}

int temp_fd() {
    char name[] = "/tmp/borvex-check-out-XXXXXX";
    int fd = mkstemp(name);
    // The nameless file lives on until its last descriptor closes.
    unlink(name);
    return fd;
}

}  // namespace

CheckRun run_check(const std::vector<std::string>& args, const char* dump_env, int stderr_fd, const char* stdin_file) {
    int out = temp_fd(), err = temp_fd();
    // Standard input is a pipe, as from a shell, fed with the file's bytes.
    int feed[2] = {-1, -1};
    std::string input;
    if (stdin_file) {
        input = file_bytes(stdin_file);
        if (pipe(feed) != 0)
            return CheckRun{-1, "", "pipe failed", 0};
    }
    std::vector<char*> argv;
    std::string program = BORVEX_CHECK;
    argv.push_back(&program[0]);
    // execv wants non-const pointers; argv points into these strings, so they must stay unchanged
    // until then.
    std::vector<std::string> copies = args;
    for (std::string& a : copies)
        argv.push_back(&a[0]);
    argv.push_back(nullptr);

    pid_t pid = fork();
    if (pid == 0) {
        if (stdin_file) {
            dup2(feed[0], 0);
            close(feed[0]);
            // Holding a write end itself, the child would never see end of file on standard input.
            close(feed[1]);
        }
        dup2(out, 1);
        dup2(stderr_fd != -1 ? stderr_fd : err, 2);
        if (dump_env)
            setenv("BORVEX_DUMP", dump_env, 1);
        else
            unsetenv("BORVEX_DUMP");
        execv(argv[0], argv.data());
        // Reached only if execv fails.
        _exit(127);
    }
    if (stdin_file) {
        close(feed[0]);
        ssize_t written = write(feed[1], input.data(), input.size());
        (void)written;
        close(feed[1]);
    }
    int status = 0;
    struct rusage usage = {};
    // Gives the usage of this child alone, where RUSAGE_CHILDREN would mix in earlier runs.
    wait4(pid, &status, 0, &usage);
    CheckRun run = {WIFEXITED(status) ? WEXITSTATUS(status) : -1, read_all(out), read_all(err), usage.ru_maxrss};
    close(out);
    close(err);
    return run;
}

TempFile::TempFile(const std::string& text) {
    char name[] = "/tmp/borvex-check-dump-XXXXXX";
    int fd = mkstemp(name);
    path = name;
    ssize_t written = write(fd, text.data(), text.size());
    (void)written;
    close(fd);
}

TempFile::~TempFile() {
    unlink(path.c_str());
}
