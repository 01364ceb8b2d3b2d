#!/usr/bin/env python3
"""Shows what the local Evernote stand-in received in a demo run, and checks it.

    scripts/demo-report.py STANDIN_URL DATA_DIR SAMPLES_DIR [REMOTE_FOLDER]

STANDIN_URL  the stand-in's base address (its list of the notes it received
             since it started tells which note this run sent)
DATA_DIR     the stand-in's data folder (it stores notes in DATA_DIR/notes/NNNN/)
SAMPLES_DIR  the folder make-samples.py wrote, with its manifest.tsv
REMOTE_FOLDER the plug-in's base folder; when given, the job's folders must
             exist below it

Prints the note's title, its folder and each resource: file name, MIME type,
size, the MD5 the stand-in checked on receipt and whether the stored file is
byte-identical to its sample. Exits 0 only when exactly the job's files
arrived, each once, with the expected MIME type, and every stored file is
byte-identical to its sample; 1 otherwise.
"""

import filecmp
import hashlib
import os
import sys
import urllib.request


def md5_of(path):
    digest = hashlib.md5()
    with open(path, "rb") as f:
        for block in iter(lambda: f.read(1 << 20), b""):
            digest.update(block)
    return digest.hexdigest()


def read_manifest(samples):
    entries = []
    with open(os.path.join(samples, "manifest.tsv"), encoding="utf-8") as f:
        for line in f:
            destination, folder, local, mime = line.rstrip("\n").split("\t")
            entries.append({"name": destination, "folder": folder, "local": local, "mime": mime})
    return entries


def read_summary(path):
    note = {"title": "", "notebook": "", "resources": []}
    with open(path, encoding="utf-8", errors="replace") as f:
        for line in f:
            line = line.rstrip("\n")
            key, _, value = line.partition(": ")
            if key == "title":
                note["title"] = value
            elif key == "notebook":
                note["notebook"] = value
            elif key == "resource":
                stored, mime, size, md5, name = value.split("\t", 4)
                note["resources"].append(
                    {"stored": stored, "mime": mime, "size": int(size), "md5": md5, "name": name}
                )
    return note


def received_folders(url):
    """The folders of the notes the stand-in stored since it started."""
    with urllib.request.urlopen(url.rstrip("/") + "/_standin/notes", timeout=10) as answer:
        text = answer.read().decode("utf-8", "replace")
    return [line.split("\t", 1)[0] for line in text.splitlines() if line]


def main():
    if len(sys.argv) not in (4, 5):
        sys.exit(__doc__.split("\n\n")[1])
    url, data, samples = sys.argv[1:4]
    remote = sys.argv[4] if len(sys.argv) == 5 else None
    problems = []
    entries = read_manifest(samples)

    if remote is not None:
        print("== Folders the job named, below the base folder %s" % remote)
        for folder in sorted({e["folder"] for e in entries if e["folder"]}):
            made = os.path.isdir(os.path.join(remote, folder))
            print("   %-20s %s" % (folder + "/", "made" if made else "MISSING"))
            if not made:
                problems.append("the folder %s was not made below the base folder" % folder)

    try:
        folders = received_folders(url)
    except OSError as error:
        print("demo: cannot ask the stand-in for its notes: %s" % error, file=sys.stderr)
        return 1
    if not folders:
        print("== No note arrived at the stand-in")
        for problem in problems:
            print("demo: " + problem, file=sys.stderr)
        return 1
    if len(folders) > 1:
        problems.append("%d notes arrived where the job makes one" % len(folders))
    folder = os.path.join(data, "notes", folders[-1])
    note = read_summary(os.path.join(folder, "summary.txt"))

    print("== The note the stand-in received")
    print("   Title:     %s" % note["title"])
    print("   Folder:    %s" % folder)
    print("   Notebook:  %s" % note["notebook"])
    print("   Resources: %d" % len(note["resources"]))
    width = max([len(r["name"]) for r in note["resources"]] + [9])
    print("   %-*s  %-25s %10s  %-32s  %s" % (width, "File name", "MIME type", "Size", "MD5", "Check"))
    unmatched = {e["name"]: e for e in entries}
    for r in note["resources"]:
        stored = os.path.join(folder, "resources", r["stored"])
        checks = []
        whole = True
        if not os.path.isfile(stored):
            checks.append("stored file MISSING")
            whole = False
        elif md5_of(stored) != r["md5"]:
            checks.append("stored file's MD5 DIFFERS from what arrived")
            whole = False
        else:
            checks.append("MD5 verified")
        sample = unmatched.pop(r["name"], None)
        if sample is None:
            checks.append("NOT a file of the job")
            whole = False
        else:
            if whole and filecmp.cmp(stored, sample["local"], shallow=False):
                checks.append("identical to its sample")
            else:
                checks.append("DIFFERENT from its sample %s" % sample["local"])
                whole = False
            if r["mime"] != sample["mime"]:
                checks.append("MIME type expected %s" % sample["mime"])
                whole = False
        print(
            "   %-*s  %-25s %10d  %s  %s"
            % (width, r["name"], r["mime"], r["size"], r["md5"], ", ".join(checks))
        )
        if not whole:
            problems.append("%s: %s" % (r["name"], ", ".join(checks)))
    for name in unmatched:
        problems.append("%s of the job did not arrive" % name)

    if problems:
        for problem in problems:
            print("demo: " + problem, file=sys.stderr)
        return 1
    print("== All %d files arrived whole: each stored file is byte-identical to its sample"
          % len(entries))
    return 0


if __name__ == "__main__":
    sys.exit(main())
