// The two forms of a program's translations and the NTranslationTable
// operations that read and write them (declared with the table in
// core/translation.h, defined in translationfile.cpp).
//
// The definition is XML that translators edit: a root of any name with a
// "languages" element ("language" children with a two-letter "code") and an
// "items" element ("item" children with "original", optional "info" and one
// attribute per language code). The compiled file ("ntr" beside the
// executable) is little-endian binary:
//
//   u32 0, u32 N, N x {u8 code letter, u8 code letter, u32 block size},
//   u32 M, u32 S, S bytes of pool: M x {string original, string info},
//   then one block per language in directory order: M x string translation
//
// where a string is a u16 byte count and that many bytes of UTF-8. A compiled
// file is outside input: every count and size in it is checked against the
// data actually present, and a damaged file throws "Could not read the
// required data from stream." (code 256) instead of reading past its end.
#pragma once

#include "nlibrary/core/stream.h"
#include "nlibrary/core/translation.h"
#include "nlibrary/xml/xmlitem.h"
