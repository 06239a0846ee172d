#!/usr/bin/python3
"""Reads a converted Word, Excel or PowerPoint file with independent readers
(python-docx, openpyxl, zipfile and ElementTree) and prints one line per fact,
so tests can compare what a user would see (pictures in the body as
"G:" lines of their width x height in points)."""
import posixpath
import struct
import sys
import zipfile
import xml.etree.ElementTree as ET

kind, path = sys.argv[1], sys.argv[2]


def jpeg_size(data):
    i = 2
    while i < len(data):
        marker = data[i + 1]
        length = struct.unpack(">H", data[i + 2:i + 4])[0]
        if marker in (0xC0, 0xC1, 0xC2):
            h, w = struct.unpack(">HH", data[i + 5:i + 9])
            return w, h
        i += 2 + length
    return 0, 0


if kind == "docx":
    import docx
    import docx.oxml.ns
    from docx.table import Table
    from docx.text.paragraph import Paragraph
    document = docx.Document(path)
    body = document.element.body
    for child in body.iterchildren():
        tag = child.tag.split("}")[1]
        if tag == "p":
            text = Paragraph(child, document).text
            for extent in child.iter(docx.oxml.ns.qn("wp:extent")):
                print("G:%dx%d" % (round(int(extent.get("cx")) / 12700), round(int(extent.get("cy")) / 12700)))
            if text:
                print("P:" + text)
        elif tag == "tbl":
            table = Table(child, document)
            print("T:%dx%d" % (len(table.rows), len(table.columns)))
            for row in table.rows:
                print("R:" + "|".join(cell.text for cell in row.cells))
    section = document.sections[0]
    for p in section.header.paragraphs:
        print("H:" + p.text)
    for p in section.footer.paragraphs:
        print("F:" + p.text)
    print("I:%d" % len(document.inline_shapes))
    numbering = section._sectPr.find(docx.oxml.ns.qn("w:pgNumType"))
    print("START:%s" % (numbering.get(docx.oxml.ns.qn("w:start")) if numbering is not None else "1"))
    with zipfile.ZipFile(path) as z:
        footer = [n for n in z.namelist() if n.startswith("word/footer")]
        for name in footer:
            xml = z.read(name).decode()
            print("FIELDS:" + ",".join(f for f in ("PAGE", "NUMPAGES") if ' %s ' % f in xml))
elif kind == "xlsx":
    import openpyxl
    book = openpyxl.load_workbook(path)
    for sheet in book.worksheets:
        print("S:" + sheet.title)
        for row in sheet.iter_rows():
            for cell in row:
                if cell.value is None:
                    continue
                value = repr(cell.value) if not isinstance(cell.value, str) else cell.value
                print("C:%s!%s=%s:%s|%s" % (sheet.title, cell.coordinate, type(cell.value).__name__, value,
                                            cell.number_format))
        for merged in sorted(sheet.merged_cells.ranges, key=lambda r: (r.min_row, r.min_col)):
            print("M:%s!%s" % (sheet.title, merged.coord))
    # A reader shows only the first cell of a merged range: text written in
    # any other cell of it is lost to the user.
    from openpyxl.utils.cell import coordinate_to_tuple, range_boundaries
    main = "{http://schemas.openxmlformats.org/spreadsheetml/2006/main}"
    with zipfile.ZipFile(path) as z:
        for name in sorted(n for n in z.namelist() if n.startswith("xl/worksheets/") and n.endswith(".xml")):
            part = ET.fromstring(z.read(name))
            ranges = [range_boundaries(m.get("ref")) for m in part.iter(main + "mergeCell")]
            for c in part.iter(main + "c"):
                if c.find(main + "v") is None and c.find(main + "is") is None:
                    continue
                row, column = coordinate_to_tuple(c.get("r"))
                for first_column, first_row, last_column, last_row in ranges:
                    inside = first_row <= row <= last_row and first_column <= column <= last_column
                    if inside and (row, column) != (first_row, first_column):
                        print("HIDDEN:%s!%s" % (name, c.get("r")))
elif kind == "pptx":
    ns = {"p": "http://schemas.openxmlformats.org/presentationml/2006/main",
          "a": "http://schemas.openxmlformats.org/drawingml/2006/main"}
    with zipfile.ZipFile(path) as z:
        ET.fromstring(z.read("[Content_Types].xml"))
        presentation = ET.fromstring(z.read("ppt/presentation.xml"))
        slides = presentation.findall("p:sldIdLst/p:sldId", ns)
        print("SLIDES:%d" % len(slides))
        for k in range(1, len(slides) + 1):
            slide = ET.fromstring(z.read("ppt/slides/slide%d.xml" % k))
            for pic in slide.iter("{%s}cNvPr" % ns["p"]):
                print("SHAPE:%d:%s" % (k, pic.get("name")))
            for box in slide.iter("{%s}sp" % ns["p"]):
                print("TXT:%d:%s" % (k, "".join(t.text or "" for t in box.iter("{%s}t" % ns["a"]))))
            rels = ET.fromstring(z.read("ppt/slides/_rels/slide%d.xml.rels" % k))
            for rel in rels:
                if rel.get("Type").endswith("/image"):
                    w, h = jpeg_size(z.read(posixpath.normpath("ppt/slides/" + rel.get("Target"))))
                    print("MEDIA:%d:%dx%d" % (k, w, h))
        for name in z.namelist():
            if name.endswith(".xml") or name.endswith(".rels"):
                ET.fromstring(z.read(name))
print("OK")
