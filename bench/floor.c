/* SPDX-License-Identifier: MIT */
/*
 * The least a run can cost, as a small C program: the file moves of a run
 * and its four flushes, and nothing else (no scan, no console, no checks
 * beyond failing on an error).
 *
 *   floor PATH NAME      from the node's folder; PATH ends in /
 *
 * It copies PATH/NAME to PATH/PAKLIST.OLD through a temporary file (fsync
 * of the file, rename, fsync of the folder), writes the directory's bytes
 * as read to PATH/PAKLIST.NEW and a one-line PAKLIST.LST here (neither
 * flushed, as a run leaves them), then copies PAKLIST.NEW over PATH/NAME
 * the same way as the backup.
 */
#define _GNU_SOURCE
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

static void fail(const char* what) {
  fprintf(stderr, "floor: %s: %s\n", what, strerror(errno));
  exit(1);
}

static char buffer[1 << 20];

static void write_all(int fd, const char* bytes, size_t count, const char* name) {
  while (count > 0) {
    ssize_t done = write(fd, bytes, count);
    if (done < 0 && errno == EINTR) continue;
    if (done < 0) fail(name);
    bytes += done;
    count -= (size_t)done;
  }
}

/* Every byte of `from` into `to`: in the kernel where it can (a clone on a
 * reflink file system), through a buffer where it can't. */
static void copy_bytes(int from, int to, const char* name) {
  for (;;) {
    ssize_t done = copy_file_range(from, NULL, to, NULL, 8 << 20, 0);
    if (done > 0) continue;
    if (done == 0) return;
    if (errno == EINTR) continue;
    if (errno != EXDEV && errno != ENOSYS && errno != EINVAL && errno != EOPNOTSUPP) fail(name);
    break;
  }
  for (;;) {
    ssize_t got = read(from, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) fail(name);
    if (got == 0) return;
    write_all(to, buffer, (size_t)got, name);
  }
}

static void copy_durably(const char* folder, const char* from, const char* to) {
  char temporary[4096];
  const char* base = strrchr(to, '/');
  snprintf(temporary, sizeof temporary, "%s.%s.floor-tmp", folder, base ? base + 1 : to);
  int in = open(from, O_RDONLY | O_CLOEXEC);
  if (in < 0) fail(from);
  unlink(temporary);
  int out = open(temporary, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (out < 0) fail(temporary);
  copy_bytes(in, out, to);
  if (fsync(out) != 0) fail(to);
  if (close(out) != 0) fail(to);
  close(in);
  if (rename(temporary, to) != 0) fail(to);
  int dir = open(*folder ? folder : ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0) fail(folder);
  if (fsync(dir) != 0 && errno != EINVAL) fail(folder);
  close(dir);
}

int main(int argc, char** argv) {
  if (argc != 3) {
    fprintf(stderr, "usage: floor PATH NAME\n");
    return 2;
  }
  const char* path = argv[1];
  char fms[4096], old[4096], new[4096];
  snprintf(fms, sizeof fms, "%s%s", path, argv[2]);
  snprintf(old, sizeof old, "%sPAKLIST.OLD", path);
  snprintf(new, sizeof new, "%sPAKLIST.NEW", path);

  copy_durably(path, fms, old);

  int in = open(fms, O_RDONLY | O_CLOEXEC);
  if (in < 0) fail(fms);
  int out = open(new, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (out < 0) fail(new);
  for (;;) {
    ssize_t got = read(in, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) fail(fms);
    if (got == 0) break;
    write_all(out, buffer, (size_t)got, new);
  }
  if (close(out) != 0) fail(new);
  close(in);
  int list = open("PAKLIST.LST", O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (list < 0) fail("PAKLIST.LST");
  char epilog[4200];
  int length = snprintf(epilog, sizeof epilog, "%sEPILOG\r\n", path);
  write_all(list, epilog, (size_t)length, "PAKLIST.LST");
  if (close(list) != 0) fail("PAKLIST.LST");

  copy_durably(path, new, fms);
  return 0;
}
