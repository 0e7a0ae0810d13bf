// Runs a command and reports its wall-clock time and its peak resident
// memory, for scripts/bench:
//
//   talvessa-bench-measure --report FILE [--interrupt-after SECONDS] -- COMMAND [ARGS...]
//
// Writes "WALL_MS MAX_RSS_KB EXIT_CODE" to FILE. With --interrupt-after the
// command gets SIGINT after that many seconds, as when a user presses
// Ctrl+C. Standard input, output and error go to the command.

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

int main(int argc, char** argv)
{
    double interruptAfter = 0;
    const char* report = nullptr;
    int first = 1;
    for (; first < argc; ++first) {
        if (std::strcmp(argv[first], "--interrupt-after") == 0 && first + 1 < argc)
            interruptAfter = std::atof(argv[++first]);
        else if (std::strcmp(argv[first], "--report") == 0 && first + 1 < argc)
            report = argv[++first];
        else if (std::strcmp(argv[first], "--") == 0) {
            ++first;
            break;
        }
    }
    if (first >= argc || !report) {
        std::fprintf(stderr,
                     "usage: %s --report FILE [--interrupt-after SECONDS] -- COMMAND [ARGS...]\n",
                     argv[0]);
        return 2;
    }

    const auto start = std::chrono::steady_clock::now();
    const pid_t child = fork();
    if (child == 0) {
        execvp(argv[first], argv + first);
        std::perror("exec");
        _exit(127);
    }
    int status = 0;
    rusage usage{};
    bool interrupted = false;
    for (;;) {
        const pid_t done =
            wait4(child, &status, interruptAfter > 0 && !interrupted ? WNOHANG : 0, &usage);
        if (done == child)
            break;
        if (done < 0 && errno != EINTR) {
            std::perror("wait4");
            return 1;
        }
        const double elapsed =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (!interrupted && elapsed >= interruptAfter) {
            kill(child, SIGINT);
            interrupted = true;
        } else if (!interrupted) {
            usleep(20'000);
        }
    }
    const auto wallMs = std::chrono::duration_cast<std::chrono::milliseconds>(
                            std::chrono::steady_clock::now() - start)
                            .count();
    const int exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    FILE* out = std::fopen(report, "w");
    if (!out) {
        std::perror(report);
        return 1;
    }
    std::fprintf(out, "%lld %ld %d\n", static_cast<long long>(wallMs), usage.ru_maxrss, exitCode);
    std::fclose(out);
    return 0;
}
