/*
 * Loads model files, reports on them as text or JSON, and poses their skeletons from motor values.
 * The check loads a file into a temporary actor and turns exceptions and import warnings into
 * lines of one report. The joint listing only reads a skeleton that is already loaded. Both posing
 * functions feed motor and value pairs through a motor map into a skeleton target, then apply the
 * pending pose once at the end.
 */
#include "ModelFormats.h"

#include <cstdio>

#include "Scene/Actor.h"
#include "Motors/MotorDispatch.h"
#include "FileFormats/Import/ModelImport.h"
#include "Platform/Errors.h"
#include "Recording/JsonText.h"
#include "Skeleton/Skeleton.h"
#include "Scene/VectorFile.h"

namespace {

// Nine significant digits are enough to tell any two floats apart, and the longest result, such as
// -1.23456789e-308, fits easily in 32 characters.
std::string Number(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.9g", value);
  return text;
}

bool Moves(const TSkeletonJoint& joint) {
  return joint.Type == sjtRevolute || joint.Type == sjtContinuous || joint.Type == sjtPrismatic;
}

}  // namespace

bool IsRobotOrCharacterFile(const std::string& file) {
  std::string extension = ExtractFileExtension(file);
  // Only ASCII letters are folded, so the result doesn't depend on the locale: "URDF" matches
  // "urdf".
  for (char& c : extension) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  return extension == "urdf" || extension == "xacro" || extension == "gltf" || extension == "glb" ||
         extension == "stl" || extension == "obj" || extension == "dae" || extension == "ply";
}

// The JSON form is a fragment with a leading comma, to be appended inside an object that already
// has a member. Without joints both forms are empty, so the enclosing object stays valid.
std::string JointsInfo(const TSkeleton& skeleton, bool json) {
  const auto& joints = skeleton.Joints;
  if (joints.empty()) return {};
  std::string out = json ? ",\"joints\":[" : "joints: " + std::to_string(joints.size()) + "\n";
  for (size_t j = 0; j < joints.size(); ++j) {
    const TSkeletonJoint& joint = joints[j];
    const std::string axis = Number(joint.Axis[0]) + " " + Number(joint.Axis[1]) + " " + Number(joint.Axis[2]);
    if (json) {
      out += std::string(j > 0 ? "," : "") + "{\"name\":" + JsonString(joint.Name) + ",\"type\":\"" +
             JointTypeName(joint.Type) + "\",\"parent\":" + JsonString(joint.ParentLink) +
             ",\"child\":" + JsonString(joint.ChildLink);
      if (Moves(joint))
        out += ",\"axis\":[" + Number(joint.Axis[0]) + "," + Number(joint.Axis[1]) + "," + Number(joint.Axis[2]) + "]";
      if (joint.HasLimits) out += ",\"lower\":" + Number(joint.Lower) + ",\"upper\":" + Number(joint.Upper);
      // Mimic is an index into this same joint list, and a negative value means the joint follows
      // no other.
      if (joint.Mimic >= 0)
        out += ",\"mimic\":" + JsonString(joints[static_cast<size_t>(joint.Mimic)].Name) +
               ",\"multiplier\":" + Number(joint.MimicMultiplier) + ",\"offset\":" + Number(joint.MimicOffset);
      out += "}";
      continue;
    }
    out +=
        "  \"" + joint.Name + "\": " + JointTypeName(joint.Type) + ", " + joint.ParentLink + " -> " + joint.ChildLink;
    if (Moves(joint)) out += ", axis " + axis;
    if (joint.HasLimits)
      out += ", limits " + Number(joint.Lower) + " to " + Number(joint.Upper) +
             (joint.Type == sjtPrismatic ? " m" : " rad");
    if (joint.Mimic >= 0)
      out += ", mimics \"" + joints[static_cast<size_t>(joint.Mimic)].Name + "\" x " + Number(joint.MimicMultiplier) +
             " + " + Number(joint.MimicOffset);
    out += "\n";
  }
  return json ? out + "]" : out;
}

bool CheckModelFile(const std::string& file, const TImportContext& context, std::string& out) {
  std::vector<std::string> warnings;
  bool ok = true;
  std::string result;
  try {
    TGLActor actor;
    actor.Import = context;
    // Set after the context is copied, so it replaces any handler the caller put there. It
    // captures a local list, which outlives the actor.
    actor.Import.OnWarning = [&](const std::string& message) { warnings.push_back(message); };
    actor.LoadModelFile(file);
    result = file + ": ok\n";
  } catch (const std::exception& error) {
    ok = false;
    result = LocatedMessage(error) + "\n";
    // A message without a line already starts with the file's name.
    if (const auto* located = dynamic_cast<const Exception*>(&error); located == nullptr || located->FileName.empty())
      if (result.rfind(file, 0) != 0) result = file + ": " + result;
  }
  // Warnings collected before a failed load are still reported, after the error.
  out += result;
  for (const std::string& warning : warnings) {
    // "FILE:LINE: message" becomes "FILE:LINE: warning: message".
    const size_t place = warning.rfind(file, 0) == 0 ? warning.find(": ", file.size()) : std::string::npos;
    out += place == std::string::npos ? file + ": warning: " + warning + "\n"
                                      : warning.substr(0, place) + ": warning: " + warning.substr(place + 2) + "\n";
  }
  return ok;
}

// Returns false, leaving the pose alone, when the skeleton has no joints. Otherwise the map is
// built from this skeleton.
bool PoseJoints(TGLActor& actor, const std::vector<std::pair<std::uint32_t, std::int32_t>>& motors) {
  TSkeleton& skeleton = actor.MeshSkeleton();
  if (skeleton.Joints.empty()) return false;
  const TMotorMap map = ModelMotorMapFor(skeleton);
  TSkeletonMotorTarget target(skeleton);
  for (const auto& [motor, value] : motors) HandleMotorValue(map, motor, value, target);
  skeleton.ApplyPendingPose();
  return true;
}

void PoseBones(TGLActor& actor, const std::vector<std::pair<std::uint32_t, std::int32_t>>& motors) {
  TSkeleton& skeleton = actor.MeshSkeleton();
  TSkeletonMotorTarget target(skeleton);
  for (const auto& [motor, value] : motors) {
    // The figure table is shared rather than built per model, so motors it lacks, or maps to
    // something other than a joint, are skipped here.
    const TMappedMotor* mapped = FigureTableMap().Find(motor);
    if (mapped != nullptr && mapped->Row.Action == maJoint) HandleMotorValue(FigureTableMap(), motor, value, target);
  }
  skeleton.ApplyPendingPose();
}
