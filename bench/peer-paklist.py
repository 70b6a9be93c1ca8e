#!/usr/bin/python3
# SPDX-License-Identifier: MIT
# The job done the way a sysop might write it in Python instead of running
# PAKLIST: the standard library only, no checks, no locks. Like the sh and
# awk peer beside it, it is a yardstick, and bench/check-peer makes sure it
# writes the same files as PAKLIST.
#
#   peer-paklist.py CONFIGURATION DORINFO     (from the node's folder)
#
# It reads the personal files path and the directory's name from the
# configuration and the caller from lines 7 and 8 of the door information
# file, copies the directory to PAKLIST.OLD, writes PAKLIST.LST here and
# PAKLIST.NEW beside the directory, and copies PAKLIST.NEW back. Both copies
# keep the directory's permission bits.
#
# Each file keeps the line ends its writer used: its first CR or LF decides
# (NULs aside), unless PAKLIST_LINE_ENDS says dos or unix. In a DOS file a
# CR ends a line and a LF right after it belongs to the end, but a CR right
# after a LF of the text is text; in a Unix file a LF ends a line and a CR
# right before it belongs to the end. NULs count for nothing, and a Ctrl-Z
# ends the text. PAKLIST.NEW is the directory byte
# for byte but for the taken flags, a CR alone at a line's end made CR LF
# and a last line given the file's end.
#
# A waiting entry is listed only when no NUL stands among its addressee's
# columns (a name with one is another caller's), its name stays in the
# folder, is not one of the program's own files and names a regular file
# there (spelled as given, in lower case, in upper case, else the first name
# in byte order that differs only in case) that is not the directory under
# a second name.
# It flushes what PAKLIST flushes: PAKLIST.OLD and the replaced directory,
# each with its folder. Everything is bytes: a directory is not text in any
# one encoding.
import os
import re
import shutil
import stat
import sys

CTRL_Z = b"\x1a"
OWN_FILES = (b"PAKLIST.OLD", b"PAKLIST.NEW", b"PAKLIST.LST", b"PAKLIST.LCK")
# A slash, a backslash, a drive's colon, a wildcard or a control byte.
LEAVES_FOLDER = re.compile(rb"[/\\:*?\x00-\x1f\x7f]")
# In a DOS file: the LF after a CR, NULs before it.
LF_AFTER_CR = re.compile(rb"\x00*\n")


def convention(scanned):
    """Whether a file's text is read as a Unix file (else DOS)."""
    fixed = os.environ.get("PAKLIST_LINE_ENDS")
    if fixed is not None:
        if fixed not in ("dos", "unix"):
            sys.exit("peer-paklist.py: PAKLIST_LINE_ENDS is dos or unix")
        return fixed == "unix"
    first = re.search(rb"[\r\n]", scanned)
    return first is not None and first.group() == b"\n"


def lines_of(scanned, unix):
    """The lines of a file's text as (bytes, end): the end is the bytes that
    end the line in the file, None for a last line without one."""
    if unix:
        parts = scanned.split(b"\n")
        for part in parts[:-1]:
            yield part, b"\n"
        line = parts[-1]
    else:
        parts = scanned.split(b"\r")
        line = parts[0]
        for part in parts[1:]:
            if line.rstrip(b"\0").endswith(b"\n"):
                # A CR right after a LF of the text is text too.
                line += b"\r" + part
                continue
            end = b"\r"
            # The LF after the CR, NULs before it, belongs to the end.
            lf = LF_AFTER_CR.match(part)
            if lf:
                end += lf.group()
                part = part[lf.end():]
            yield line, end
            line = part
    if line:
        yield line, None


def read_text(name):
    """A file's convention (True for Unix), its text before any Ctrl-Z, and
    the Ctrl-Z with what follows it."""
    with open(name, "rb") as f:
        scanned, zap, rest = f.read().partition(CTRL_Z)
    return convention(scanned), scanned, zap + rest


def text_of(line, end, unix):
    """A line as the rules see it: without its end and without NULs."""
    text = line.replace(b"\0", b"")
    if unix and end is not None and text.endswith(b"\r"):
        text = text[:-1]  # the CR before the LF belongs to the end
    return text


def text_lines(name):
    unix, scanned, _ = read_text(name)
    return [text_of(line, end, unix) for line, end in lines_of(scanned, unix)]


def nul_by_addressee(line):
    """Whether a NUL stands among the addressee's columns of a line as read,
    or at their edges: the columns don't count NULs."""
    seen = 0
    for byte in line:
        if byte:
            seen += 1
            if seen == 105:
                return False
        elif seen >= 73:
            return True
    return False


def flush(name):
    fd = os.open(name, os.O_RDONLY)
    try:
        os.fsync(fd)
    finally:
        os.close(fd)


def copy_durably(source, target, folder, mode):
    shutil.copyfile(source, target)
    os.chmod(target, mode)
    flush(target)
    flush(folder)


def mark_taken(line):
    """The line with "!" in column 105, columns counted without NULs."""
    seen = 0
    for i, byte in enumerate(line):
        if byte != 0:
            seen += 1
            if seen == 105:
                return line[:i] + b"!" + line[i + 1:]
    return line


class Folder:
    """The personal files folder, where a name is found as PAKLIST finds it.
    Its path ends with the separator, as the configuration gives it."""

    def __init__(self, path):
        self.path = path
        self.listing = None

    def exists(self, name):
        return os.path.lexists(self.path + name)

    def spelling(self, name):
        for spelled in (name, name.lower(), name.upper()):
            if self.exists(spelled):
                return spelled
        if self.listing is None:
            self.listing = sorted(os.listdir(self.path or b"."))
        folded = name.lower()
        return next((entry for entry in self.listing if entry.lower() == folded), name)

    def file(self, name):
        """What the name is on disk: os.lstat's answer, None for nothing."""
        try:
            return os.lstat(self.path + self.spelling(name))
        except OSError:
            return None


def listable(name, fms, folder, directory):
    """Whether a waiting entry's file may go on the list; when not, says why."""
    bare = name.rstrip(b" ")
    if LEAVES_FOLDER.search(name) or bare in (b"", b".", b".."):
        why = b"the name leaves the folder"
    elif bare.upper() in OWN_FILES or bare.upper() == fms.rstrip(b" ").upper():
        why = b"the name is one of PAKLIST's own files"
    else:
        file = folder.file(bare)
        if file is None or not stat.S_ISREG(file.st_mode):
            why = b"no regular file by that name"
        elif os.path.samestat(file, directory):
            why = b"the name is the directory's under another name"
        else:
            return True
    sys.stderr.buffer.write(b"PAKLIST: not listed, " + why + b": " + name + b"\n")
    return False


def main():
    cfg = text_lines(os.fsencode(sys.argv[1]))
    dor = text_lines(os.fsencode(sys.argv[2]))
    path, fms = cfg[0], cfg[1]
    caller = (dor[6] + b" " + dor[7]).rstrip(b" ")
    directory = path + fms
    folder = path or b"."
    directory_file = os.stat(directory)
    mode = stat.S_IMODE(directory_file.st_mode)

    copy_durably(directory, path + b"PAKLIST.OLD", folder, mode)
    if os.path.lexists(b"PAKLIST.LST"):
        os.remove(b"PAKLIST.LST")
    unix, scanned, rest = read_text(directory)
    files = Folder(path)
    listed = []
    # A new file, as PAKLIST makes one where a link or a file with another
    # name stands: written over, that would write the other file too.
    if os.path.lexists(path + b"PAKLIST.NEW"):
        os.remove(path + b"PAKLIST.NEW")
    with open(path + b"PAKLIST.NEW", "wb") as new:
        os.chmod(path + b"PAKLIST.NEW", mode)
        for line, end in lines_of(scanned, unix):
            text = text_of(line, end, unix)
            if (text[104:105] == b"*" and text[73:104].strip(b" ") == caller
                    and not nul_by_addressee(line)
                    and listable(text[:12], fms, files, directory_file)):
                listed.append(path + text[:12] + b"\r\n")
                line = mark_taken(line)
            if end is None:
                # A last line gets the file's end, unless a Ctrl-Z ends it.
                end = b"" if rest else (b"\n" if unix else b"\r\n")
            elif end == b"\r":
                end = b"\r\n"
            new.write(line + end)
        new.write(rest)
    if listed:
        with open(b"PAKLIST.LST", "wb") as lst:
            lst.writelines(listed)
            lst.write(path + b"EPILOG\r\n")
    copy_durably(path + b"PAKLIST.NEW", directory, folder, mode)


main()
