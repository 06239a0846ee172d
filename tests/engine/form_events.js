// Fills and presses a form through mutool's own form scripts, as a reader
// that runs them would: `mutool run form_events.js FILE STEP...`, each step
// "NAME=VALUE" (types VALUE into the text field NAME, which runs its
// calculations), "press:NAME" (presses the button NAME) or "show" (prints
// "NAME=VALUE" of every text field, in page order, on one line).
var doc = new PDFDocument(scriptArgs[0]);
doc.enableJS();

function eachWidget(visit) {
  for (var p = 0; p < doc.countPages(); ++p) {
    var page = doc.loadPage(p);
    var widgets = page.getWidgets();
    for (var i = 0; i < widgets.length; ++i) visit(page, widgets[i]);
  }
}

function named(name, visit) {
  var found = false;
  eachWidget(function (page, widget) {
    if (found || widget.getLabel() != name) return;
    found = true;
    visit(widget);
    page.update();
  });
  if (!found) throw new Error("no field " + name);
}

for (var s = 1; s < scriptArgs.length; ++s) {
  var step = scriptArgs[s];
  if (step == "show") {
    var shown = [];
    eachWidget(function (page, widget) {
      if (widget.getFieldType() == "text") shown.push(widget.getLabel() + "=" + widget.getValue());
    });
    print(shown.join(" "));
  } else if (step.indexOf("press:") == 0) {
    named(step.substring(6), function (widget) {
      widget.eventEnter();
      widget.eventDown();
      widget.eventUp();
      widget.eventExit();
    });
  } else {
    var at = step.indexOf("=");
    named(step.substring(0, at), function (widget) { widget.setTextValue(step.substring(at + 1)); });
  }
}
