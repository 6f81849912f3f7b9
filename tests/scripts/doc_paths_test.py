#!/usr/bin/python3
"""Every path the README and docs/*.md name exists: the targets of their
links (and the heading a link's #anchor names), and the repository paths
they quote in backticks (`programs/servers/upsd/`, `./scripts/run.sh ARGS`),
so that moving a file cannot leave a reader at a dead end.

  doc_paths_test.py SOURCE_DIR
"""
import os
import re
import sys

LINK = re.compile(r"\[[^\]]*\]\(([^)\s]+)\)")
CODE_SPAN = re.compile(r"`([^`\n]+)`")
FENCE = re.compile(r"^\s*```")
# A quoted word that names a file of the repository: its first folder is one
# of the repository's own; placeholders, globs and build outputs are not paths.
PLACEHOLDER = re.compile(r"[<>*{}$\[\]]|\.\.\.")


def prose_lines(text):
    """The lines outside fenced code blocks."""
    inside = False
    for line in text.splitlines():
        if FENCE.match(line):
            inside = not inside
        elif not inside:
            yield line


def slug(heading):
    """The anchor a Markdown renderer gives a heading: lower case, blanks to
    '-', everything but letters, digits, '-' and '_' left out."""
    text = re.sub(r"[`*]", "", heading.strip().lower())
    return "".join(c for c in text if c.isalnum() or c in " -_").replace(" ", "-")


def anchors(path):
    found, seen = set(), {}
    with open(path, encoding="utf-8") as markdown:
        for line in prose_lines(markdown.read()):
            match = re.match(r"#{1,6}\s+(.*)", line)
            if match:
                base = slug(match.group(1))
                count = seen.get(base, 0)
                seen[base] = count + 1
                found.add(base if count == 0 else "%s-%d" % (base, count))
    return found


def link_faults(source_dir, document, target):
    if re.match(r"[a-z]+:", target):
        return []
    path, _, anchor = target.partition("#")
    full = os.path.normpath(os.path.join(os.path.dirname(document), path)) if path else document
    if not os.path.exists(full):
        return ["link to %s: no such file" % target]
    if anchor and full.endswith(".md") and anchor not in anchors(full):
        return ["link to %s: no heading with that anchor" % target]
    return []


def quoted_path(span, top_level):
    """The repository path a code span quotes, or None: its first word when
    that starts in one of the repository's top-level folders."""
    word = span.split()[0].rstrip(",;:.")
    word = word[2:] if word.startswith("./") else word
    if "/" not in word or PLACEHOLDER.search(word) or word.split("/")[0] not in top_level:
        return None
    return word


def faults_of(source_dir, document, top_level):
    with open(document, encoding="utf-8") as markdown:
        lines = list(prose_lines(markdown.read()))
    text = "\n".join(lines)
    faults = []
    for target in LINK.findall(text):
        faults += link_faults(source_dir, document, target)
    for span in CODE_SPAN.findall(text):
        path = quoted_path(span, top_level)
        if path and not os.path.exists(os.path.join(source_dir, path)):
            faults.append("`%s`: no such file or folder" % path)
    return faults


def main():
    source_dir = os.path.abspath(sys.argv[1])
    top_level = {entry for entry in os.listdir(source_dir)
                 if os.path.isdir(os.path.join(source_dir, entry)) and not entry.startswith("build")}
    docs = os.path.join(source_dir, "docs")
    documents = [os.path.join(source_dir, "README.md")] + sorted(
        os.path.join(docs, name) for name in os.listdir(docs) if name.endswith(".md"))
    total = 0
    for document in documents:
        for fault in faults_of(source_dir, document, top_level):
            print("%s: %s" % (os.path.relpath(document, source_dir), fault))
            total += 1
    print("%d documents, %d fault(s)" % (len(documents), total))
    return 1 if total else 0


if __name__ == "__main__":
    sys.exit(main())
