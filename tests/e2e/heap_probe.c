/* Loaded into the program under test (LD_PRELOAD) so that an end-to-end
 * test can read how many bytes the program holds on the heap: malloc's own
 * count of bytes in use over all its arenas (mallinfo2), the measure the
 * unit tests' heap test takes in process. Resident memory alone cannot show
 * a leak of small blocks: they fill pages the heap already holds.
 *
 * TWINDIAL_HEAP_PROBE names a file. Whenever "<file>.ask" appears, a thread
 * of the probe's own writes the count, in decimal, to "<file>" (whole, by a
 * rename) and removes "<file>.ask". The probe does nothing else. */
#define _GNU_SOURCE
#include <malloc.h>
#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

static char answer[1024];
static char ask[1024 + 8];
static char partial[1024 + 8];

static void* watch(void* unused) {
    (void)unused;
    for (;;) {
        if (access(ask, F_OK) == 0) {
            const size_t in_use = mallinfo2().uordblks;
            FILE* f = fopen(partial, "w");
            if (f != NULL) {
                fprintf(f, "%zu\n", in_use);
                if (fclose(f) == 0) rename(partial, answer);
            }
            unlink(ask);
        }
        usleep(20000);
    }
    return NULL;
}

__attribute__((constructor)) static void start_probe(void) {
    const char* file = getenv("TWINDIAL_HEAP_PROBE");
    if (file == NULL || strlen(file) >= sizeof answer) return;
    snprintf(answer, sizeof answer, "%s", file);
    snprintf(ask, sizeof ask, "%s.ask", file);
    snprintf(partial, sizeof partial, "%s.part", file);
    pthread_t thread;
    if (pthread_create(&thread, NULL, watch, NULL) == 0) pthread_detach(thread);
}
