/* Linked into every program of the sanitizer build (CMakeLists.txt).
 *
 * LeakSanitizer's check at exit reads every writable segment of every
 * loaded object, looking for pointers into the heap. Most of that is the
 * .bss of the sanitizer runtimes themselves (about 10 MB of libasan and
 * libubsan tables that nothing has touched), and reading an untouched page
 * takes a page fault that maps the shared zero page: some 2,500 faults at
 * the end of each process, one exception each, and under a virtual
 * machine's paging each is costly. Just before the check, this maps those
 * pages for reading in one call per segment (MADV_POPULATE_READ), which
 * the kernel does without a fault per page. The check itself, what it
 * scans and what it reports, is unchanged; a process that ends without
 * the check (_exit, a crash) does not get here.
 *
 * It also gives the runtime one default of its own (ASAN_OPTIONS still
 * overrides it): intercept_tls_get_addr=0. With the interception on, the
 * runtime records each block of a thread's dynamic TLS (that of the
 * libraries loaded at run time: Qt's plugins and what they load) when it
 * is first used, and this runtime takes the block's bounds from a header
 * that older C libraries wrote in front of it, whenever the block starts
 * 16 bytes past a page boundary. This C library allocates the block with
 * malloc and writes no such header: such a block is recorded with bounds
 * read from whatever lies before it (0xf50 to 32 GB), and the leak check
 * at exit reads them, faults and ends the program ("Tracer caught signal
 * 11", "LeakSanitizer has encountered a fatal error"), in 29 of 40 runs of
 * the Chart transcript. Without the interception those blocks are the heap
 * blocks malloc gave, found from the thread's DTV like any other; a range
 * the check no longer scans for pointers can only make it report more. */
#define _GNU_SOURCE
#include <link.h>
#include <stdint.h>
#include <stdlib.h>
#include <sys/mman.h>
#include <unistd.h>

#ifndef MADV_POPULATE_READ
#define MADV_POPULATE_READ 22
#endif

/* Present only where the leak check is (the sanitizer runtime). */
extern void __lsan_do_leak_check(void) __attribute__((weak));

static int populate_writable_segments(struct dl_phdr_info *info, size_t size, void *data) {
  (void)size;
  const uintptr_t page = (uintptr_t)*(const long *)data;
  for (int i = 0; i < info->dlpi_phnum; ++i) {
    const ElfW(Phdr) *segment = &info->dlpi_phdr[i];
    if (segment->p_type != PT_LOAD || !(segment->p_flags & PF_W) || segment->p_memsz == 0) continue;
    const uintptr_t begin = (info->dlpi_addr + segment->p_vaddr) & ~(page - 1);
    const uintptr_t end = (info->dlpi_addr + segment->p_vaddr + segment->p_memsz + page - 1) & ~(page - 1);
    /* A kernel without MADV_POPULATE_READ refuses it (EINVAL): the check
       then faults the pages in as before. */
    madvise((void *)begin, end - begin, MADV_POPULATE_READ);
  }
  return 0;
}

static void before_leak_check(void) {
  long page = sysconf(_SC_PAGESIZE);
  if (page > 0) dl_iterate_phdr(populate_writable_segments, &page);
}

/* The runtime registered its check with atexit before any constructor ran;
   handlers run in the reverse order, so this one runs just before it. */
__attribute__((constructor)) static void register_before_leak_check(void) {
  if (__lsan_do_leak_check) atexit(before_leak_check);
}

/* Read by the sanitizer runtime as it starts, before ASAN_OPTIONS. */
__attribute__((visibility("default"), used)) const char *__asan_default_options(void) {
  return "intercept_tls_get_addr=0";
}
