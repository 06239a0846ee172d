#!/usr/bin/python3
"""Reads a joined PDF through qpdf's JSON and prints, one line each, what a
reader shows of it beyond its pages' text:
  outline: title>page of every bookmark, children in parentheses
  layers:  each optional content group with + (shown) or - (hidden) when the
           file opens, then "/" and the groups in the order offered to the user
  scripts: for each field with scripts, the field names they look up
  order:   the calculation order, by field name
and, only when the file has any:
  actions: for each field, the field names its resets, submissions and
           hidings name (by name or by reference), "*" for every field
  files:   the attachments, key=name as qpdf lists them, and the files of
           attachment annotations, @page:name
  document scripts: for each, its key, the functions it defines and the
           field names they look up"""
import base64
import json
import re
import subprocess
import sys

path = sys.argv[1]


def show(*words):
    print(" ".join(words).rstrip())

doc = json.loads(subprocess.run(["qpdf", "--json", "--json-stream-data=inline", path], capture_output=True,
                                check=True).stdout)
objects = doc["qpdf"][1]


def get(value):
    while isinstance(value, str) and ("obj:" + value) in objects:
        entry = objects["obj:" + value]
        value = entry["value"] if "value" in entry else entry["stream"]["dict"]
    return value


def text(value):
    """A text string's text, or a stream's data."""
    if isinstance(value, str) and "stream" in objects.get("obj:" + value, {}):
        return base64.b64decode(objects["obj:" + value]["stream"]["data"]).decode("latin-1")
    value = get(value)
    return value[2:] if isinstance(value, str) and value.startswith("u:") else str(value)


def outline(items):
    return ",".join(o["title"] + ">" + str(o["destpageposfrom1"]) +
                    ("(" + outline(o["kids"]) + ")" if o["kids"] else "") for o in items)


catalog = get(objects["trailer"]["value"]["/Root"])
show("outline:", outline(doc["outlines"]))

properties = get(catalog.get("/OCProperties", {}))
config = get(properties.get("/D", {}))
base_off = config.get("/BaseState") == "/OFF"
on, off = get(config.get("/ON", [])), get(config.get("/OFF", []))


def flat(order):
    out = []
    for item in get(order):
        out += flat(item) if isinstance(get(item), list) else [text(get(item).get("/Name"))]
    return out


layers = []
for group in get(properties.get("/OCGs", [])):
    hidden = group not in on if base_off else group in off
    layers.append(text(get(group).get("/Name")) + ("-" if hidden else "+"))
order = flat(config.get("/Order", []))
show("layers:", " ".join(layers), "/" if order else "", " ".join(order))

def looked_up(code):
    """The field names a script looks up, lists for a sum or resets."""
    found = re.findall(r'getField\(\s*"([^"]*)"', code)
    for listed in re.findall(r'AFSimple_Calculate\(\s*"[^"]*"\s*,\s*new Array\s*\(([^)]*)\)', code):
        found += re.findall(r'"([^"]*)"', listed)
    for listed in re.findall(r'resetForm\(([^)]*)\)', code):
        found += re.findall(r'"([^"]*)"', listed) or ["*"]
    return found


def chain(action, depth=0):
    """An action and those after it along Next."""
    action = get(action)
    if not isinstance(action, dict) or depth > 32:
        return []
    following = get(action.get("/Next", []))
    return [action] + sum((chain(a, depth + 1) for a in (following if isinstance(following, list) else [following])),
                          [])


def triggers(holder):
    holder = get(holder)
    return ([holder["/A"]] if "/A" in holder else []) + list(get(holder.get("/AA", {})).values())


names = {}
for field in doc["acroform"]["fields"]:
    names[field["object"]] = field["fullname"]
    names.setdefault(field["parent"], field["fullname"].rsplit(".", 1)[0])


def field_names(listed):
    listed = get(listed)
    return [text(item) if not (isinstance(item, str) and item.endswith(" R")) else names.get(item, "?")
            for item in (listed if isinstance(listed, list) else [listed])]


scripts, actions = [], []
for field in doc["acroform"]["fields"]:
    for parent in [field["object"], field["parent"]]:
        found = [name for action in (triggers(parent) if parent else []) for a in chain(action)
                 for name in looked_up(text(a.get("/JS", "u:")))]
        if found:
            scripts.append(field["fullname"] + ":" + ",".join(found))
            break
    kinds = []
    for action in triggers(field["object"]):
        for a in chain(action):
            kind = a.get("/S", "")[1:]
            if kind in ("ResetForm", "SubmitForm"):
                kinds.append(kind + "(" + (",".join(field_names(a["/Fields"])) if "/Fields" in a else "*") + ")")
            elif kind == "Hide":
                kinds.append(kind + "(" + ",".join(field_names(a.get("/T", []))) + ")")
    if kinds:
        actions.append(field["fullname"] + ">" + "+".join(kinds))
show("scripts:", " ".join(scripts))
form = get(catalog.get("/AcroForm", {}))
show("order:", ",".join(names.get(ref, "?") for ref in get(form.get("/CO", []))))
if actions:
    show("actions:", " ".join(actions))

files = [key + "=" + (entry["preferredname"] or "") for key, entry in sorted(doc["attachments"].items())]
for number, page in enumerate(doc["pages"], 1):
    for annot in get(get(page["object"]).get("/Annots", [])):
        annot = get(annot)
        if annot.get("/Subtype") == "/FileAttachment":
            attached = get(annot.get("/FS", {}))
            files.append("@" + str(number) + ":" + text(attached.get("/UF", attached.get("/F", ""))))
if files:
    show("files:", " ".join(files))


def tree(node, depth=0):
    node = get(node)
    if not isinstance(node, dict) or depth > 16:
        return []
    pairs = get(node.get("/Names", []))
    return [(text(pairs[i]), pairs[i + 1]) for i in range(0, len(pairs) - 1, 2)] + \
        sum((tree(kid, depth + 1) for kid in get(node.get("/Kids", []))), [])


document_scripts = []
for key, action in tree(get(catalog.get("/Names", {})).get("/JavaScript", {})):
    code = "".join(text(a.get("/JS", "u:")) for a in chain(action))
    document_scripts.append(key + ":" + ",".join(re.findall(r'function\s+([\w$]+)', code)) + "(" +
                            ",".join(looked_up(code)) + ")")
if document_scripts:
    show("document scripts:", " ".join(document_scripts))
