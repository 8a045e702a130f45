#pragma once
// Motor map files: JSON read with Qt, handed over as plain rows to the map's checks
// (Source/Motors/MotorMap.h), and the map's JSON written for --print-motors.

#include <QString>

#include <map>
#include <string>
#include <vector>

#include "Motors/MotorMap.h"

// Reads the map file at `path` and resolves it for the skeleton; `name` is how messages name
// the file. Raises EMotorMapError: a file that cannot be read ("NAME: cannot read the motor
// map: REASON"), a file over cMaxMotorMapBytes ("NAME: the motor map is over 1 MiB (1048576
// bytes); a real one is a few kB"), JSON that does not parse (FileName NAME, Line where the parser stopped, the
// parser's words as the message), a document that is not {"motors": [ {...}, ... ]}, and every
// failure ResolveMotorMap names.
// The largest map file read: a map of all 255 motors with long descriptions is some 30 kB, and
// the JSON parser takes about ten times the file's size in memory.
inline constexpr qint64 cMaxMotorMapBytes = 1 << 20;

TMotorMap ReadMotorMapFile(const QString& path, const QString& name, TSkeleton& skeleton);

// The built-in figure's map as JSON (MotorMapJson of BuiltInMotorMap over the embedded model).
std::string BuiltInMotorMapJson();

// A starter map for the model file at `path` (a robot's packages looked for in `packagePaths`,
// an xacro description expanded with `xacroArgs`) as JSON: for a robot with joints (URDF) one motor
// per movable joint in the file's order (ModelMotorMapFor); otherwise its bones by name, each
// about x, y and z, then the position motors (StarterMotorMap). Raises the model's read error.
std::string StarterMotorMapJson(const QString& path, const std::vector<std::string>& packagePaths,
                                const std::map<std::string, std::string>& xacroArgs);
