// tr: the library's one translation point.
//
// Returns the translation of a text (with an optional context text, the
// info) from the process-wide translation table, or the text itself when no
// table is installed or the pair has no entry. Never throws; no lock (an
// installed table is only read).
#pragma once

#include "nlibrary/core/string.h"

NString tr(const NString& text, const NString& info = NString());
