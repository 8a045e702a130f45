// tolvay-smd: inspects, converts and poses SMD models with the viewer's own reader, writer,
// skeleton and motor table.
#include <cctype>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <istream>
#include <iterator>
#include <sstream>
#include <limits>
#include <map>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "Scene/Actor.h"
#include "Scene/ActorAnimation.h"
#include "Motion/Motion.h"
#include "Motion/MotionPose.h"
#include "Motors/MotorDispatch.h"
#include "FileFormats/SMD/GLFileSMD.h"
#include "FileFormats/XACRO/GLFileXACRO.h"
#include "Mesh/MeshObject.h"
#include "ModelFormats.h"
#include "FileFormats/Import/ModelImport.h"
#include "Platform/Errors.h"
#include "Platform/FileStream.h"
#include "Platform/HeapSettings.h"
#include "Platform/MaterialLibrary.h"
#include "Platform/WholeFile.h"
#include "Recording/JsonText.h"
#include "Skeleton/Skeleton.h"
#include "Skeleton/SkeletonBone.h"
#include "Skinning/SkeletonMeshObject.h"
#include "TolvayVersion.h"
#include "Scene/VectorFile.h"

namespace {

// main sends this text through fputs, not printf, so the percent signs in it, as in "%.9g", stand
// as written. The option names and file counts it describes are checked separately in
// ParseArguments, so a change to one has to be made in the other as well.
constexpr const char* HelpText =
    R"help(Usage: tolvay-smd info MODEL [ANIMATION ...] [--json] [--lenient] [--textures]
       tolvay-smd convert IN [ANIMATION ...] OUT [--lenient]
       tolvay-smd pose MODEL [--motor MOTOR=VALUE ...] [--lenient]
       tolvay-smd rest-motion MODEL [--lenient]
       tolvay-smd check FILE... [--strict-numbers]
       tolvay-smd expand FILE.xacro
       tolvay-smd --help
       tolvay-smd --version

Reads models the way the tolvay viewer reads its figure: the first file is loaded
into an actor, every further file is added to it (an animation text appends its
frames, a model text a further mesh). The format follows each file's extension:
.smd (SMD text), .glsm (the native mesh archive, mesh objects only), .urdf (a
robot: links as bones, its joints listed by info and driven by pose), .xacro (a
robot description with xacro macros, expanded to URDF) or .gltf / .glb (glTF
2.0: skinned meshes, textures, animations sampled at 30 frames/s).
A URDF's package://NAME/ meshes are looked for in DIR/NAME for each
--package-path DIR, by default in the folders above the URDF file.

Commands:
  info      print the bones, frames, mesh objects with their vertex counts, face
            groups (material and triangle count) in order, the total triangle
            count and the animations (name, first and last frame)
  convert   load IN, add the animations, save everything to OUT in the format of
            its extension (.smd, .glsm, or glTF 2.0 as .gltf or .glb)
  pose      load MODEL, carry out the motor commands in order with the viewer's
            motor table (joint motors turn a bone of the current pose and re-skin
            the mesh; position and face motors change nothing here), then print
            one line per vertex of each skinned mesh object, in vertex order:
            "x y z nx ny nz", each number as printf's %.9g. A URDF robot's
            motors are its movable joints in the file's order from motor 0,
            as the viewer's starter map drives them: 0 to 255 spans each
            joint's limits (a continuous joint half a turn each way), 127
            is the joint's zero, or the middle of limits that leave it out
  rest-motion
            load MODEL and print a motion (a .motion file, docs/motion.md) of
            one key at 0 ms that holds the model's rest pose, for an editor to
            start from: every motor of the map the viewer gives the model
            without a map file (a robot's joints, or each bone about x, y and
            z; then the position motors) at the value that gives the pose of
            the model's first frame, a robot's joints at zero held within
            their limits, and the position motors at 127
  check     read each SMD text strictly and leniently, on its own (an animation
            with its own node list), and print one line per file:
            "FILE: ok", "FILE: ok (lenient only: LINE: message)" when only the
            lenient reading succeeds, or "FILE:LINE: message"; then a warning
            line "FILE:LINE: warning: ..." for content the reading skips (a
            "triangles" line it never reaches, a "vertexanimation" section,
            text after the last "end") and for each field of a bone or
            vertex line that is no number and reads as 0 ("1.2.3", "nan").
            When both readings fail, both errors are printed, each
            marked with its reading: the lenient one first when the
            strict one fails in the header. Exits with 0 only when every
            file reads strictly. URDF and glTF files are read once: "FILE: ok"
            and a "FILE:LINE: warning: ..." line for each part left out (a mesh
            not found), or the error

  expand    print the URDF that a description with xacro macros expands to:
            properties, ${} expressions, macros, xacro:include with $(find
            PKG) (looked for as --package-path says), xacro:arg with $(arg
            NAME) (given with --xacro-arg), xacro:if and xacro:unless

Options:
  --json                  info: print one JSON object instead of text:
                          {"bones":N,"frames":N,"meshObjects":[{"vertices":N,
                          "faceGroups":[{"material":"...","triangles":N}]}],
                          "triangles":N,"animations":[{"name":"...","start":N,
                          "end":N}]}
  --textures              info: attach a material library, so every material's
                          picture file is loaded from the current directory (a
                          missing picture is an error); without it no picture
                          file is opened
  --lenient               read SMD texts leniently: skip blank lines and lines
                          starting with "//", and accept keyword lines with
                          blanks around them where the strict reading would
                          fail; texts the strict reading accepts read the same
  --max-frame-bytes N     refuse SMD texts whose pose frames would take more
                          than N bytes (frames x bones x 24); default
                          1073741824 (1 GiB)
  --strict-numbers        check: also exit with 1 when a field reads as 0
                          because it is no number
  --package-path DIR      look for a URDF's package://NAME/... meshes in
                          DIR/NAME (repeatable, in order; replaces the folders
                          above the URDF file)
  --xacro-arg NAME:=VALUE the value of an xacro:arg of a .xacro file, in place
                          of its default (repeatable)
  --motor MOTOR=VALUE     pose: one motor command (motor 0 to 25, value 0 to
                          255 with 127 the centre; other 32-bit values are taken
                          as the viewer takes them); repeatable, applied in order
  -h, --help              show this help and exit
  --version               show the version and exit
  --                      end of options

Added animations whose node list numbers the model's bones differently are
mapped to them by name; a bone the model lacks is named in a warning on
standard error ("FILE:LINE: warning: ..."), as are fields read as 0. A .glsm
file holds mesh objects only: convert says on standard error when bones and
frames are not kept.

Results go to standard output. Any failure prints its message on standard error,
as "FILE:LINE: message" where a read error has a line, and exits with status 1;
success exits with 0.

Examples:
  tolvay-smd info quodril.smd walkhm.smd
  tolvay-smd info quodril.smd --json
  tolvay-smd convert quodril.smd walkhm.smd figure.glsm
  tolvay-smd pose quodril.smd --motor 2=191 --motor 19=100
  tolvay-smd check robot.smd walk.smd
)help";

// Bad command lines; reported with a pointer to --help.
class TUsageError : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

// An actor whose SMD readers read leniently and with a frame limit when asked.
class TToolActor : public TGLActor {
public:
  // This and MaxFrameBytes are copied into a reader when ConfigureReader runs, so they have to be
  // set before a file is loaded; Run does so right after it creates the actor.
  bool Lenient = false;
  std::uint64_t MaxFrameBytes = TGLSMDVectorFile::DefaultMaxFrameBytes;
  // Notes of the first file and of the added ones gather in this one list, which Run prints once
  // after loading.
  TSMDReadNotes Notes;  // of every SMD text read

  // The base class sets the reader up first, so the values given here win. A reader of another
  // format fails the cast and keeps what the base gave it. The SMD reader gets the address of
  // Notes, not a copy, so the actor has to outlive the reader's work.
  void ConfigureReader(TVectorFile& reader) override {
    TGLActor::ConfigureReader(reader);
    if (auto* smd = dynamic_cast<TGLSMDVectorFile*>(&reader)) {
      smd->Lenient = Lenient;
      smd->MaxFrameBytes = MaxFrameBytes;
      smd->Notes = &Notes;
    }
  }
};

// "FILE:LINE: warning: message" per note, and how many fields more were read as 0 than shown.
std::string NoteLines(const TSMDReadNotes& notes) {
  std::string out;
  // Counts the notes of kind snBadNumber alone, by adding the comparison as 0 or 1. Notes of
  // another kind are printed too, but must not be subtracted from BadNumbers.
  long long shown = 0;
  for (const TSMDReadNotes::TNote& note : notes.Notes) {
    out += note.FileName + ":" + std::to_string(note.Line) + ": warning: " + note.Message + "\n";
    shown += note.Kind == TSMDReadNotes::snBadNumber;
  }
  // BadNumbers can be higher than the number of notes kept. With 25 fields read as 0 and 20 of
  // them listed, the last line says "5 more fields read as 0"; when all are listed there is no
  // such line.
  if (notes.BadNumbers > shown)
    out += "warning: " + std::to_string(notes.BadNumbers - shown) + " more fields read as 0\n";
  return out;
}

// Motor is unsigned and Value signed, the types that PoseJoints and PoseBones take. A negative
// motor number from the command line is thus held as its wrapped 32-bit value.
struct TMotorCommand {
  std::uint32_t Motor;
  std::int32_t Value;
};

// What ParseArguments makes of the command line and Run works from; the defaults here apply when
// an option is not given. With Help or Version set, Command and Files have not been checked and
// may be empty.
struct TOptions {
  std::string Command;
  // The order matters: the first file is loaded and the later ones are added to it, while for
  // convert the last one is the output and is never read.
  std::vector<std::string> Files;
  bool Help = false;
  bool Version = false;
  bool Json = false;
  bool Lenient = false;
  bool Textures = false;
  bool StrictNumbers = false;
  std::uint64_t MaxFrameBytes = TGLSMDVectorFile::DefaultMaxFrameBytes;
  // Kept in command-line order, and a motor named twice stays as two commands, since they are
  // carried out one after the other.
  std::vector<TMotorCommand> Motors;
  std::vector<std::string> PackagePaths;
  // A name given twice keeps its last value.
  std::map<std::string, std::string> XacroArgs;
};

// The whole text must be the number: from_chars stops at the first character it cannot use, so
// "12x" leaves end short of the text's end and fails. An empty text, a leading blank or a plus
// sign fails too, as does a number too large for long long. When the number is merely outside min
// to max, value has already been written, so callers must not use it after false.
bool ParseInteger(std::string_view text, long long min, long long max, long long& value) {
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  return error == std::errc() && end == text.data() + text.size() && value >= min && value <= max;
}

// MOTOR=VALUE; the motor is passed on as the window message's unsigned parameter would be.
TMotorCommand ParseMotor(std::string_view text) {
  // The first equals sign splits the text: "2=191" gives motor 2 and value 191, while "2=1=3"
  // leaves "1=3" as the value, which ParseInteger refuses.
  const size_t equals = text.find('=');
  long long motor = 0, value = 0;
  // The test for a missing equals sign has to come first. Without it npos + 1 would wrap to 0 and
  // "5" would be read as motor 5 with value 5. The motor's range runs from the lowest signed to
  // the highest unsigned 32-bit number, so both ways of writing the same 32 bits are accepted.
  if (equals == std::string_view::npos ||
      !ParseInteger(text.substr(0, equals), std::numeric_limits<std::int32_t>::min(),
                    std::numeric_limits<std::uint32_t>::max(), motor) ||
      !ParseInteger(text.substr(equals + 1), std::numeric_limits<std::int32_t>::min(),
                    std::numeric_limits<std::int32_t>::max(), value))
    throw TUsageError("invalid motor command '" + std::string(text) + "' (expected MOTOR=VALUE with 32-bit integers)");
  // The cast wraps modulo 2^32, so motors -1 and 4294967295 become the same command.
  return {static_cast<std::uint32_t>(motor), static_cast<std::int32_t>(value)};
}

// Goes through the arguments once: the first that is not an option is the command, the later ones
// are files. The number of files is checked after the loop, when all are known. An option tied to
// one command is checked on the spot, so it has to follow the command: "info --json" passes,
// "--json info" is a usage error.
TOptions ParseArguments(int argc, char** argv) {
  TOptions options;
  // Set by "--"; from then on an argument starting with a dash is taken as a command or file name.
  bool optionsEnded = false;
  for (int i = 1; i < argc; ++i) {
    // A view into argv, which lasts as long as the program, so it and value stay valid while the
    // loop moves on.
    const std::string_view argument = argv[i];
    // Whether the argument is the option NAME, as "NAME VALUE" or "NAME=VALUE"; `value` gets the
    // value, a usage error saying `needs` when it is missing.
    std::string_view value;
    // In the two-argument form this moves i on, so the loop does not see the value again as an
    // argument; argument itself still names the option. The next argument is taken whatever it
    // looks like, so "--package-path --lenient" makes "--lenient" the folder.
    const auto valued = [&](std::string_view name, std::string_view needs) {
      if (argument == name) {
        if (++i == argc) throw TUsageError("option " + std::string(name) + " needs " + std::string(needs));
        value = argv[i];
        return true;
      }
      // The equals sign is part of the prefix compared, so a longer option name that merely starts
      // with this one does not match. "NAME=" matches with an empty value, which callers have to
      // refuse themselves if they need one.
      if (!argument.starts_with(std::string(name) + "=")) return false;
      value = argument.substr(name.size() + 1);
      return true;
    };
    // The message cuts the argument at its first equals sign, so "--motor=2=191" is reported as
    // "--motor".
    auto requireCommand = [&](std::string_view command) {
      if (options.Command != command)
        throw TUsageError("option " + std::string(argument.substr(0, argument.find('='))) + " belongs to the " +
                          std::string(command) + " command");
    };
    // The test for an empty argument has to stand before argument[0], which an empty view does not
    // have. A lone "-" counts as a name, not an option.
    if (optionsEnded || argument.empty() || argument[0] != '-' || argument == "-") {
      if (options.Command.empty())
        options.Command = argument;
      else
        options.Files.emplace_back(argument);
    } else if (argument == "--") {
      optionsEnded = true;
    } else if (argument == "-h" || argument == "--help") {
      options.Help = true;
    } else if (argument == "--version") {
      options.Version = true;
    } else if (argument == "--json") {
      requireCommand("info");
      options.Json = true;
    } else if (argument == "--textures") {
      requireCommand("info");
      options.Textures = true;
    } else if (argument == "--strict-numbers") {
      requireCommand("check");
      options.StrictNumbers = true;
    } else if (argument == "--lenient") {
      options.Lenient = true;
    } else if (valued("--max-frame-bytes", "a number of bytes")) {
      // The target is unsigned, so from_chars refuses a minus sign, and a number beyond 64 bits
      // gives an error. Comparing end refuses trailing text: "10MB" would otherwise pass as 10
      // bytes.
      const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), options.MaxFrameBytes);
      if (error != std::errc() || end != value.data() + value.size())
        throw TUsageError("invalid byte count '" + std::string(value) + "' for --max-frame-bytes");
    } else if (valued("--package-path", "a folder")) {
      // A missing value is already refused by valued; this catches the empty one of
      // "--package-path=".
      if (value.empty()) throw TUsageError("option --package-path needs a folder");
      options.PackagePaths.emplace_back(value);
    } else if (valued("--xacro-arg", "NAME:=VALUE")) {
      // Splits at the first ":=", so "a:=b:=c" gives the name "a" and the value "b:=c". Position 0
      // would mean an empty name and is refused, while an empty value is accepted.
      const size_t assign = value.find(":=");
      if (assign == std::string_view::npos || assign == 0)
        throw TUsageError("invalid xacro argument '" + std::string(value) + "' (expected NAME:=VALUE)");
      options.XacroArgs.insert_or_assign(std::string(value.substr(0, assign)), std::string(value.substr(assign + 2)));
    } else if (argument == "--motor" || argument.starts_with("--motor=")) {
      // The command is checked before the value is fetched, so a misplaced --motor without a value
      // is reported as belonging to pose, not as lacking its value. The condition above has
      // already matched the name, which is why the result of valued is not looked at.
      requireCommand("pose");
      valued("--motor", "MOTOR=VALUE");
      options.Motors.push_back(ParseMotor(value));
    } else {
      throw TUsageError("unknown option '" + std::string(argument) + "'");
    }
  }
  // Comes before the checks on command and files so that --help and --version work alone. A
  // malformed option anywhere on the line has still thrown by now.
  if (options.Help || options.Version) return options;
  if (options.Command.empty()) throw TUsageError("no command given");
  const size_t files = options.Files.size();
  if (options.Command == "info") {
    if (files < 1) throw TUsageError("info needs a model file");
  } else if (options.Command == "convert") {
    // The last file is the output, so two are the least; those between the first and the last are
    // added to the model.
    if (files < 2) throw TUsageError("convert needs an input and an output file");
  } else if (options.Command == "pose") {
    if (files != 1) throw TUsageError("pose needs exactly one model file");
  } else if (options.Command == "rest-motion") {
    if (files != 1) throw TUsageError("rest-motion needs exactly one model file");
  } else if (options.Command == "expand") {
    if (files != 1) throw TUsageError("expand needs exactly one file");
  } else if (options.Command == "check") {
    if (files < 1) throw TUsageError("check needs at least one file");
    // Refused here and not in the loop, where --lenient is accepted ahead of the command, before
    // it is known to be check.
    if (options.Lenient) throw TUsageError("check reads both ways; --lenient does not apply");
  } else {
    // Run relies on this refusal, as its last branch takes whatever command is left to be pose.
    throw TUsageError("unknown command '" + options.Command + "'");
  }
  return options;
}

// Loads the first file, adds the others.
void LoadActor(TToolActor& actor, const std::vector<std::string>& files, size_t count) {
  // Goes over all the names before the first load, so a name refused here stops the run with
  // nothing loaded. count must be at least 1, since files[0] is loaded regardless; convert passes
  // one less than the number of files to keep its output out.
  for (size_t i = 0; i < count; ++i) MeshFileFormats().RequireReadable(files[i]);
  actor.LoadModelFile(files[0]);
  for (size_t i = 1; i < count; ++i) actor.AddModelFile(files[i]);
}

// The pointers are borrowed from the actor's own list, in list order, and must not be used after
// the actor is gone or its list has changed.
std::vector<const TMeshObject*> MeshObjects(const TGLActor& actor) {
  std::vector<const TMeshObject*> objects;
  for (int i = 0; i < actor.MeshObjectList().Count(); ++i) objects.push_back(actor.MeshObjectList().Items(i));
  return objects;
}

std::string Info(const TGLActor& actor, bool json) {
  // Run counts the bones the same way for convert's warning, so the two have to change together.
  const int bones = actor.MeshSkeleton().RootBoneList().CountBones() - 1;
  const int frames = actor.MeshSkeleton().PoseFrames().Count();
  const auto objects = MeshObjects(actor);
  int triangles = 0;
  for (const TMeshObject* object : objects) triangles += object->CountTriangles();
  const TActorAnimations& animations = actor.Animations();
  std::string out;
  if (json) {
    // The JSON is put together by hand: a comma goes in front of an element unless it is the
    // first, so an empty list comes out as "[]". Names and material labels go through JsonString,
    // which also supplies their quotes.
    out += "{\"bones\":" + std::to_string(bones) + ",\"frames\":" + std::to_string(frames) + ",\"meshObjects\":[";
    for (size_t m = 0; m < objects.size(); ++m) {
      const TFaceGroups& groups = objects[m]->FaceGroupList();
      // The std::string around the comma is needed, since two plain literals cannot be joined with
      // a plus sign.
      out += std::string(m > 0 ? "," : "") + "{\"vertices\":" + std::to_string(objects[m]->VertexList().Count()) +
             ",\"faceGroups\":[";
      for (int g = 0; g < groups.Count(); ++g)
        out += std::string(g > 0 ? "," : "") + "{\"material\":" + JsonString(groups.Items(g)->MaterialLabel()) +
               ",\"triangles\":" + std::to_string(groups.Items(g)->CountTriangles()) + "}";
      out += "]}";
    }
    out += "],\"triangles\":" + std::to_string(triangles) + ",\"animations\":[";
    for (int a = 0; a < animations.Count(); ++a)
      out += std::string(a > 0 ? "," : "") + "{\"name\":" + JsonString(animations[a].Name) +
             ",\"start\":" + std::to_string(animations[a].StartFrame()) +
             ",\"end\":" + std::to_string(animations[a].EndFrame()) + "}";
    // The joints member brings its own leading comma, so it has to stand right after the bracket
    // that closes the animations. For a skeleton without joints it is empty and the object closes
    // as usual.
    out += "]" + JointsInfo(actor.MeshSkeleton(), true) + "}\n";
    return out;
  }
  out += "bones: " + std::to_string(bones) + "\n";
  out += "frames: " + std::to_string(frames) + "\n";
  out += "mesh objects: " + std::to_string(objects.size()) + "\n";
  for (size_t m = 0; m < objects.size(); ++m) {
    const TFaceGroups& groups = objects[m]->FaceGroupList();
    // Numbers mesh objects from 0, in the order of the actor's list. Labels and names are printed
    // as they are in this form, without the escaping of the JSON one.
    out += "  mesh object " + std::to_string(m) + ": " + std::to_string(objects[m]->VertexList().Count()) +
           " vertices, " + std::to_string(groups.Count()) + " face groups\n";
    for (int g = 0; g < groups.Count(); ++g)
      out += "    \"" + groups.Items(g)->MaterialLabel() + "\": " + std::to_string(groups.Items(g)->CountTriangles()) +
             " triangles\n";
  }
  out += "triangles: " + std::to_string(triangles) + "\n";
  out += "animations: " + std::to_string(animations.Count()) + "\n";
  for (int a = 0; a < animations.Count(); ++a)
    out += "  \"" + animations[a].Name + "\": frames " + std::to_string(animations[a].StartFrame()) + " to " +
           std::to_string(animations[a].EndFrame()) + "\n";
  return out + JointsInfo(actor.MeshSkeleton(), false);
}

// The motion of one key holding the rest pose, through the map the viewer gives a model file
// without a map: its starter map, resting in the model's first frame.
std::string RestMotion(TToolActor& actor) {
  TSkeleton& skeleton = actor.MeshSkeleton();
  TMotorMap map = ModelMotorMapFor(skeleton);
  // The frame count is tested because index 0 does not exist in an empty list. A model without
  // frames gets the flag set directly, with no frame to measure from.
  if (skeleton.PoseFrames().Count() > 0)
    MakeRestRelative(map, *skeleton.PoseFrames()[0]);
  else
    map.RestRelative = true;
  TMotion motion;
  // A map that yields no motors adds no key, and the motion is then written without one.
  if (TKeyframe key = RestPoseKeyframe(map, skeleton); !key.Motors.empty()) motion.Keys.push_back(std::move(key));
  return WriteMotion(motion);
}

std::string Pose(TToolActor& actor, const std::vector<TMotorCommand>& motors) {
  std::vector<std::pair<std::uint32_t, std::int32_t>> commands;
  for (const TMotorCommand& command : motors) commands.emplace_back(command.Motor, command.Value);
  // PoseJoints reports false when it leaves the commands to the motor table, so they are carried
  // out by one of the two, not both. This has to happen before the vertices are read below.
  if (!PoseJoints(actor, commands)) PoseBones(actor, commands);
  std::string out;
  // Large enough for any six numbers: "%.9g" gives at most 16 characters even for a double, as in
  // "-1.23456789e-308", so a line takes up to 96 characters, five blanks, a newline and the
  // closing zero, 103 in all.
  char line[160];
  for (const TMeshObject* object : MeshObjects(actor)) {
    // Mesh objects that are not skinned are left out of the output without a word.
    if (dynamic_cast<const TSkeletonMeshObject*>(object) == nullptr) continue;
    const TAffineVectorList& vertices = object->VertexList();
    const TAffineVectorList& normals = object->NormalList();
    for (int i = 0; i < vertices.Count(); ++i) {
      // A mesh may have fewer normals than vertices; the vertex then gets a default normal, so
      // there is still one line per vertex and the line order matches the vertex order.
      const TAffine3f normal = i < normals.Count() ? normals[i] : TAffine3f{};
      const int length = std::snprintf(line, sizeof line, "%.9g %.9g %.9g %.9g %.9g %.9g\n", vertices[i].x,
                                       vertices[i].y, vertices[i].z, normal.x, normal.y, normal.z);
      out.append(line, static_cast<size_t>(length));
    }
  }
  return out;
}

// ---- check

struct TCheckRead {
  bool Ok = false;
  std::string Error;  // the message; with its line in Line
  int Line = 0;
  // Counted from 1, so it is also the index of the first line after it in a list counted from 0;
  // CheckWarnings starts there.
  int LastLineRead = 0;
  TSMDReadNotes Notes;
};

// Reads one SMD text on its own: into an actor holding an empty skinned mesh object, so that
// an animation reads its own node list and frames as a model would.
TCheckRead ReadForCheck(const std::string& file, bool lenient, std::uint64_t maxFrameBytes) {
  // Actor and reader are new for each call, so a failed strict reading leaves nothing behind for
  // the lenient one. The reader is set up directly here, without TToolActor, and writes its notes
  // into the result.
  TCheckRead result;
  TGLActor actor;
  new TSkeletonMeshObject(actor.MeshObjectList());  // owned by the list
  TGLSMDVectorFile reader(&actor);
  reader.SourceName = file;
  reader.Lenient = lenient;
  reader.MaxFrameBytes = maxFrameBytes;
  reader.Notes = &result.Notes;
  try {
    // Opening is inside the try block, so an Exception thrown there becomes this file's error and
    // the files after it are still checked. An exception of another type leaves the function and
    // ends the run.
    const auto stream = CreateFileStream(file, fmOpenRead);
    reader.ReadModel(*stream);
    result.Ok = true;
  } catch (const Exception& error) {
    result.Error = error.what();
    result.Line = error.Line;
  }
  // Taken after the try block, so it is filled in for a failed reading as well.
  result.LastLineRead = reader.LastLineRead;
  return result;
}

// Bytes 1 to 32 count as blank, which covers tabs and the carriage return of a CRLF line end. A
// zero byte and bytes above 127 are kept; the casts make the test the same whether char is signed
// or not.
std::string Trimmed(std::string_view line) {
  const auto blank = [](char c) { return static_cast<unsigned char>(c) >= 1 && static_cast<unsigned char>(c) <= 32; };
  while (!line.empty() && blank(line.front())) line.remove_prefix(1);
  while (!line.empty() && blank(line.back())) line.remove_suffix(1);
  return std::string(line);
}

// Upper and lower case are alike here, while CheckWarnings compares "vertexanimation" and "end"
// exactly. The length test comes first so that the index stays within the keyword, and the cast is
// needed because tolower must not get a negative char.
bool IsTrianglesKeyword(const std::string& text) {
  if (text.size() != 9) return false;
  for (size_t i = 0; i < text.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(text[i])) != "triangles"[i]) return false;
  return true;
}

// Warnings about the lines after the last one the reading used.
std::string CheckWarnings(const std::string& file, const std::vector<std::string>& lines, int lastLineRead) {
  std::string out;
  auto warn = [&](size_t index, const std::string& what) {
    out += file + ":" + std::to_string(index + 1) + ": warning: " + what + "\n";
  };
  // inSkippedSection keeps the lines of a section already reported from being reported again;
  // textReported limits the warning about stray text to its first line.
  bool inSkippedSection = false, textReported = false;
  // A last line of 10 starts the loop at index 10, the eleventh line. The lower bound of 0 matters
  // because a negative number cast to size_t would be huge and skip the whole text.
  for (size_t i = static_cast<size_t>(std::max(lastLineRead, 0)); i < lines.size(); ++i) {
    const std::string line = Trimmed(lines[i]);
    // The keywords are tested before inSkippedSection, so a section that starts inside one without
    // its "end" is reported too.
    if (IsTrianglesKeyword(line)) {
      warn(i, "a \"triangles\" line the reading never reaches; its triangles are not read");
      inSkippedSection = true;
    } else if (line == "vertexanimation") {
      warn(i, "a \"vertexanimation\" section, which is not read");
      inSkippedSection = true;
    } else if (inSkippedSection) {
      // The "end" line closes the section without being reported itself. For "triangles", "skin",
      // "end", "more" there is a warning on the first line and one for text on the fourth.
      inSkippedSection = line != "end";
    } else if (!line.empty() && !lines[i].starts_with("//") && !textReported) {
      warn(i, "text after the last \"end\" is not read");
      textReported = true;
    }
  }
  return out;
}

// Errors of the header: a reading that stops there says little about the rest of the text.
bool IsHeaderError(const TCheckRead& read) {
  // Compares the reader's exact wording. If those messages change, this turns false and Check
  // merely prints the two errors in the other order.
  return read.Error == "SMD version 1 required" || read.Error == "nodes not found";
}

// "FILE:LINE: message", or "FILE: message" without a line.
std::string LocatedLine(const std::string& file, const TCheckRead& read, const std::string& suffix = "") {
  return file + (read.Line > 0 ? ":" + std::to_string(read.Line) + ": " : ": ") + read.Error + suffix + "\n";
}

struct TCheckResult {
  bool Strict = false;       // the file reads strictly
  long long BadNumbers = 0;  // fields read as 0 by the reading that succeeded
};

// One report line per file (two when both readings fail differently) and its warnings.
TCheckResult Check(const std::string& file, const TImportContext& context, std::uint64_t maxFrameBytes,
                   std::string& out) {
  // These formats have a single reading, so its success counts as strict. Their count of bad
  // numbers is 0, which leaves --strict-numbers without effect on them.
  if (IsRobotOrCharacterFile(file)) return {CheckModelFile(file, context, out), 0};
  const TCheckRead strict = ReadForCheck(file, false, maxFrameBytes);
  // The second reading is made only after the strict one failed, so a good file is parsed once.
  const TCheckRead lenient = strict.Ok ? TCheckRead{} : ReadForCheck(file, true, maxFrameBytes);
  // Without the file name, because it goes in the brackets of a line that already starts with it.
  const std::string located = strict.Line > 0 ? std::to_string(strict.Line) + ": " + strict.Error : strict.Error;
  if (strict.Ok) {
    out += file + ": ok\n";
  } else if (lenient.Ok) {
    out += file + ": ok (lenient only: " + located + ")\n";
  } else if (lenient.Line == strict.Line && lenient.Error == strict.Error) {
    out += LocatedLine(file, strict);
  } else if (IsHeaderError(strict) && !IsHeaderError(lenient)) {
    // The strict error still follows, marked as such, though the lenient reading got further and
    // says more about the text.
    out += LocatedLine(file, lenient, " (lenient reading)") + LocatedLine(file, strict, " (strict reading)");
  } else {
    out += LocatedLine(file, strict, " (strict reading)") + LocatedLine(file, lenient, " (lenient reading)");
  }
  // When both readings failed this refers to the lenient one, but its notes are not printed and
  // its count is not returned.
  const TCheckRead& read = strict.Ok ? strict : lenient;
  if (strict.Ok || lenient.Ok) out += NoteLines(read.Notes);
  if (strict.Ok || lenient.Ok) {
    std::string text;
    // Opens the file a second time, as ReadForCheck hands back no text.
    if (const auto stream = CreateFileStream(file, fmOpenRead))
      text.assign(std::istreambuf_iterator<char>(*stream), std::istreambuf_iterator<char>());
    // The last argument of SplitLines is true when the lenient reading is the one that succeeded,
    // and LastLineRead comes from that same reading; the two have to stay in step for the line
    // numbers to fit.
    out += CheckWarnings(file, SMDText::SplitLines(text, size_t{1} << 20, !strict.Ok), read.LastLineRead);
  }
  return {strict.Ok, strict.Ok || lenient.Ok ? read.Notes.BadNumbers : 0};
}

// Returns the exit status and leaves errors to main as exceptions. expand and check finish early
// without the shared actor; the other commands load into one actor, fill out and end in the common
// output at the bottom.
int Run(const TOptions& options) {
  // How every model is read: relative names from the working directory, warnings on standard
  // error.
  TImportContext context;
  context.PackagePaths = options.PackagePaths;
  context.XacroArgs = options.XacroArgs;
  if (options.Command == "expand") {
    const auto stream = CreateFileStream(options.Files[0], fmOpenRead);
    const std::string out =
        ExpandXacroFile(options.Files[0], ReadWholeStream(*stream, options.Files[0], context.MaxFileBytes), context);
    // The flush is checked too, because output is buffered and a full disk or closed pipe may show
    // up only when the buffer is written.
    if (std::fwrite(out.data(), 1, out.size(), stdout) != out.size() || std::fflush(stdout) != 0)
      throw std::runtime_error("cannot write to standard output");
    return 0;
  }
  if (options.Command == "check") {
    std::string out;
    bool allStrict = true;
    long long badNumbers = 0;
    for (const std::string& file : options.Files) {
      // Called for each file even after one has failed, so the report is complete; the failure is
      // remembered in allStrict.
      const TCheckResult result = Check(file, context, options.MaxFrameBytes, out);
      allStrict = allStrict && result.Strict;
      badNumbers += result.BadNumbers;
    }
    if (std::fwrite(out.data(), 1, out.size(), stdout) != out.size() || std::fflush(stdout) != 0)
      throw std::runtime_error("cannot write to standard output");
    // A file that reads strictly but has two fields read as 0 gives status 0, or 1 with
    // --strict-numbers. One that reads leniently only gives 1 either way.
    return allStrict && !(options.StrictNumbers && badNumbers > 0) ? 0 : 1;
  }
  TGLMaterialLibrary library;  // outlives the actor that links it
  TToolActor actor;
  actor.Import = context;
  actor.Lenient = options.Lenient;
  actor.MaxFrameBytes = options.MaxFrameBytes;
  if (options.Textures) actor.SetMaterialLibrary(&library);
  std::string out;
  if (options.Command == "info") {
    LoadActor(actor, options.Files, options.Files.size());
    out = Info(actor, options.Json);
  } else if (options.Command == "convert") {
    const std::string& target = options.Files.back();
    // Formats that are only read (meshes, robots, characters) are refused before any reading.
    std::string format = ExtractFileExtension(target);
    // Lower case makes "OUT.SMD" count as "smd"; the extension is compared without its dot.
    for (char& c : format) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (format != "smd" && format != "glsm" && format != "gltf" && format != "glb")
      throw Exception("Cannot write \"" + target + "\": convert writes .smd, .glsm, .gltf and .glb files");
    LoadActor(actor, options.Files, options.Files.size() - 1);
    // Printed before saving, so the warnings appear even when the file cannot be written. The
    // common printing further down leaves convert out, or they would appear twice.
    std::fputs(NoteLines(actor.Notes).c_str(), stderr);
    // Written whole or not at all: a failure (a full disk) leaves no part of a file behind.
    std::ostringstream written;
    // The target's name is passed along with the stream because its extension decides the format;
    // nothing is written to disk yet.
    actor.SaveModelStream(target, written);
    // An empty reason means success.
    if (const std::string reason = WriteFileWhole(target, written.view()); !reason.empty())
      throw Exception("Cannot write file \"" + target + "\". " + reason);
    const int bones = actor.MeshSkeleton().RootBoneList().CountBones() - 1;
    const int frames = actor.MeshSkeleton().PoseFrames().Count();
    std::string extension = ExtractFileExtension(target);
    for (char& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    // Comes after the file is written and does not change the exit status.
    if (extension == "glsm" && (bones > 0 || frames > 0))
      std::fprintf(stderr, "tolvay-smd: warning: %s holds mesh objects only: the %d bones and %d frames are not kept\n",
                   target.c_str(), bones, frames);
  } else if (options.Command == "rest-motion") {
    LoadActor(actor, options.Files, 1);
    out = RestMotion(actor);
  } else {
    // Taken for any command not named above, which can only be pose because ParseArguments refuses
    // unknown ones. A command added there needs its own branch here.
    LoadActor(actor, options.Files, 1);
    out = Pose(actor, options.Motors);
  }
  // Goes to standard error, so warnings do not mix with results that are piped on.
  if (options.Command != "convert") std::fputs(NoteLines(actor.Notes).c_str(), stderr);
  // For convert out is empty, and writing 0 bytes returns 0, which equals the size and passes.
  if (std::fwrite(out.data(), 1, out.size(), stdout) != out.size() || std::fflush(stdout) != 0)
    throw std::runtime_error("cannot write to standard output");
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  // A run reads one model and exits: memory freed on the way (the reader's indexes, lists that
  // grew) stays with the process for the next allocation, rather than going back to the system
  // and coming again as fresh pages, which cost a fault each.
  ApplyHeapSettings(cModelReaderHeap);
  // Declared outside the try block because the help, version and run steps below need it.
  TOptions options;
  try {
    // Usage errors alone are caught here, to add the pointer to --help; errors from Run are
    // printed without it by the handler at the end.
    options = ParseArguments(argc, argv);
  } catch (const TUsageError& error) {
    std::fprintf(stderr, "tolvay-smd: %s\nTry 'tolvay-smd --help' for more information.\n", error.what());
    return 1;
  }
  if (options.Help) {
    // Help is tested before version, so it wins when both are given. A failed flush gives status
    // 1, as for other output.
    std::fputs(HelpText, stdout);
    std::printf("\n%s", ModelLimitsText().c_str());
    return std::fflush(stdout) == 0 ? 0 : 1;
  }
  if (options.Version) {
    std::printf("tolvay-smd %s\n", TolvayVersion);
    return std::fflush(stdout) == 0 ? 0 : 1;
  }
  try {
    return Run(options);
  } catch (const std::exception& error) {
    // The message exactly as the system words it, after the file and line where known.
    std::fprintf(stderr, "%s\n", LocatedMessage(error).c_str());
    return 1;
  }
}
