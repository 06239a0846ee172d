#!/usr/bin/python3
"""Reads a PDF through qpdf's JSON and prints, one line each, what a reader
finds of the document's structure around its pages:
  labels:   each page's label ("-" without one), joined by "|"
  outline:  title>page of every bookmark ("title" when it leads to no page),
            "~" after the title of a closed one, children in parentheses
  bookmarks: how many bookmarks, and how many lead to no page and hold none
  struct:   per page, the elements its marked content belongs to by the parent
            tree, "type" or "type(alternate text)", with "!" after an element
            that says it lies on another page
  elements: every element below the structure root, and "?" for each page a
            marked-content reference leads to that is not in the file
  alt:      every alternate text of the structure tree
  threads:  per thread, the pages of its beads from the first along N, "!"
            when a bead's V does not lead back, "!T" when the first bead does
            not name its thread"""
import json
import subprocess
import sys

path = sys.argv[1]
doc = json.loads(subprocess.run(["qpdf", "--json", path], capture_output=True, check=True).stdout)
objects = doc["qpdf"][1]
pages = [p["object"] for p in doc["pages"]]


def get(value):
    while isinstance(value, str) and ("obj:" + value) in objects:
        entry = objects["obj:" + value]
        value = entry["value"] if "value" in entry else entry["stream"]["dict"]
    return value


def text(value):
    value = get(value)
    return value[2:] if isinstance(value, str) and value.startswith("u:") else str(value)


def roman(n):
    out = ""
    for value, letters in [(1000, "m"), (900, "cm"), (500, "d"), (400, "cd"), (100, "c"), (90, "xc"), (50, "l"),
                           (40, "xl"), (10, "x"), (9, "ix"), (5, "v"), (4, "iv"), (1, "i")]:
        while n >= value:
            out += letters
            n -= value
    return out


def label(entry):
    if entry is None:
        return "-"
    style, start = entry.get("/S"), entry.get("/St", 1)
    number = {"/D": str(start), "/r": roman(start), "/R": roman(start).upper(),
              "/a": chr(97 + (start - 1) % 26) * ((start - 1) // 26 + 1),
              "/A": chr(65 + (start - 1) % 26) * ((start - 1) // 26 + 1)}.get(style, "")
    return (text(entry["/P"]) if "/P" in entry else "") + number


print("labels:", "|".join(label(p["label"]) for p in doc["pages"]))


def target(item):
    dest = get(item["dest"])
    if isinstance(dest, dict):
        dest = get(dest.get("/D"))
    if isinstance(dest, list) and dest and dest[0] in pages:
        return ">" + str(pages.index(dest[0]) + 1)
    return ""


def outline(items):
    return ",".join(o["title"] + ("" if o["open"] else "~") + target(o) +
                    ("(" + outline(o["kids"]) + ")" if o["kids"] else "") for o in items)


print("outline:", outline(doc["outlines"]))


def count(items):
    total, dead = 0, 0
    for o in items:
        below = count(o["kids"])
        total += 1 + below[0]
        dead += below[1] + (not o["kids"] and not target(o))
    return total, dead


print("bookmarks:", *count(doc["outlines"]))

catalog = get(objects["trailer"]["value"]["/Root"])
root = get(catalog.get("/StructTreeRoot", {}))


def number_tree(node, out, depth=0):
    node = get(node)
    if depth > 20 or not isinstance(node, dict):
        return out
    nums = get(node.get("/Nums", []))
    for i in range(0, len(nums) - 1, 2):
        out.setdefault(nums[i], nums[i + 1])
    for kid in get(node.get("/Kids", [])):
        number_tree(kid, out, depth + 1)
    return out


def kids_of(element):
    k = get(element.get("/K", []))
    return k if isinstance(k, list) else [k]


def describe(ref):
    element = get(ref)
    if not isinstance(element, dict):
        return "null"
    name = str(element.get("/S", "?")).lstrip("/")
    return name + ("(" + text(element["/Alt"]) + ")" if "/Alt" in element else "")


parent_tree = number_tree(root.get("/ParentTree", {}), {})
struct = []
for i, page in enumerate(pages):
    key = get(page).get("/StructParents")
    listed = get(parent_tree.get(key, [])) if key is not None else []
    shown = []
    for ref in listed if isinstance(listed, list) else [listed]:
        element = get(ref)
        elsewhere = isinstance(element, dict) and "/Pg" in element and element["/Pg"] != page
        shown.append(describe(ref) + ("!" if elsewhere else ""))
    struct.append(str(i + 1) + ":" + ",".join(shown))
print("struct:", " ".join(struct))

elements, alts, lost, seen = [], [], 0, set()
stack = kids_of(root) if root else []
while stack:
    ref = stack.pop(0)
    node = get(ref)
    if not isinstance(node, dict) or (isinstance(ref, str) and ref in seen):
        continue
    if isinstance(ref, str):
        seen.add(ref)
    if node.get("/Type") in ("/MCR", "/OBJR"):
        lost += "/Pg" in node and node["/Pg"] not in pages
        continue
    lost += "/Pg" in node and node["/Pg"] not in pages
    elements.append(describe(ref))
    if "/Alt" in node:
        alts.append(text(node["/Alt"]))
    stack[0:0] = kids_of(node)
print("elements:", " ".join(elements) + " ?" * lost)
print("alt:", "|".join(alts))

threads = []
for thread in get(catalog.get("/Threads", [])):
    first = get(thread).get("/F")
    bead, shown, previous = first, [], None
    if get(first).get("/T") != thread:
        shown.append("!T")
    while bead and len(shown) < 100:
        node = get(bead)
        on = node.get("/P")
        mark = "" if previous is None or node.get("/V") == previous else "!"
        shown.append((str(pages.index(on) + 1) if on in pages else "?") + mark)
        previous, bead = bead, node.get("/N")
        if bead == first:
            if get(first).get("/V") != previous:
                shown.append("!")
            break
    threads.append(",".join(shown))
print("threads:", " ".join(threads))
