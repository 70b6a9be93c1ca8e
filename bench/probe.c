/* SPDX-License-Identifier: MIT */
/*
 * A run written as a plain C program: the same files, the same checks that
 * touch the file system, the same flushes, and nothing else (no console
 * handling, no error reports, no log). It is what the program is measured
 * against to see what its own code costs, and what a change to the way it
 * moves its files would bring.
 *
 *   probe [-b serial|sfr|thread] [-c copy|tee] [-n inplace|unshare] [-w] [-r]
 *         CONFIGURATION DORINFO            (from the node's folder)
 *
 *   -b serial   the backup is copied and flushed before the scan starts
 *               (as the program does it)
 *   -b sfr      the backup is copied before the scan, its write-back started
 *               at once (sync_file_range) and waited for (fsync) after it
 *   -b thread   a second thread copies and flushes the backup while the
 *               scan reads; the list is placed only once it is done
 *   -c copy     the copy-back copies PAKLIST.NEW, once written, to the
 *               directory's temporary (a clone where the file system shares
 *               blocks; as the program does it)
 *   -c tee      the scan writes each new buffer both to PAKLIST.NEW and to
 *               the directory's temporary: PAKLIST.NEW is never read back
 *   -n inplace  PAKLIST.NEW is written over in place and cut to length (as
 *               the program does it)
 *   -n unshare  the same, unless it shares blocks with another file (the
 *               last run's clone): then a new file takes its place
 *   -w          the write-back of the directory's temporary starts as it is
 *               written (with -c tee), so its flush waits for less
 *   -r          the delivery record PAKLIST.DLV is written beside the list,
 *               as the program writes it, and flushed and placed right after
 *               the list: the program's seventh flush
 *
 * The files are the program's: PAKLIST.OLD, PAKLIST.NEW and the node lock
 * PAKLIST.LCK beside the directory, the list PAKLIST.LST here, each through
 * the same temporary names, the directory swapped in with RENAME_EXCHANGE
 * and the swapped-out file removed once it is known to be the one read.
 * The flushes are six: the backup and its folder, the list and its folder,
 * the new directory and its folder; with -r the program's seven, the
 * record's among them.
 *
 * Its reading is only what the benchmark's boards need: the configuration's
 * path is a host path, and every line ends with CR LF and holds no NUL or
 * Ctrl-Z. It stops with status 3 on anything else, never writing a
 * different file.
 */
#define _GNU_SOURCE
#include <errno.h>
#include <fcntl.h>
#include <linux/fiemap.h>
#include <linux/fs.h>
#include <pthread.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <sys/xattr.h>
#include <unistd.h>

enum backup_way { kSerial, kSyncFileRange, kThread };
enum copy_back_way { kCopy, kTee };
enum new_way { kInPlace, kUnshare };

static void fail(const char* what) {
  fprintf(stderr, "probe: %s: %s\n", what, strerror(errno));
  exit(1);
}

static void unfit(const char* why) {
  fprintf(stderr, "probe: %s: not a board the probe reads\n", why);
  exit(3);
}

static void write_all(int fd, const char* bytes, size_t count, const char* name) {
  while (count > 0) {
    ssize_t done = write(fd, bytes, count);
    if (done < 0 && errno == EINTR) continue;
    if (done < 0) fail(name);
    bytes += done;
    count -= (size_t)done;
  }
}

static void flush_folder(const char* folder) {
  int fd = open(folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) fail(folder);
  if (fsync(fd) != 0 && errno != EINVAL) fail(folder);
  close(fd);
}

/* The first two lines of a small CR LF file, without their ends. */
static void two_lines(const char* path, int skip, char* first, char* second, int size) {
  char text[8192];
  int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) fail(path);
  ssize_t got = read(fd, text, sizeof text - 1);
  if (got < 0) fail(path);
  close(fd);
  text[got] = '\0';
  char* at = text;
  for (int line = 0; line < skip + 2; ++line) {
    char* end = strstr(at, "\r\n");
    if (end == NULL) unfit(path);
    *end = '\0';
    if (end - at >= size) unfit(path);
    if (line == skip) memcpy(first, at, (size_t)(end - at + 1));
    if (line == skip + 1) memcpy(second, at, (size_t)(end - at + 1));
    at = end + 2;
  }
}

/* A durable copy of `from` (open as `in`) to `to` through `temporary`:
 * copied in the kernel (cloned where the file system can), flushed,
 * renamed, the folder flushed. Split in two so the flush can wait. */
struct backup {
  int in;
  int out;
  const char* folder;
  const char* temporary;
  const char* to;
  struct stat like;
};

static void copy_bytes(int from, int to, const char* name) {
  for (;;) {
    ssize_t done = copy_file_range(from, NULL, to, NULL, (size_t)8 << 20, 0);
    if (done > 0) continue;
    if (done == 0) return;
    if (errno != EINTR) fail(name);
  }
}

static void backup_copy(struct backup* b) {
  unlink(b->temporary);
  b->out = open(b->temporary, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (b->out < 0) fail(b->temporary);
  copy_bytes(b->in, b->out, b->to);
  if (fchown(b->out, b->like.st_uid, b->like.st_gid) != 0) fail(b->to);
  if (fchmod(b->out, b->like.st_mode & 07777) != 0) fail(b->to);
}

static void backup_finish(struct backup* b) {
  if (fsync(b->out) != 0) fail(b->to);
  if (close(b->out) != 0) fail(b->to);
  if (rename(b->temporary, b->to) != 0) fail(b->to);
  flush_folder(b->folder);
  close(b->in);
}

static void* backup_thread(void* argument) {
  struct backup* b = argument;
  backup_copy(b);
  backup_finish(b);
  return NULL;
}

static int same_file(const struct stat* a, const struct stat* b) {
  return a->st_dev == b->st_dev && a->st_ino == b->st_ino;
}

/* The same file, unchanged: what the copy-back checks before the swap. */
static int unchanged(const struct stat* a, const struct stat* b) {
  return same_file(a, b) && a->st_size == b->st_size && a->st_mtim.tv_sec == b->st_mtim.tv_sec &&
         a->st_mtim.tv_nsec == b->st_mtim.tv_nsec;
}

/* Whether the file's first extent shares its blocks with another file. */
static int shares_blocks(int fd) {
  struct {
    struct fiemap map;
    struct fiemap_extent extent;
  } query;
  memset(&query, 0, sizeof query);
  query.map.fm_length = FIEMAP_MAX_OFFSET;
  query.map.fm_extent_count = 1;
  if (ioctl(fd, FS_IOC_FIEMAP, &query.map) != 0) return 0;
  return query.map.fm_mapped_extents > 0 && (query.extent.fe_flags & FIEMAP_EXTENT_SHARED) != 0;
}

static int blank(char c) { return c == ' ' || c == '\t'; }

static int same_ignoring_case(const char* a, size_t length, const char* b) {
  if (strlen(b) != length) return 0;
  for (size_t i = 0; i < length; ++i) {
    char x = a[i], y = b[i];
    if (x >= 'a' && x <= 'z') x = (char)(x - 'a' + 'A');
    if (y >= 'a' && y <= 'z') y = (char)(y - 'a' + 'A');
    if (x != y) return 0;
  }
  return 1;
}

/* The list and the record in memory: a caller's are a few lines. */
static char* list_bytes;
static size_t list_size, list_room;

static void list_add(const char* a, size_t a_size, const char* b, size_t b_size) {
  if (list_size + a_size + b_size + 2 > list_room) {
    list_room = (list_size + a_size + b_size + 2) * 2;
    list_bytes = realloc(list_bytes, list_room);
    if (list_bytes == NULL) fail("list");
  }
  memcpy(list_bytes + list_size, a, a_size);
  memcpy(list_bytes + list_size + a_size, b, b_size);
  memcpy(list_bytes + list_size + a_size + b_size, "\r\n", 2);
  list_size += a_size + b_size + 2;
}

static char* record_bytes;
static size_t record_size, record_room;

static void record_add(const char* bytes, size_t size) {
  if (record_size + size > record_room) {
    record_room = (record_size + size) * 2;
    record_bytes = realloc(record_bytes, record_room);
    if (record_bytes == NULL) fail("record");
  }
  memcpy(record_bytes + record_size, bytes, size);
  record_size += size;
}

int main(int argc, char** argv) {
  enum backup_way backup_way = kSerial;
  enum copy_back_way copy_back_way = kCopy;
  enum new_way new_way = kInPlace;
  int write_back_early = 0;
  int record = 0;
  int option;
  while ((option = getopt(argc, argv, "b:c:n:wr")) != -1) {
    if (option == 'b' && strcmp(optarg, "serial") == 0)
      backup_way = kSerial;
    else if (option == 'b' && strcmp(optarg, "sfr") == 0)
      backup_way = kSyncFileRange;
    else if (option == 'b' && strcmp(optarg, "thread") == 0)
      backup_way = kThread;
    else if (option == 'c' && strcmp(optarg, "copy") == 0)
      copy_back_way = kCopy;
    else if (option == 'c' && strcmp(optarg, "tee") == 0)
      copy_back_way = kTee;
    else if (option == 'n' && strcmp(optarg, "inplace") == 0)
      new_way = kInPlace;
    else if (option == 'n' && strcmp(optarg, "unshare") == 0)
      new_way = kUnshare;
    else if (option == 'w')
      write_back_early = 1;
    else if (option == 'r')
      record = 1;
    else {
      fprintf(stderr,
              "usage: probe [-b serial|sfr|thread] [-c copy|tee] [-n inplace|unshare] [-w] [-r] "
              "CONFIGURATION DORINFO\n");
      return 2;
    }
  }
  if (argc - optind != 2) {
    fprintf(stderr, "usage: probe [options] CONFIGURATION DORINFO\n");
    return 2;
  }
  char folder[256], fms_name[256], first[256], last[256], caller[520];
  two_lines(argv[optind], 0, folder, fms_name, (int)sizeof fms_name);
  two_lines(argv[optind + 1], 6, first, last, (int)sizeof first);
  snprintf(caller, sizeof caller, "%s %s", first, last);
  size_t caller_size = strlen(caller);
  while (caller_size > 0 && blank(caller[caller_size - 1])) caller[--caller_size] = '\0';
  size_t folder_size = strlen(folder);
  if (folder[0] != '/' || folder[folder_size - 1] != '/') unfit(argv[optind]);

  char fms[4352], old[4352], new[4352], lock[4352], old_tmp[4352], fms_tmp[4352], swapped[4352];
  snprintf(fms, sizeof fms, "%s%s", folder, fms_name);
  snprintf(old, sizeof old, "%sPAKLIST.OLD", folder);
  snprintf(new, sizeof new, "%sPAKLIST.NEW", folder);
  snprintf(lock, sizeof lock, "%sPAKLIST.LCK", folder);
  snprintf(old_tmp, sizeof old_tmp, "%s.PAKLIST.OLD.paklist-tmp", folder);
  snprintf(fms_tmp, sizeof fms_tmp, "%s.%s.paklist-tmp", folder, fms_name);
  snprintf(swapped, sizeof swapped, "%s.%s.paklist-swap", folder, fms_name);
  const char* list = "PAKLIST.LST";
  const char* list_tmp = "./.PAKLIST.LST.paklist-tmp";
  const char* record_name = "PAKLIST.DLV";
  const char* record_tmp = "./.PAKLIST.DLV.paklist-tmp";
  struct stat info;

  /* A stale list, and record, go before anything else. */
  if (lstat(list, &info) == 0 && unlink(list) != 0) fail(list);
  unlink(list_tmp);
  if (record) {
    if (lstat(record_name, &info) == 0 && unlink(record_name) != 0) fail(record_name);
    unlink(record_tmp);
  }

  /* The node lock, the holder written into it. */
  int lock_fd = open(lock, O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0640);
  if (lock_fd < 0) fail(lock);
  struct flock whole = {.l_type = F_WRLCK, .l_whence = SEEK_SET};
  if (fcntl(lock_fd, F_OFD_SETLK, &whole) != 0) fail(lock);
  struct utsname host;
  uname(&host);
  char holder[400];
  int holder_size = snprintf(holder, sizeof holder, "%s %d\n", host.nodename, (int)getpid());
  if (pwrite(lock_fd, holder, (size_t)holder_size, 0) != holder_size) fail(lock);
  if (ftruncate(lock_fd, holder_size) != 0) fail(lock);

  /* The directory has one name, and nothing was left swapped out. */
  struct stat fms_info;
  if (stat(fms, &fms_info) != 0) fail(fms);
  if (!S_ISREG(fms_info.st_mode) || fms_info.st_nlink > 1) unfit(fms);
  if (lstat(swapped, &info) == 0) unfit(swapped);

  printf("Copying %s to %s\n", fms, old);
  fflush(stdout);
  struct backup b = {.folder = folder, .temporary = old_tmp, .to = old};
  b.in = open(fms, O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (b.in < 0) fail(fms);
  if (fstat(b.in, &b.like) != 0) fail(fms);
  pthread_t thread;
  if (backup_way == kThread) {
    /* The thread takes no signal: the main thread's are the run's. */
    sigset_t all, before;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &before);
    errno = pthread_create(&thread, NULL, backup_thread, &b);
    if (errno != 0) fail("thread");
    pthread_sigmask(SIG_SETMASK, &before, NULL);
  } else {
    backup_copy(&b);
    if (backup_way == kSyncFileRange) {
      if (sync_file_range(b.out, 0, 0, SYNC_FILE_RANGE_WRITE) != 0) fail(old);
    } else {
      backup_finish(&b);
      printf("        1 file(s) copied\n");
      fflush(stdout);
    }
  }

  /* The scan's files: PAKLIST.NEW with the directory's permission bits,
   * the list's temporary, the directory, and with -c tee the directory's
   * own temporary. */
  int new_fd = -1;
  if (lstat(new, &info) == 0) {
    new_fd = open(new, O_WRONLY | O_NOFOLLOW | O_CLOEXEC);
    if (new_fd >= 0 && new_way == kUnshare && shares_blocks(new_fd)) {
      close(new_fd);
      new_fd = -1;
      if (unlink(new) != 0) fail(new);
    }
  }
  if (new_fd < 0) new_fd = open(new, O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (new_fd < 0) fail(new);
  if (fchmod(new_fd, fms_info.st_mode & 07777) != 0) fail(new);
  int list_fd = open(list_tmp, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (list_fd < 0) fail(list_tmp);
  int record_fd = -1;
  if (record) {
    record_fd = open(record_tmp, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (record_fd < 0) fail(record_tmp);
    char heading[9000];
    int heading_size = snprintf(heading, sizeof heading,
                                "PAKLIST delivery record\ncaller: %s\ndirectory: %s\n", caller, fms);
    record_add(heading, (size_t)heading_size);
  }
  int in = open(fms, O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (in < 0) fail(fms);
  struct stat read_info;
  if (fstat(in, &read_info) != 0) fail(fms);
  int tee_fd = -1;
  if (copy_back_way == kTee) {
    unlink(fms_tmp);
    tee_fd = open(fms_tmp, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (tee_fd < 0) fail(fms_tmp);
  }

  /* The scan: whole lines in the buffer, the taken flags set in it, each
   * buffer written as it is. */
  enum { kBuffer = 1 << 18 };
  static char buffer[kBuffer];
  size_t have = 0;
  off_t written = 0, started = 0;
  off_t new_at = 0; /* where the buffer's first line stands in PAKLIST.NEW */
  long line_number = 0;
  int listed = 0;
  for (;;) {
    ssize_t got = read(in, buffer + have, kBuffer - have);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) fail(fms);
    if (got == 0 && have == 0) break;
    if (got == 0) unfit("a last line without its end");
    if (memchr(buffer + have, '\0', (size_t)got) || memchr(buffer + have, '\032', (size_t)got)) {
      unfit("a NUL or a Ctrl-Z");
    }
    size_t end = have + (size_t)got;
    char* line = buffer;
    char* stop;
    while ((stop = memchr(line, '\n', (size_t)(buffer + end - line))) != NULL) {
      if (stop == line || stop[-1] != '\r' || memchr(line, '\r', (size_t)(stop - 1 - line))) {
        unfit("a line that does not end with CR LF");
      }
      size_t text = (size_t)(stop - 1 - line);
      ++line_number;
      if (text >= 105 && line[104] == '*') {
        const char* who = line + 73;
        size_t who_size = 31;
        while (who_size > 0 && blank(*who)) ++who, --who_size;
        while (who_size > 0 && blank(who[who_size - 1])) --who_size;
        if (who_size == caller_size && memcmp(who, caller, caller_size) == 0) {
          /* The name: in the folder, not the program's own files, a file. */
          size_t name_size = 12;
          while (name_size > 0 && line[name_size - 1] == ' ') --name_size;
          int fit = name_size > 0 && !(name_size == 1 && line[0] == '.') &&
                    !(name_size == 2 && line[0] == '.' && line[1] == '.');
          for (size_t i = 0; i < 12 && fit; ++i) {
            unsigned char c = (unsigned char)line[i];
            if (c < 0x20 || c == 0x7f || strchr("/\\:*?", c)) fit = 0;
          }
          fit = fit && !same_ignoring_case(line, name_size, fms_name) &&
                !same_ignoring_case(line, name_size, "PAKLIST.OLD") &&
                !same_ignoring_case(line, name_size, "PAKLIST.NEW") &&
                !same_ignoring_case(line, name_size, "PAKLIST.LST") &&
                !same_ignoring_case(line, name_size, "PAKLIST.LCK");
          if (fit) {
            char path[4400];
            snprintf(path, sizeof path, "%s%.*s", folder, (int)name_size, line);
            fit = lstat(path, &info) == 0 && S_ISREG(info.st_mode) && !same_file(&info, &read_info);
          }
          if (fit) {
            list_add(folder, folder_size, line, 12);
            line[104] = '!';
            ++listed;
            if (record) {
              char taken[64];
              int taken_size = snprintf(taken, sizeof taken, "taken: %ld %lld ", line_number,
                                        (long long)(new_at + (line - buffer)));
              record_add(taken, (size_t)taken_size);
              record_add(line, text);
              record_add("\n", 1);
            }
          }
        }
      }
      line = stop + 1;
    }
    size_t whole_lines = (size_t)(line - buffer);
    if (whole_lines == 0) unfit("a line longer than the buffer");
    write_all(new_fd, buffer, whole_lines, new);
    new_at += (off_t)whole_lines;
    if (tee_fd >= 0) {
      write_all(tee_fd, buffer, whole_lines, fms_tmp);
      written += (off_t)whole_lines;
      if (write_back_early && written - started >= (off_t)8 << 20) {
        if (sync_file_range(tee_fd, started, written - started, SYNC_FILE_RANGE_WRITE) != 0) {
          fail(fms_tmp);
        }
        started = written;
      }
    }
    have = end - whole_lines;
    memmove(buffer, line, have);
  }
  off_t new_size = lseek(new_fd, 0, SEEK_CUR);
  if (new_size < 0 || ftruncate(new_fd, new_size) != 0) fail(new);
  if (close(new_fd) != 0) fail(new);
  close(in);
  if (listed > 0) list_add(folder, folder_size, "EPILOG", 6);
  write_all(list_fd, list_bytes, list_size, list_tmp);
  if (record) write_all(record_fd, record_bytes, record_size, record_tmp);

  /* The backup is durable before the list is placed. */
  if (backup_way == kThread) {
    errno = pthread_join(thread, NULL);
    if (errno != 0) fail("thread");
  } else if (backup_way == kSyncFileRange) {
    backup_finish(&b);
  }
  if (backup_way != kSerial) {
    printf("        1 file(s) copied\n");
    fflush(stdout);
  }
  if (listed > 0) {
    if (fsync(list_fd) != 0) fail(list_tmp);
    if (close(list_fd) != 0) fail(list_tmp);
    if (rename(list_tmp, list) != 0) fail(list);
    if (record) {
      if (fsync(record_fd) != 0) fail(record_tmp);
      if (close(record_fd) != 0) fail(record_tmp);
      if (rename(record_tmp, record_name) != 0) fail(record_name);
    }
    flush_folder(".");
  } else {
    close(list_fd);
    unlink(list_tmp);
    if (record) {
      close(record_fd);
      unlink(record_tmp);
    }
  }

  /* The copy-back: the new directory in a temporary dressed as the
   * directory, flushed, swapped in, and the file swapped out removed once
   * it is known to be the one that was read. */
  printf("Copying %s %s\n", new, fms);
  fflush(stdout);
  if (copy_back_way == kCopy) {
    int from = open(new, O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (from < 0) fail(new);
    unlink(fms_tmp);
    tee_fd = open(fms_tmp, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (tee_fd < 0) fail(fms_tmp);
    copy_bytes(from, tee_fd, fms);
    close(from);
  }
  if (fchown(tee_fd, fms_info.st_uid, fms_info.st_gid) != 0) fail(fms);
  /* The program copies the directory's extended attributes; the boards
   * have none, and the probe only looks. */
  if (listxattr(fms, NULL, 0) > 0) unfit("extended attributes");
  if (fchmod(tee_fd, fms_info.st_mode & 07777) != 0) fail(fms);
  if (fsync(tee_fd) != 0) fail(fms);
  if (close(tee_fd) != 0) fail(fms);
  if (stat(fms, &info) != 0 || !unchanged(&info, &read_info)) unfit("the directory changed");
  if (rename(fms_tmp, swapped) != 0) fail(swapped);
  if (renameat2(AT_FDCWD, swapped, AT_FDCWD, fms, RENAME_EXCHANGE) != 0) fail(fms);
  if (stat(swapped, &info) != 0 || !unchanged(&info, &read_info)) unfit("the directory changed");
  if (unlink(swapped) != 0) fail(swapped);
  flush_folder(folder);
  printf("        1 file(s) copied\n");
  close(lock_fd);
  return 0;
}
