#!/usr/bin/python3
"""Page 1 of a file with its content replaced by its shadings painted alone:
each shading pattern fills the whole page, each shading is painted by `sh`
in the page's space, with nothing else drawn; those of the forms the page
draws too, as if their space were the page's.

Usage: shadings_alone.py IN.pdf OUT.pdf

Reads the file through qpdf's JSON and writes OUT through qpdf's JSON
update, so that what draws the shadings is qpdf's and poppler's reading of
the file. Exit status 2 when the file has no shading to paint.
"""
import base64
import json
import subprocess
import sys


def main():
    source, out = sys.argv[1], sys.argv[2]
    # qpdf's exit status 3 says it read the file with warnings.
    read = subprocess.run(["qpdf", "--json-output", "--json-key=pages", "--json-key=qpdf", "--json-stream-data=none",
                           source], capture_output=True)
    if read.returncode not in (0, 3):
        sys.exit(1)
    doc = json.loads(read.stdout)
    objects = doc["qpdf"][1]

    def value(v):
        while isinstance(v, str) and v.endswith(" R"):
            entry = objects.get("obj:" + v, {})
            v = entry.get("value", entry.get("stream", {}).get("dict"))
        return v

    page_ref = doc["pages"][0]["object"]
    page = value(page_ref)
    resources = value(page.get("/Resources")) or {}
    box = [float(value(n)) for n in value(page.get("/MediaBox"))]
    # The page's shadings and patterns, and those of the forms it draws (one
    # level down, their space taken as the page's), under names of their own.
    patterns, shadings = {}, {}
    holders = [resources] + [value(value(form).get("/Resources")) or {}
                             for form in (value(resources.get("/XObject")) or {}).values()
                             if value(value(form).get("/Subtype")) == "/Form"]
    for n, held in enumerate(holders):
        for name, pattern in (value(held.get("/Pattern")) or {}).items():
            if value(value(pattern).get("/PatternType")) == 2:
                patterns["/Alone%d%s" % (n, name[1:])] = pattern
        for name, shading in (value(held.get("/Shading")) or {}).items():
            shadings["/Alone%d%s" % (n, name[1:])] = shading
    content = ""
    for name in patterns:
        content += "q /Pattern cs %s scn %g %g %g %g re f Q\n" % (name, box[0], box[1], box[2] - box[0],
                                                                  box[3] - box[1])
    for name in shadings:
        content += "q %s sh Q\n" % name
    if not content:
        sys.exit(2)
    contents = page.get("/Contents")
    stream = contents[0] if isinstance(contents, list) else contents
    page = dict(page)
    page["/Contents"] = stream
    page["/Resources"] = {"/Pattern": patterns, "/Shading": shadings}
    update = {"qpdf": [{"jsonversion": 2, "pushedinheritedpageresources": False},
                       {"obj:" + page_ref: {"value": page},
                        "obj:" + stream: {"stream": {"dict": {},
                                                     "data": base64.b64encode(content.encode()).decode()}}}]}
    with open(out + ".json", "w") as f:
        json.dump(update, f)
    if subprocess.run(["qpdf", source, "--update-from-json=" + out + ".json", out]).returncode not in (0, 3):
        sys.exit(1)


main()
