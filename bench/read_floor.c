/* The read floor: the time to read just the bytes a duplicate search must hash, with N threads
 * and nothing else (no hashing, no bookkeeping), for bench/run.py. A list of jobs on stdin, one a
 * line: "OFFSET LENGTH PATH". Prints the seconds the reads took.
 *
 *   read_floor THREADS < jobs
 */
#define _GNU_SOURCE
#include <fcntl.h>
#include <pthread.h>
#include <stdatomic.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

struct job {
    long long offset, length;
    char* path;
};

static struct job* jobs;
static size_t count;
static atomic_size_t next;

enum { BATCH = 16, BLOCK = 1 << 20 };

static void* reader(void* unused) {
    (void)unused;
    char* buffer = malloc(BLOCK);
    for (;;) {
        const size_t from = atomic_fetch_add(&next, BATCH);
        if (from >= count) {
            break;
        }
        const size_t to = from + BATCH < count ? from + BATCH : count;
        for (size_t i = from; i < to; ++i) {
            const int fd = open(jobs[i].path, O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
            if (fd < 0) {
                continue;
            }
            long long off = jobs[i].offset, left = jobs[i].length;
            while (left > 0) {
                const ssize_t got = pread(fd, buffer, left < BLOCK ? (size_t)left : BLOCK, off);
                if (got <= 0) {
                    break;
                }
                off += got;
                left -= got;
            }
            close(fd);
        }
    }
    free(buffer);
    return NULL;
}

int main(int argc, char** argv) {
    const int threads = argc > 1 ? atoi(argv[1]) : 1;
    size_t room = 1024;
    jobs = malloc(room * sizeof *jobs);
    char* line = NULL;
    size_t cap = 0;
    ssize_t n;
    while ((n = getline(&line, &cap, stdin)) > 0) {
        if (line[n - 1] == '\n') {
            line[n - 1] = '\0';
        }
        struct job j;
        int used = 0;
        if (sscanf(line, "%lld %lld %n", &j.offset, &j.length, &used) < 2) {
            continue;
        }
        j.path = strdup(line + used);
        if (count == room) {
            room *= 2;
            jobs = realloc(jobs, room * sizeof *jobs);
        }
        jobs[count++] = j;
    }
    struct timespec a, b;
    clock_gettime(CLOCK_MONOTONIC, &a);
    pthread_t* ids = malloc((size_t)(threads > 0 ? threads : 1) * sizeof *ids);
    for (int i = 0; i < threads; ++i) {
        pthread_create(&ids[i], NULL, reader, NULL);
    }
    for (int i = 0; i < threads; ++i) {
        pthread_join(ids[i], NULL);
    }
    clock_gettime(CLOCK_MONOTONIC, &b);
    printf("%.6f\n", (double)(b.tv_sec - a.tv_sec) + (double)(b.tv_nsec - a.tv_nsec) / 1e9);
    return 0;
}
