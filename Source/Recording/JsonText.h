// Text as a JSON string, for every program that writes JSON by hand around it (the motor map,
// tolvay-smd's reports).
#pragma once

#include <string>
#include <string_view>

// `text` in quotes with JSON's escapes. Names come from model files and are 8-bit text: valid
// UTF-8 passes through as it is; otherwise every byte above 127 is taken as Latin-1 and written
// as \u00XX, so that the result is always valid JSON.
std::string JsonString(std::string_view text);
