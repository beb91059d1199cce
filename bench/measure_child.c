/* Runs a program and writes its resource use to a file: measure_child OUT PROGRAM [ARGS...]
 *
 * OUT gets one line "status utime_us stime_us maxrss_kb". A child's peak resident size counts the
 * memory of the process it was started from, so the benchmark script starts programs through this
 * small one instead of directly from Python. */
#include <stdio.h>
#include <sys/resource.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

int main(int argc, char** argv) {
  if (argc < 3) {
    fprintf(stderr, "usage: measure_child OUT PROGRAM [ARGS...]\n");
    return 2;
  }
  pid_t pid = fork();
  if (pid < 0) return 1;
  if (pid == 0) {
    execvp(argv[2], argv + 2);
    _exit(127);
  }
  int status = 0;
  struct rusage ru;
  if (wait4(pid, &status, 0, &ru) < 0) return 1;
  FILE* out = fopen(argv[1], "w");
  if (!out) return 1;
  fprintf(out, "%d %lld %lld %ld\n", WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status),
          (long long)ru.ru_utime.tv_sec * 1000000 + ru.ru_utime.tv_usec,
          (long long)ru.ru_stime.tv_sec * 1000000 + ru.ru_stime.tv_usec, ru.ru_maxrss);
  return fclose(out) == 0 ? 0 : 1;
}
