/* Times whole runs of a program against a yardstick program, started
 * directly (no shell between), in turn: A B A B ... Each run's wall time is
 * taken from just before the start to just after the child is reaped; its
 * user and system time and its peak resident set are the kernel's own
 * accounting of the child.
 *
 *   start_up_timer RUNS INPUT PROGRAM_A PROGRAM_B
 *
 * INPUT is the file each run reads as standard input; standard output and
 * standard error go to /dev/null. Prints the median, the 10th and the 90th
 * percentile and the largest of each figure, and the ratios A/B of the
 * medians. */
#define _GNU_SOURCE
#include <fcntl.h>
#include <spawn.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

extern char** environ;

struct run {
  double wall_us;
  double cpu_us;
  long peak_kb;
};

static double now_us(void) {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return (double)t.tv_sec * 1e6 + (double)t.tv_nsec / 1e3;
}

static int by_double(const void* a, const void* b) {
  const double x = *(const double*)a, y = *(const double*)b;
  return (x > y) - (x < y);
}

static struct run one_run(const char* program, const char* input) {
  struct run r = {0, 0, 0};
  const int in = open(input, O_RDONLY | O_CLOEXEC);
  const int out = open("/dev/null", O_WRONLY | O_CLOEXEC);
  if (in < 0 || out < 0) {
    perror("start_up_timer: open");
    exit(2);
  }
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_adddup2(&fa, in, 0);
  posix_spawn_file_actions_adddup2(&fa, out, 1);
  posix_spawn_file_actions_adddup2(&fa, out, 2);
  char* argv[] = {(char*)program, NULL};
  const double start = now_us();
  pid_t pid;
  if (posix_spawn(&pid, program, &fa, NULL, argv, environ) != 0) {
    fprintf(stderr, "start_up_timer: cannot start %s\n", program);
    exit(2);
  }
  int status;
  struct rusage ru;
  if (wait4(pid, &status, 0, &ru) != pid) {
    perror("start_up_timer: wait4");
    exit(2);
  }
  r.wall_us = now_us() - start;
  r.cpu_us = (double)(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) * 1e6 +
             (double)(ru.ru_utime.tv_usec + ru.ru_stime.tv_usec);
  r.peak_kb = ru.ru_maxrss;
  posix_spawn_file_actions_destroy(&fa);
  close(in);
  close(out);
  return r;
}

/* Sorts `v` and returns its p-th fraction (0.5: the median). */
static double quantile(double* v, int n, double p) {
  qsort(v, (size_t)n, sizeof *v, by_double);
  int i = (int)(p * (n - 1) + 0.5);
  return v[i];
}

static void report(const char* what, double* a, double* b, int n) {
  const double a50 = quantile(a, n, 0.5), b50 = quantile(b, n, 0.5);
  printf("%-8s A %8.1f [%8.1f %8.1f] max %8.1f   B %8.1f [%8.1f %8.1f] max %8.1f   A/B %.3f\n", what, a50,
         quantile(a, n, 0.1), quantile(a, n, 0.9), a[n - 1], b50, quantile(b, n, 0.1), quantile(b, n, 0.9),
         b[n - 1], a50 / b50);
}

int main(int argc, char** argv) {
  if (argc != 5) {
    fprintf(stderr, "usage: start_up_timer RUNS INPUT PROGRAM_A PROGRAM_B\n");
    return 2;
  }
  const int n = atoi(argv[1]);
  if (n < 1) return 2;
  double* v = malloc(sizeof(double) * 6 * (size_t)n);
  if (v == NULL) return 2;
  double *wall_a = v, *wall_b = v + n, *cpu_a = v + 2 * n, *cpu_b = v + 3 * n, *peak_a = v + 4 * n,
         *peak_b = v + 5 * n;
  /* One run of each not counted: the files are in the page cache after it. */
  one_run(argv[3], argv[2]);
  one_run(argv[4], argv[2]);
  for (int i = 0; i < n; ++i) {
    const struct run a = one_run(argv[3], argv[2]);
    const struct run b = one_run(argv[4], argv[2]);
    wall_a[i] = a.wall_us;
    wall_b[i] = b.wall_us;
    cpu_a[i] = a.cpu_us;
    cpu_b[i] = b.cpu_us;
    peak_a[i] = (double)a.peak_kb;
    peak_b[i] = (double)b.peak_kb;
  }
  printf("%d runs each; median [10th 90th percentile]\n", n);
  report("wall us", wall_a, wall_b, n);
  report("cpu us", cpu_a, cpu_b, n);
  report("peak KB", peak_a, peak_b, n);
  free(v);
  return 0;
}
