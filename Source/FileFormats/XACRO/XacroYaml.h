// YAML documents as xacro descriptions load them (load_yaml): mappings become dictionaries,
// sequences lists, plain scalars numbers, truth values (true/false in any case of the first
// letter), None (~, null or nothing) or text; quoted scalars text; "!degrees X" and "!radians X"
// a real in radians.
#pragma once

#include <string>

#include "FileFormats/XACRO/XacroExpression.h"

// The first document of the text. Raises EXacroExpression "YAML line N: message" for text that
// is no YAML, and for anchors and aliases, which are not read.
TXacroValue ParseXacroYaml(const std::string& text);
