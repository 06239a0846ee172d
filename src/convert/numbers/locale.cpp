#include "convert/numbers/locale.h"

namespace kavro::convert {
namespace {

constexpr SheetLocale kEnglish{",",
                               "m/d/yyyy",
                               {"January", "February", "March", "April", "May", "June", "July", "August", "September",
                                "October", "November", "December"},
                               {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"},
                               {"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"},
                               {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"},
                               '.'};

constexpr SheetLocale kFrench{
    "\u202F",
    "dd/mm/yyyy",
    {"janvier", "février", "mars", "avril", "mai", "juin", "juillet", "août", "septembre", "octobre", "novembre",
     "décembre"},
    {"janv.", "févr.", "mars", "avr.", "mai", "juin", "juil.", "août", "sept.", "oct.", "nov.", "déc."},
    {"dimanche", "lundi", "mardi", "mercredi", "jeudi", "vendredi", "samedi"},
    {"dim.", "lun.", "mar.", "mer.", "jeu.", "ven.", "sam."},
    ',',
    "\u20AC",
    true};

constexpr SheetLocale kGerman{".",
                              "dd.mm.yyyy",
                              {"Januar", "Februar", "März", "April", "Mai", "Juni", "Juli", "August", "September",
                               "Oktober", "November", "Dezember"},
                              {"Jan", "Feb", "Mär", "Apr", "Mai", "Jun", "Jul", "Aug", "Sep", "Okt", "Nov", "Dez"},
                              {"Sonntag", "Montag", "Dienstag", "Mittwoch", "Donnerstag", "Freitag", "Samstag"},
                              {"So", "Mo", "Di", "Mi", "Do", "Fr", "Sa"},
                              ',',
                              "\u20AC",
                              true};

constexpr SheetLocale kSpanish{".",
                               "dd/mm/yyyy",
                               {"enero", "febrero", "marzo", "abril", "mayo", "junio", "julio", "agosto", "septiembre",
                                "octubre", "noviembre", "diciembre"},
                               {"ene", "feb", "mar", "abr", "may", "jun", "jul", "ago", "sept", "oct", "nov", "dic"},
                               {"domingo", "lunes", "martes", "miércoles", "jueves", "viernes", "sábado"},
                               {"dom", "lun", "mar", "mié", "jue", "vie", "sáb"},
                               ',',
                               "\u20AC",
                               true};

constexpr SheetLocale kItalian{".",
                               "dd/mm/yyyy",
                               {"gennaio", "febbraio", "marzo", "aprile", "maggio", "giugno", "luglio", "agosto",
                                "settembre", "ottobre", "novembre", "dicembre"},
                               {"gen", "feb", "mar", "apr", "mag", "giu", "lug", "ago", "set", "ott", "nov", "dic"},
                               {"domenica", "lunedì", "martedì", "mercoledì", "giovedì", "venerdì", "sabato"},
                               {"dom", "lun", "mar", "mer", "gio", "ven", "sab"},
                               ',',
                               "\u20AC",
                               true};

constexpr SheetLocale kPortuguese{
    ".",
    "dd/mm/yyyy",
    {"janeiro", "fevereiro", "março", "abril", "maio", "junho", "julho", "agosto", "setembro", "outubro", "novembro",
     "dezembro"},
    {"jan", "fev", "mar", "abr", "mai", "jun", "jul", "ago", "set", "out", "nov", "dez"},
    {"domingo", "segunda-feira", "terça-feira", "quarta-feira", "quinta-feira", "sexta-feira", "sábado"},
    {"dom", "seg", "ter", "qua", "qui", "sex", "sáb"},
    ',',
    "\u20AC",
    true};

}  // namespace

const SheetLocale& spreadsheet_locale(std::string_view lang) {
  if (lang == "fr") return kFrench;
  if (lang == "de") return kGerman;
  if (lang == "es") return kSpanish;
  if (lang == "it") return kItalian;
  if (lang == "pt") return kPortuguese;
  return kEnglish;
}

const SheetLocale* locale_of_language_id(std::uint32_t id) {
  // The low ten bits name the language, the next six its region.
  switch (id & 0x3FF) {
    case 0x07:
      return &kGerman;
    case 0x09:
      return &kEnglish;
    case 0x0A:
      return &kSpanish;
    case 0x0C:
      return &kFrench;
    case 0x10:
      return &kItalian;
    case 0x16:
      return &kPortuguese;
    default:
      return nullptr;
  }
}

}  // namespace kavro::convert
