// tolvay-smd's handling of the robot and character formats (URDF, glTF): their joints in
// info, their check, and posing through their joints.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "Scene/ImportContext.h"

class TGLActor;
class TSkeleton;

// Whether the file is a URDF robot, a glTF character or a file of one mesh (.urdf, .xacro, .gltf,
// .glb, .stl, .obj, .dae, .ply), which check reads
// once through the format registry; every other file it reads as SMD text, as before.
bool IsRobotOrCharacterFile(const std::string& file);

// The skeleton's joints as info prints them: "joints: N" then a line per joint with its type,
// parent and child links, axis and limits; nothing for a skeleton without joints. The JSON
// form is a ",\"joints\":[...]" member to append to info's object.
std::string JointsInfo(const TSkeleton& skeleton, bool json);

// check for a file of another format: "FILE: ok" then its warnings as "FILE:LINE: warning: ...",
// or the error as "FILE:LINE: message" / "FILE: message". True when it reads.
bool CheckModelFile(const std::string& file, const TImportContext& context, std::string& out);

// Carries out MOTOR=VALUE commands through the model's starter motor map (one motor per driven
// joint in the file's order). False when the skeleton has no joints, for the table to do it.
bool PoseJoints(TGLActor& actor, const std::vector<std::pair<std::uint32_t, std::int32_t>>& motors);
// Carries out MOTOR=VALUE commands through the figure's motor table (joint motors only: the tool
// has no position or face), then skins the meshes.
void PoseBones(TGLActor& actor, const std::vector<std::pair<std::uint32_t, std::int32_t>>& motors);
