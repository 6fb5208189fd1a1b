/* The baseline of bench/latency.py: answers each key on a line with the
 * door's recorded answer, in one write().
 *
 * Usage: answerer ANSWERS LINE [LISTING]
 *   ANSWERS  for each key: the key byte, a 4-byte little-endian length and
 *            the bytes of its answer
 *   LINE     a descriptor number (a socket) or a pty's path
 *   LISTING  the listing the door reads for a page: opened, looked at and
 *            read before the answer to "1" (the first page), and closed
 *            after it, where the door reads it. The door reads no file for
 *            the rest of the listing ("N"): its page is already in the
 *            buffer.
 * Writes "ready" on the line once it can answer. */
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

struct answer {
  unsigned char *bytes;
  size_t length;
};

static struct answer answers[256];

static int load_answers(const char *path) {
  FILE *f = fopen(path, "rb");
  if (!f) return -1;
  int key;
  while ((key = fgetc(f)) != EOF) {
    unsigned char n[4];
    if (fread(n, 1, 4, f) != 4) break;
    size_t length = (size_t)n[0] | (size_t)n[1] << 8 | (size_t)n[2] << 16 | (size_t)n[3] << 24;
    unsigned char *bytes = malloc(length ? length : 1);
    if (!bytes || fread(bytes, 1, length, f) != length) break;
    answers[key] = (struct answer){bytes, length};
  }
  fclose(f);
  return 0;
}

static int open_line(const char *spec) {
  char *end;
  long fd = strtol(spec, &end, 10);
  if (*spec && !*end) return (int)fd;
  int pty = open(spec, O_RDWR | O_NOCTTY);
  if (pty < 0) return -1;
  struct termios t;
  if (tcgetattr(pty, &t) == 0) {
    cfmakeraw(&t);
    tcsetattr(pty, TCSANOW, &t);
  }
  return pty;
}

static void write_all(int fd, const unsigned char *bytes, size_t n) {
  while (n > 0) {
    ssize_t w = write(fd, bytes, n);
    if (w <= 0) return;
    bytes += w;
    n -= (size_t)w;
  }
}

int main(int argc, char **argv) {
  if (argc < 3 || load_answers(argv[1]) != 0) return 2;
  const char *listing = argc > 3 ? argv[3] : NULL;
  int line = open_line(argv[2]);
  if (line < 0) return 2;
  static unsigned char page[16384];
  write_all(line, (const unsigned char *)"ready", 5);
  for (;;) {
    unsigned char key;
    if (read(line, &key, 1) != 1) break; /* the line has gone */
    const struct answer *a = &answers[key];
    if (!a->bytes) continue;
    int file = -1;
    if (listing && key == '1') {
      struct stat st;
      file = open(listing, O_RDONLY | O_NONBLOCK);
      if (file >= 0 && fstat(file, &st) == 0 && read(file, page, sizeof page) < 0) return 1;
    }
    write_all(line, a->bytes, a->length);
    if (file >= 0) close(file);
  }
  return 0;
}
