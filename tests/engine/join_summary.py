#!/usr/bin/python3
"""Reads a joined PDF through qpdf's JSON and prints, one line each, what a
reader shows of it beyond its pages' text:
  outline: title>page of every bookmark, children in parentheses
  layers:  each optional content group with + (shown) or - (hidden) when the
           file opens, then "/" and the groups in the order offered to the user
  scripts: for each field with scripts, the field names they look up
  order:   the calculation order, by field name"""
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

names = {}
scripts = []
for field in doc["acroform"]["fields"]:
    names[field["object"]] = field["fullname"]
    for parent in [field["object"], field["parent"]]:
        triggers = get(get(parent).get("/AA", {})) if parent else {}
        looked_up = []
        for action in triggers.values():
            code = text(get(action).get("/JS", "u:"))
            looked_up += re.findall(r'getField\(\s*"([^"]*)"', code)
            for listed in re.findall(r'AFSimple_Calculate\(\s*"[^"]*"\s*,\s*new Array\s*\(([^)]*)\)', code):
                looked_up += re.findall(r'"([^"]*)"', listed)
        if looked_up:
            scripts.append(field["fullname"] + ":" + ",".join(looked_up))
            break
show("scripts:", " ".join(scripts))
form = get(catalog.get("/AcroForm", {}))
show("order:", ",".join(names.get(ref, "?") for ref in get(form.get("/CO", []))))
