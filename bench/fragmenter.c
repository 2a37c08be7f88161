/* Leaves physical memory fragmented, as on a machine whose memory has run
 * for days: maps MIB mebibytes in 4 KiB pages, touches every page, then
 * gives every other page back to the kernel and holds the rest until it is
 * killed (or for SECONDS, 3600 by default). A 2 MiB huge page then needs
 * memory compaction first, wherever the pages the others left free do not
 * make one.
 *
 * The pages go back with MADV_DONTNEED, which leaves the mapping whole:
 * unmapping them one by one would split it into one mapping per page, and
 * the kernel refuses a split past vm.max_map_count (65530), so all but the
 * first 65530 pages would stay held.
 *
 * usage: fragmenter MIB [SECONDS]   (hold at most half of the available
 * memory: MIB = MemAvailable / 2, see bench/README.md) */
#include <stdio.h>
#include <stdlib.h>
#include <sys/mman.h>
#include <unistd.h>

int main(int argc, char** argv)
{
    if (argc < 2) {
        fprintf(stderr, "usage: fragmenter MIB [SECONDS]\n");
        return 2;
    }
    const size_t page = 4096;
    const size_t mib = strtoul(argv[1], NULL, 10), n = mib << 20;
    const unsigned secs = argc > 2 ? (unsigned)strtoul(argv[2], NULL, 10) : 3600;
    if (n == 0) {
        fprintf(stderr, "fragmenter: no memory asked for\n");
        return 2;
    }
    char* p = mmap(NULL, n, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) {
        perror("mmap");
        return 1;
    }
    /* 4 KiB pages, however the kernel's huge pages are set. */
    madvise(p, n, MADV_NOHUGEPAGE);
    for (size_t i = 0; i < n; i += page)
        p[i] = (char)i;
    size_t given = 0;
    for (size_t i = page; i < n; i += 2 * page) {
        if (madvise(p + i, page, MADV_DONTNEED) != 0) {
            perror("madvise");
            return 1;
        }
        ++given;
    }
    printf("fragmented %zu MiB, %zu MiB held\n", mib, (n / page - given) * page >> 20);
    fflush(stdout);
    sleep(secs);
    return 0;
}
