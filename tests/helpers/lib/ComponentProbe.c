/* Preloaded into the program as built: before its main runs, loads each kit component named in
 * VNSM_COMPONENT_PROBE (blank-separated, e.g. "render-skia imgdecoder-gdip") from the program's
 * folder with every symbol bound now, as the program's start-up does, and says which entry is
 * missing. Ends the process: 0 when every component loaded. Inert without the variable. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

__attribute__((constructor)) static void ProbeComponents(void)
{
    const char* names = getenv("VNSM_COMPONENT_PROBE");
    if (!names)
        return;
    char folder[PATH_MAX];
    const ssize_t n = readlink("/proc/self/exe", folder, sizeof(folder) - 1);
    if (n <= 0)
        _exit(2);
    folder[n] = 0;
    char* slash = strrchr(folder, '/');
    if (slash)
        slash[1] = 0;
    char list[1024];
    snprintf(list, sizeof(list), "%s", names);
    int failed = 0;
    for (char *save = NULL, *name = strtok_r(list, " ", &save); name; name = strtok_r(NULL, " ", &save))
    {
        char path[PATH_MAX + 64];
        snprintf(path, sizeof(path), "%slib%s.so", folder, name);
        void* module = dlopen(path, RTLD_NOW | RTLD_LOCAL);
        if (!module)
        {
            printf("%s: %s\n", name, dlerror());
            ++failed;
        }
        else if (!dlsym(module, "SCreateInstance"))
        {
            printf("%s: no SCreateInstance\n", name);
            ++failed;
        }
        else
            printf("%s: loaded\n", name);
    }
    fflush(stdout);
    _exit(failed ? 1 : 0);
}
