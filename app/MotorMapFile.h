#pragma once
// Motor map files: JSON read with Qt, handed over as plain rows to the map's checks
// (Source/Figure/MotorMap.h), and the map's JSON written for --print-motors.

#include <QString>

#include "Figure/MotorMap.h"

// Reads the map file at `path` and resolves it for the skeleton; `name` is how messages name
// the file. Raises EMotorMapError: a file that cannot be read ("NAME: cannot read the motor
// map: REASON"), JSON that does not parse (FileName NAME, Line where the parser stopped, the
// parser's words as the message), a document that is not {"motors": [ {...}, ... ]}, and every
// failure ResolveMotorMap names.
TMotorMap ReadMotorMapFile(const QString& path, const QString& name, TSkeleton& skeleton);

// The built-in figure's map as JSON (MotorMapJson of BuiltInMotorMap over the embedded model).
std::string BuiltInMotorMapJson();

// A model file's starter map as JSON: one motor per movable joint of a URDF robot in the file's
// order, or the table's joints and positions for other models. Load failures propagate.
std::string ModelMotorMapJson(const std::string& modelPath);
