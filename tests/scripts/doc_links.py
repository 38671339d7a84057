"""Every relative link in the README, the pages in docs/ and the tests' and
benchmarks' READMEs leads somewhere:
the file or folder it names is in the source tree, and its #anchor, when it
has one, is a heading of that page as GitHub makes a heading's anchor
(lower case, spaces to dashes, punctuation but dashes and underscores
dropped). Links to other sites and code spans are not followed.

usage: doc_links.py SOURCE_DIR"""

import pathlib
import re
import sys

LINK = re.compile(r"\[[^\]]*\]\(([^)\s]+)\)")


def prose(text):
    """The text outside fenced code blocks and code spans."""
    text = re.sub(r"^```.*?^```", "", text, flags=re.S | re.M)
    return re.sub(r"`[^`\n]*`", "", text)


def anchors(page):
    found = set()
    for line in page.read_text().splitlines():
        heading = re.match(r"#{1,6} (.*)", line)
        if heading:
            words = re.sub(r"[^\w\- ]", "", heading.group(1).strip().lower())
            found.add(words.replace(" ", "-"))
    return found


def main():
    top = pathlib.Path(sys.argv[1]).resolve()
    pages = [top / "README.md"] + sorted((top / "docs").glob("*.md")) + [top / "tests/README.md", top / "bench/README.md"]
    status = 0
    checked = 0
    for page in pages:
        for target in LINK.findall(prose(page.read_text())):
            if re.match(r"[a-z]+:", target):
                continue
            path, _, anchor = target.partition("#")
            where = (page.parent / path).resolve() if path else page
            name = page.relative_to(top)
            checked += 1
            if top not in where.parents and where != top:
                print(f"{name}: {target} leads out of the source tree")
                status = 1
            elif not where.exists():
                print(f"{name}: {target}: no such file")
                status = 1
            elif anchor and (where.suffix != ".md" or anchor not in anchors(where)):
                print(f"{name}: {target}: no heading for #{anchor}")
                status = 1
            else:
                print(f"ok: {name}: {target}")
    if checked == 0:
        print("no relative links in the README and the pages")
        status = 1
    return status


if __name__ == "__main__":
    sys.exit(main())
