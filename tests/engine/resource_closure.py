#!/usr/bin/env python3
"""Every resource name a page draws with, and that its drawings draw with,
found in the resources a reader looks it up in; with --unused, also every
resource listed where nothing the page draws uses it.

Usage: resource_closure.py [--unused] FILE.pdf

Reads the file through qpdf's JSON (streams decoded), walks each page's
content, the forms, tiling patterns, Type 3 glyphs and soft masks it reaches,
and the appearances of its annotations, and prints one line per name that is
missing: "page P: KIND NAME in WHERE" (or listed and unused: "page P: KIND
NAME unused in WHERE"). Prints nothing when there is none. Exit status 2 when
the file cannot be read at all.
"""
import base64
import json
import re
import subprocess
import sys

KINDS = ("/XObject", "/Font", "/ExtGState", "/ColorSpace", "/Pattern", "/Shading", "/Properties")
DEVICE_SPACES = {"/DeviceGray", "/DeviceRGB", "/DeviceCMYK", "/Pattern"}
INLINE_SPACES = DEVICE_SPACES | {"/G", "/RGB", "/CMYK", "/I", "/Indexed"}
DELIMITERS = b"()<>[]{}/%"
WHITE = b" \t\r\n\f\0"


def unescape_name(name):
    return "/" + re.sub(r"#([0-9A-Fa-f]{2})", lambda m: chr(int(m.group(1), 16)), name[1:])


class File:
    def __init__(self, path):
        out = subprocess.run(
            ["qpdf", "--json=2", "--json-stream-data=inline", "--decode-level=generalized", path],
            capture_output=True, check=False)
        if not out.stdout:
            sys.stderr.write(out.stderr.decode(errors="replace"))
            sys.exit(2)
        doc = json.loads(out.stdout)
        self.objects = doc["qpdf"][1]
        self.pages = [p["object"] for p in doc["pages"]]

    def entry(self, ref):
        return self.objects.get("obj:" + ref) if isinstance(ref, str) else None

    def get(self, value, depth=0):
        """The value, references followed; a stream gives its dictionary."""
        while isinstance(value, str) and value.endswith(" R") and depth < 50:
            e = self.entry(value)
            if e is None:
                return None
            value = e["value"] if "value" in e else e["stream"]["dict"]
            depth += 1
        return value

    def stream_data(self, ref):
        e = self.entry(ref)
        if e is None or "stream" not in e:
            return None
        data = e["stream"].get("data")
        return base64.b64decode(data) if data is not None else b""

    def is_stream(self, ref):
        e = self.entry(ref)
        return e is not None and "stream" in e


def tokens(data):
    """The tokens of a content stream: ("name", text), ("op", text) or
    ("value", None) for any other operand; inline images are skipped."""
    i, n = 0, len(data)
    while i < n:
        c = data[i:i + 1]
        if c in WHITE:
            i += 1
        elif c == b"%":
            while i < n and data[i:i + 1] not in b"\r\n":
                i += 1
        elif c == b"/":
            j = i + 1
            while j < n and data[j:j + 1] not in WHITE and data[j:j + 1] not in DELIMITERS:
                j += 1
            yield ("name", unescape_name(data[i:j].decode("latin-1")))
            i = j
        elif c == b"(":
            depth, j = 1, i + 1
            while j < n and depth:
                ch = data[j:j + 1]
                if ch == b"\\":
                    j += 1
                elif ch == b"(":
                    depth += 1
                elif ch == b")":
                    depth -= 1
                j += 1
            yield ("value", None)
            i = j
        elif data[i:i + 2] in (b"<<", b">>"):
            yield ("mark", data[i:i + 2].decode())
            i += 2
        elif c == b"<":
            j = data.find(b">", i)
            i = n if j < 0 else j + 1
            yield ("value", None)
        elif c in b"[]{}":
            yield ("mark", c.decode())
            i += 1
        else:
            j = i
            while j < n and data[j:j + 1] not in WHITE and data[j:j + 1] not in DELIMITERS:
                j += 1
            if j == i:
                i += 1
                continue
            word = data[i:j].decode("latin-1")
            i = j
            if re.fullmatch(r"[+-]?(\d+\.?\d*|\.\d+)", word) or word in ("true", "false", "null"):
                yield ("value", None)
            elif word == "ID":
                # Inline image data runs to a lone EI.
                m = re.compile(rb"[\s]EI(?=[\s]|$)").search(data, i + 1)
                i = n if m is None else m.end()
                yield ("op", "EI")
            else:
                yield ("op", word)


def uses(data):
    """(kind, name) pairs a content stream looks up in its resources."""
    found = set()
    operands = []
    inline = None
    for kind, text in tokens(data):
        if kind != "op":
            operands.append((kind, text))
            continue
        if text == "BI":
            inline = []
            operands = []
            continue
        if text == "EI" and inline is not None:
            for a, b in zip(operands, operands[1:]):
                if a == ("name", "/CS") or a == ("name", "/ColorSpace"):
                    if b[0] == "name" and b[1] not in INLINE_SPACES:
                        found.add(("/ColorSpace", b[1]))
            inline = None
            operands = []
            continue
        names = [t for k, t in operands if k == "name"]
        last = operands[-1] if operands else None
        if text == "Do" and last and last[0] == "name":
            found.add(("/XObject", last[1]))
        elif text == "Tf" and len(operands) >= 2 and operands[-2][0] == "name":
            found.add(("/Font", operands[-2][1]))
        elif text == "gs" and last and last[0] == "name":
            found.add(("/ExtGState", last[1]))
        elif text in ("cs", "CS") and last and last[0] == "name" and last[1] not in DEVICE_SPACES:
            found.add(("/ColorSpace", last[1]))
        elif text in ("scn", "SCN") and last and last[0] == "name":
            found.add(("/Pattern", last[1]))
        elif text == "sh" and last and last[0] == "name":
            found.add(("/Shading", last[1]))
        elif text in ("BDC", "DP") and last and last[0] == "name" and len(names) >= 2:
            found.add(("/Properties", last[1]))
        operands = []
    return found


class Checker:
    def __init__(self, f):
        self.f = f
        self.problems = []
        self.seen = set()
        # What each page looks up in each resources dictionary it reaches.
        self.looked_up = {}

    def resources_of_page(self, ref):
        node = self.f.get(ref)
        for _ in range(50):
            if not isinstance(node, dict):
                return {}
            if "/Resources" in node:
                return self.f.get(node["/Resources"]) or {}
            node = self.f.get(node.get("/Parent"))
        return {}

    def lookup(self, resources, kind, name):
        listed = self.f.get(resources.get(kind)) if isinstance(resources, dict) else None
        if not isinstance(listed, dict):
            return None
        for key, value in listed.items():
            if unescape_name(key) == name:
                return value
        return None

    def check(self, page, where, data, resources):
        """`data`'s names against `resources`, then what they reach."""
        if isinstance(resources, dict):
            looked_up = self.looked_up.setdefault((page, id(resources)), (where, resources, set()))[2]
        for kind, name in sorted(uses(data)):
            if isinstance(resources, dict):
                looked_up.add((kind, name))
            value = self.lookup(resources, kind, name)
            if value is None or self.f.get(value) is None:
                self.problems.append("page %d: %s %s in %s" % (page, kind, name, where))
                continue
            self.follow(page, kind, value, resources)

    def drawing(self, page, ref, inherited, owner=None):
        """A stream drawn with its own resources, else with `inherited`."""
        if not (isinstance(ref, str) and self.f.is_stream(ref)) or (page, ref) in self.seen:
            return
        self.seen.add((page, ref))
        holder = self.f.get(owner) if owner else self.f.get(ref)
        own = self.f.get(holder.get("/Resources")) if isinstance(holder, dict) else None
        self.check(page, ref, self.f.stream_data(ref) or b"", own if isinstance(own, dict) else inherited)

    def follow(self, page, kind, value, resources):
        obj = self.f.get(value)
        if not isinstance(obj, dict):
            return
        if kind == "/XObject" and obj.get("/Subtype") == "/Form":
            self.drawing(page, value, resources)
        elif kind == "/Pattern" and obj.get("/PatternType") == 1:
            self.drawing(page, value, resources)
        elif kind == "/Font" and obj.get("/Subtype") == "/Type3":
            procs = self.f.get(obj.get("/CharProcs"))
            for proc in (procs or {}).values():
                self.drawing(page, proc, resources, owner=value)
        elif kind == "/ExtGState":
            mask = self.f.get(obj.get("/SMask"))
            if isinstance(mask, dict):
                self.drawing(page, mask.get("/G"), resources)

    def run(self):
        for number, ref in enumerate(self.f.pages, 1):
            resources = self.resources_of_page(ref)
            page = self.f.get(ref)
            contents = page.get("/Contents")
            streams = contents if isinstance(contents, list) else [contents] if contents else []
            data = b"\n".join(self.f.stream_data(s) or b"" for s in streams)
            self.check(number, "content", data, resources)
            for annotation in self.f.get(page.get("/Annots")) or []:
                annotation = self.f.get(annotation)
                if not isinstance(annotation, dict):
                    continue
                for appearance in (self.f.get(annotation.get("/AP")) or {}).values():
                    states = appearance if self.f.is_stream(appearance) else self.f.get(appearance)
                    refs = [states] if isinstance(states, str) else list((states or {}).values())
                    for state in refs:
                        self.drawing(number, state, {})
        return self.problems

    def unused(self):
        """What a page's resources, and those of what it draws, lack or list
        unused."""
        lines = list(self.run())
        for (page, _), (where, resources, looked_up) in self.looked_up.items():
            for kind in KINDS:
                listed = self.f.get(resources.get(kind))
                for name in sorted(listed) if isinstance(listed, dict) else []:
                    if (kind, unescape_name(name)) not in looked_up:
                        lines.append("page %d: %s %s unused in %s" % (page, kind, name, where))
        lines[len(self.problems):] = sorted(lines[len(self.problems):])
        return lines


def main():
    unused = sys.argv[1] == "--unused"
    checker = Checker(File(sys.argv[-1]))
    for line in checker.unused() if unused else checker.run():
        print(line)


if __name__ == "__main__":
    main()
