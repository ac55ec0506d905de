/* The removal floor: one process that deletes the files a package list
 * names, then its folders deepest first, and the list itself.
 *
 *     rmfloor ROOT LIST
 *
 * LIST holds one path relative to ROOT per line ('/' or '\' between parts,
 * a folder may end in a separator), as an unpacker lists an archive. */
#define _GNU_SOURCE
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

struct folder {
    char* path;
    int depth;
};

static int deeper_first(const void* a, const void* b) {
    const struct folder* x = a;
    const struct folder* y = b;
    return y->depth - x->depth;
}

int main(int argc, char** argv) {
    if (argc != 3) {
        fprintf(stderr, "usage: rmfloor ROOT LIST\n");
        return 2;
    }
    int root = open(argv[1], O_RDONLY | O_DIRECTORY);
    FILE* list = fopen(argv[2], "r");
    if (root < 0 || !list) {
        perror("rmfloor");
        return 2;
    }
    struct folder* folders = NULL;
    size_t count = 0, cap = 0;
    char* line = NULL;
    size_t size = 0;
    ssize_t n;
    while ((n = getline(&line, &size, list)) > 0) {
        while (n > 0 && (line[n - 1] == '\n' || line[n - 1] == '\r')) line[--n] = '\0';
        int is_dir = 0;
        for (ssize_t i = 0; i < n; ++i)
            if (line[i] == '\\') line[i] = '/';
        while (n > 1 && line[n - 1] == '/') {
            line[--n] = '\0';
            is_dir = 1;
        }
        if (n == 0) continue;
        if (!is_dir && unlinkat(root, line, 0) == 0) continue;
        if (is_dir || errno == EISDIR) {
            if (count == cap) {
                cap = cap ? cap * 2 : 64;
                folders = realloc(folders, cap * sizeof *folders);
                if (!folders) return 2;
            }
            int depth = 0;
            for (ssize_t i = 0; i < n; ++i) depth += line[i] == '/';
            folders[count].path = strdup(line);
            folders[count].depth = depth;
            ++count;
        }
    }
    fclose(list);
    unlink(argv[2]);
    qsort(folders, count, sizeof *folders, deeper_first);
    for (size_t i = 0; i < count; ++i) (void)unlinkat(root, folders[i].path, AT_REMOVEDIR);
    return 0;
}
