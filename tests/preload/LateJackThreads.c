/* Preloaded into a process by the tests: every thread that libjack creates starts its work only after a delay
   (TZO_LATE_JACK_THREADS_MS, 3000 ms when unset), as on a machine too busy to run a new thread within the
   second libjack waits for it. When TZO_LATE_JACK_THREADS_LOG names a file, each such thread adds a line
   "created" to it when made and "started" when its work begins. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <fcntl.h>
#include <pthread.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

typedef int (*CreateFunction) (pthread_t*, const pthread_attr_t*, void* (*) (void*), void*);

struct LateStart
{
    void* (*work) (void*);
    void* argument;
};

static void note (const char* line)
{
    const char* path = getenv ("TZO_LATE_JACK_THREADS_LOG");
    if (path == NULL || *path == '\0')
        return;
    const int file = open (path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (file < 0)
        return;
    const ssize_t written = write (file, line, strlen (line));
    (void) written;
    close (file);
}

static void* startLate (void* state)
{
    struct LateStart late = *(struct LateStart*) state;
    free (state);
    const char* text = getenv ("TZO_LATE_JACK_THREADS_MS");
    const long ms = text != NULL ? atol (text) : 3000;
    struct timespec delay = {ms / 1000, (ms % 1000) * 1000000L};
    while (nanosleep (&delay, &delay) != 0)
    {
    }
    note ("started\n");
    return late.work (late.argument);
}

static int calledFromLibjack (const void* returnAddress)
{
    Dl_info info;
    return dladdr (returnAddress, &info) != 0 && info.dli_fname != NULL &&
           strstr (info.dli_fname, "libjack") != NULL;
}

int pthread_create (pthread_t* thread, const pthread_attr_t* attributes, void* (*work) (void*),
                    void* argument)
{
    static CreateFunction create = NULL;
    if (create == NULL)
        create = (CreateFunction) dlsym (RTLD_NEXT, "pthread_create");
    if (!calledFromLibjack (__builtin_return_address (0)))
        return create (thread, attributes, work, argument);

    struct LateStart* late = malloc (sizeof (struct LateStart));
    if (late == NULL)
        return create (thread, attributes, work, argument);
    late->work = work;
    late->argument = argument;
    const int result = create (thread, attributes, startLate, late);
    if (result != 0)
        free (late);
    else
        note ("created\n");
    return result;
}
