/*
 * Turns a robot description into a skeleton, a rest pose and skinned meshes. The text is parsed
 * twice: once with TinyXML for line numbers, once with urdfdom for the model, so that errors can
 * point at a line. TURDFReader then makes one bone per link and one joint entry per joint, and
 * only afterwards places each visual, since the vertices need the finished bone matrices. Boxes,
 * cylinders and spheres are generated here, while mesh files come through assimp. Broken structure
 * stops the read, but a mesh that is missing or unreadable costs a warning and that visual alone.
 * Text using xacro is handed on before any of this.
 */
#include "FileFormats/URDF/GLFileURDF.h"

#include <console_bridge/console.h>
#include <tinyxml.h>
#include <urdf_parser/urdf_parser.h>

#include <assimp/Importer.hpp>
#include <assimp/postprocess.h>
#include <assimp/scene.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <filesystem>
#include <map>
#include <numbers>
#include <optional>
#include <set>
#include <sstream>
#include <unordered_map>
#include <unordered_set>

#include "Scene/BaseMesh.h"
#include "FileFormats/Import/ColladaParts.h"
#include "FileFormats/XACRO/GLFileXACRO.h"
#include "FileFormats/Import/MeshFileSystem.h"
#include "FileFormats/Import/ModelImport.h"
#include "Platform/RegularFile.h"
#include "Skeleton/Skeleton.h"
#include "Skeleton/SkeletonBone.h"
#include "FileFormats/XACRO/Xacro.h"
#include "FileFormats/Import/XmlNesting.h"

namespace fs = std::filesystem;

namespace {

// The initialiser registers the format during static initialisation, before anything asks for it.
// The bool exists only to give that call a place to run.
const bool registered = [] {
  RegisterMeshFileFormat<TGLURDFVectorFile>("urdf", "Unified Robot Description Format");
  return true;
}();

// Collects what urdfdom reports while it parses, instead of printing it.
// console_bridge formats each message with the text urdfdom gives it as the printf format, and
// formats only messages at or above its level: with CONSOLE_BRIDGE_LOG_NONE nothing is formatted.
class TParserMessages : public console_bridge::OutputHandler {
public:
  // Level and handler are global to console_bridge, so both are changed for as long as this object
  // lives. The old level has to be saved before the new one is set.
  explicit TParserMessages(console_bridge::LogLevel level) {
    previousLevel_ = console_bridge::getLogLevel();
    console_bridge::setLogLevel(level);
    console_bridge::useOutputHandler(this);
  }
  // Runs on exceptions too, so a failed parse leaves the global handler pointing at no dead
  // object.
  ~TParserMessages() override {
    console_bridge::restorePreviousOutputHandler();
    console_bridge::setLogLevel(previousLevel_);
  }
  // A copy would restore the handler and the level a second time when destroyed.
  TParserMessages(const TParserMessages&) = delete;
  TParserMessages& operator=(const TParserMessages&) = delete;

  void log(const std::string& text, console_bridge::LogLevel level, const char*, int) override {
    if (level >= console_bridge::CONSOLE_BRIDGE_LOG_ERROR) {
      // Later errors are dropped: Parse reports a single message, and the first one names what
      // went wrong first.
      if (firstError.empty()) firstError = text;
    } else {
      warnings.push_back(text);
    }
  }

  std::string firstError;
  std::vector<std::string> warnings;

private:
  console_bridge::LogLevel previousLevel_;
};

// Where each element starts in the text (1-based lines), found with an XML reader that keeps
// them, since urdfdom gives none.
struct TElementLines {
  // Element name to line; the first element of a name wins, because emplace leaves an existing
  // entry alone.
  std::map<std::string, int> links, joints;
  std::vector<std::string> jointOrder;                    // joints in the file's order
  std::map<std::pair<std::string, size_t>, int> visuals;  // (link, visual index) -> line
};

// Raises on XML that is too deep or broken, or that has no robot element. The depth test has to
// precede Parse, because TinyXML recurses for each nested element and deep input could exhaust the
// stack.
TElementLines FindLines(const std::string& text, const std::string& fileName) {
  if (const int line = XmlLineNestedDeeperThan(text, cMaxXmlNesting))
    FailModel(fileName, line, "elements nested deeper than " + std::to_string(cMaxXmlNesting) + " levels");
  TiXmlDocument document;
  document.Parse(text.c_str());
  if (document.Error()) {
    FailModel(fileName, document.ErrorRow(), std::string("broken XML: ") + document.ErrorDesc());
  }
  TElementLines lines;
  const TiXmlElement* robot = document.FirstChildElement("robot");
  // FailModel raises and does not come back; this function and those below rely on it, here to
  // keep robot from being used while null.
  if (robot == nullptr) FailModel(fileName, 0, "no <robot> element");
  for (const TiXmlElement* element = robot->FirstChildElement(); element != nullptr;
       element = element->NextSiblingElement()) {
    const char* name = element->Attribute("name");
    if (name == nullptr) continue;
    const std::string value = element->ValueStr();
    if (value == "link") {
      lines.links.emplace(name, element->Row());
      // Counts from 0 within the link, matching the positions in urdfdom's visual_array by which
      // BuildMeshes looks the line up.
      size_t index = 0;
      for (const TiXmlElement* visual = element->FirstChildElement("visual"); visual != nullptr;
           visual = visual->NextSiblingElement("visual"))
        lines.visuals[{name, index++}] = visual->Row();
    } else if (value == "joint") {
      // The second half of emplace's result is false for a repeated name, so jointOrder lists each
      // name once.
      if (lines.joints.emplace(name, element->Row()).second) lines.jointOrder.emplace_back(name);
    }
  }
  return lines;
}

// The first element named in brackets in a urdfdom message ("child link [x] of joint [j] not
// found") that the file has, joints before links; 0 for none.
int LineOfNamed(const std::string& message, const TElementLines& lines) {
  // For "child link [x] of joint [j] not found" the joint table is tried with x and then j, giving
  // the joint's line. The link table comes into play only when no bracketed name is a joint.
  for (const auto* table : {&lines.joints, &lines.links}) {
    for (size_t open = message.find('['); open != std::string::npos; open = message.find('[', open + 1)) {
      const size_t close = message.find(']', open);
      if (close == std::string::npos) break;
      if (const auto found = table->find(message.substr(open + 1, close - open - 1)); found != table->end())
        return found->second;
    }
  }
  return 0;
}

// Fixed joints and types urdfdom leaves unknown both end in the default.
TSkeletonJointType TypeOf(const urdf::Joint& joint) {
  switch (joint.type) {
    case urdf::Joint::REVOLUTE: return sjtRevolute;
    case urdf::Joint::CONTINUOUS: return sjtContinuous;
    case urdf::Joint::PRISMATIC: return sjtPrismatic;
    case urdf::Joint::FLOATING: return sjtFloating;
    case urdf::Joint::PLANAR: return sjtPlanar;
    default: return sjtFixed;
  }
}

// urdfdom keeps rotations as quaternions; this gives the angles back in radians, in the order
// roll, pitch, yaw.
TVector3d Rpy(const urdf::Rotation& rotation) {
  double roll = 0, pitch = 0, yaw = 0;
  rotation.getRPY(roll, pitch, yaw);
  return {roll, pitch, yaw};
}

// The look of some of a shape's triangles as its mesh file gives it.
struct TPart {
  // While this is false, MaterialOf lets the visual's own material decide and falls back to the
  // grey below.
  bool own = false;  // the mesh file gives this part a colour or texture of its own
  std::array<float, 4> colour{0.8f, 0.8f, 0.8f, 1};
  std::string texture;  // diffuse texture file ("" for none)
};

// A triangle soup in the visual's own frame; every triangle belongs to one part.
struct TShape {
  // Positions, normals and texCoords run in parallel: AddShape reads all three with one index, so
  // whoever adds a vertex must extend each of them.
  std::vector<TVector3d> positions, normals;
  std::vector<TTexPoint> texCoords;
  std::vector<std::array<int, 3>> triangles;
  std::vector<size_t> triangleParts;  // per triangle, its index in parts
  // Starts with one default part, which generated shapes use as part 0; MeshFile clears it and
  // adds its own.
  std::vector<TPart> parts{1};
};

// The corners must run counterclockwise seen from the side the normal points to. Each quad gets
// four vertices of its own, so neighbouring faces keep separate normals and edges stay sharp.
// Corners 0 to 3 become the triangles 0, 1, 2 and 0, 2, 3.
void AddQuad(TShape& shape, const std::array<TVector3d, 4>& corners, const TVector3d& normal) {
  const int base = static_cast<int>(shape.positions.size());
  for (const TVector3d& corner : corners) {
    shape.positions.push_back(corner);
    shape.normals.push_back(normal);
    shape.texCoords.push_back({});
  }
  shape.triangles.push_back({base, base + 1, base + 2});
  shape.triangles.push_back({base, base + 2, base + 3});
}

// Every triangle of a generated shape in its one part.
TShape& OnePart(TShape& shape) {
  // Must come after the last triangle, since it sizes the part list by the triangles present.
  shape.triangleParts.assign(shape.triangles.size(), 0);
  return shape;
}

// Centred on the origin: a size of 2, 4, 6 spans -1 to 1, -2 to 2 and -3 to 3. Six quads give 24
// vertices and 12 triangles.
TShape Box(const urdf::Vector3& size) {
  TShape shape;
  const double x = size.x / 2, y = size.y / 2, z = size.z / 2;
  AddQuad(shape, {{{x, -y, -z}, {x, y, -z}, {x, y, z}, {x, -y, z}}}, {1, 0, 0});
  AddQuad(shape, {{{-x, y, -z}, {-x, -y, -z}, {-x, -y, z}, {-x, y, z}}}, {-1, 0, 0});
  AddQuad(shape, {{{x, y, -z}, {-x, y, -z}, {-x, y, z}, {x, y, z}}}, {0, 1, 0});
  AddQuad(shape, {{{-x, -y, -z}, {x, -y, -z}, {x, -y, z}, {-x, -y, z}}}, {0, -1, 0});
  AddQuad(shape, {{{-x, -y, z}, {x, -y, z}, {x, y, z}, {-x, y, z}}}, {0, 0, 1});
  AddQuad(shape, {{{-x, y, -z}, {x, y, -z}, {x, -y, -z}, {-x, -y, -z}}}, {0, 0, -1});
  return OnePart(shape);
}

// Steps of 15 degrees round the axis. Sphere halves the number for its rings, so it should stay
// even to keep the same step from pole to pole.
constexpr int cRoundSegments = 24;

// About the z axis, centred at the origin.
TShape Cylinder(double radius, double length) {
  // Each segment adds ten vertices, four for the side and six for the caps, because side and cap
  // normals differ at the rim. With 24 segments that makes 240 vertices and 96 triangles.
  TShape shape;
  const double h = length / 2;
  for (int i = 0; i < cRoundSegments; ++i) {
    const double a0 = 2 * std::numbers::pi * i / cRoundSegments, a1 = 2 * std::numbers::pi * (i + 1) / cRoundSegments;
    const TVector3d p0{radius * std::cos(a0), radius * std::sin(a0), 0},
        p1{radius * std::cos(a1), radius * std::sin(a1), 0};
    const int base = static_cast<int>(shape.positions.size());
    // Lays the side out as bottom and top at the first angle, then bottom and top at the second:
    // base to base + 3. The normals point straight out from the axis, so the side shades as round.
    for (const auto& [p, a] : {std::pair{p0, a0}, std::pair{p1, a1}}) {
      shape.positions.push_back({p[0], p[1], -h});
      shape.normals.push_back({std::cos(a), std::sin(a), 0});
      shape.positions.push_back({p[0], p[1], h});
      shape.normals.push_back({std::cos(a), std::sin(a), 0});
    }
    // Bottom, next bottom, next top: counterclockwise seen from outside, like the second triangle.
    shape.triangles.push_back({base, base + 2, base + 3});
    shape.triangles.push_back({base, base + 3, base + 1});
    // The caps as fans from their centres.
    const int cap = static_cast<int>(shape.positions.size());
    for (const double z : {h, -h}) {
      shape.positions.push_back({0, 0, z});
      shape.positions.push_back({p0[0], p0[1], z});
      shape.positions.push_back({p1[0], p1[1], z});
      for (int k = 0; k < 3; ++k) shape.normals.push_back({0, 0, z > 0 ? 1.0 : -1.0});
    }
    shape.triangles.push_back({cap, cap + 1, cap + 2});
    // The lower cap takes its rim corners in reverse, because it is seen from below.
    shape.triangles.push_back({cap + 3, cap + 5, cap + 4});
  }
  // Generated vertices get texture coordinates of zero, which keeps the list as long as positions.
  shape.texCoords.resize(shape.positions.size());
  return OnePart(shape);
}

// A grid of 13 rings by 25 columns, 325 vertices in all. The last column lies where the first does
// but has u = 1 instead of 0, so a texture wraps round without running backwards over the last
// segment. The rings go from +z down to -z, with v falling from 1 to 0.
TShape Sphere(double radius) {
  TShape shape;
  constexpr int rings = cRoundSegments / 2;
  for (int ring = 0; ring <= rings; ++ring) {
    const double polar = std::numbers::pi * ring / rings;
    for (int i = 0; i <= cRoundSegments; ++i) {
      const double azimuth = 2 * std::numbers::pi * i / cRoundSegments;
      const TVector3d n{std::sin(polar) * std::cos(azimuth), std::sin(polar) * std::sin(azimuth), std::cos(polar)};
      shape.normals.push_back(n);
      shape.positions.push_back({radius * n[0], radius * n[1], radius * n[2]});
      shape.texCoords.push_back({static_cast<float>(i) / cRoundSegments, 1 - static_cast<float>(ring) / rings});
    }
  }
  for (int ring = 0; ring < rings; ++ring) {
    for (int i = 0; i < cRoundSegments; ++i) {
      // a is a vertex on this ring and b the one below it. Ring 1, segment 0 gives a = 25 and b =
      // 50, hence the triangles 25, 50, 26 and 26, 50, 51.
      const int a = ring * (cRoundSegments + 1) + i, b = a + cRoundSegments + 1;
      // On ring 0 all columns meet at the pole, so a and a + 1 coincide and this triangle would
      // have no area. The last ring leaves out the other triangle for the same reason, which makes
      // 528 in total.
      if (ring > 0) shape.triangles.push_back({a, b, a + 1});
      if (ring < rings - 1) shape.triangles.push_back({a + 1, b, b + 1});
    }
  }
  return OnePart(shape);
}

// The part for an assimp material: the file's own look when it gives a diffuse colour or
// texture. assimp hands parts without any material its default one; those are not the file's.
TPart PartOf(const aiMaterial& material, const std::string& folder) {
  TPart part;
  aiString name;
  // Returning the untouched part leaves own false, so the look comes from the robot description
  // instead of from a default colour.
  if (material.Get(AI_MATKEY_NAME, name) == AI_SUCCESS && (std::string_view(name.C_Str()) == AI_DEFAULT_MATERIAL_NAME ||
                                                           std::string_view(name.C_Str()) == cColladaNoMaterial))
    return part;
  aiColor4D diffuse;
  if (material.Get(AI_MATKEY_COLOR_DIFFUSE, diffuse) == AI_SUCCESS) {
    part.colour = {diffuse.r, diffuse.g, diffuse.b, diffuse.a};
    part.own = true;
  }
  aiString texture;
  // A name starting with '*' is assimp's reference to a picture embedded in the mesh file, not a
  // path. Such a part keeps its diffuse colour, if it has one.
  if (material.GetTexture(aiTextureType_DIFFUSE, 0, &texture) == AI_SUCCESS && texture.length > 0 &&
      texture.C_Str()[0] != '*') {
    // An absolute texture path replaces the folder when joined. Normalising works on the text
    // alone: "arm/meshes/../tex/a.png" becomes "arm/tex/a.png".
    part.texture = (fs::path(folder) / texture.C_Str()).lexically_normal().string();
    part.own = true;
  }
  return part;
}

// A mesh file through assimp, every node's transform applied, each material a part of its
// own. Raises with assimp's message.
TShape MeshFile(const std::string& path, const TImportContext& context) {
  Assimp::Importer importer;
  importer.SetIOHandler(new TMeshFileSystem(context));  // owned by the importer
  // Robot meshes are in the robot's frame as written: no turn to another up axis.
  importer.SetPropertyBool(AI_CONFIG_IMPORT_COLLADA_IGNORE_UP_DIRECTION, true);
  // Read by the SortByPType step, which splits meshes by primitive kind and then drops the points
  // and lines, leaving triangles.
  importer.SetPropertyInteger(AI_CONFIG_PP_SBP_REMOVE, aiPrimitiveType_POINT | aiPrimitiveType_LINE);
  // PreTransformVertices bakes the node transforms into the vertices, which is why the loop below
  // can go through the scene's meshes without walking its nodes. GenNormals fills in normals only
  // where the file has none.
  const unsigned steps =
      aiProcess_Triangulate | aiProcess_GenNormals | aiProcess_PreTransformVertices | aiProcess_SortByPType;
  // A Collada file's parts without a material are marked first, or assimp gives them another
  // part's material.
  std::optional<std::string> marked;
  std::string extension = fs::path(path).extension().string();
  // tolower is undefined for negative values, hence the cast to unsigned char.
  for (char& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (extension == ".dae") {
    try {
      // If this read fails, marked stays empty and the plain ReadFile below runs and reports the
      // error.
      const std::vector<std::uint8_t> bytes = ReadRegularFile(context.Resolve(path), context.MaxFileBytes);
      marked = MarkColladaPartsWithoutMaterial(std::string(bytes.begin(), bytes.end()));
    } catch (const EFOpenError&) {
      // assimp says what is wrong with it below.
    }
  }
  // Text from memory has no file name, so "dae" tells assimp which reader to use. The scene
  // belongs to the importer and dies with it, so everything needed is copied into the shape.
  const aiScene* scene = marked ? importer.ReadFileFromMemory(marked->data(), marked->size(), steps, "dae")
                                : importer.ReadFile(path, steps);
  // assimp signals failure with a null scene; raising here lets the caller treat it like other
  // read errors.
  if (scene == nullptr) throw Exception(importer.GetErrorString());
  TShape shape;
  // Without this the default part would sit at index 0 with no triangles, and a material would be
  // provided for it.
  shape.parts.clear();
  std::map<unsigned, size_t> partOf;  // assimp material index -> part
  const std::string folder = fs::path(path).parent_path().string();
  for (unsigned m = 0; m < scene->mNumMeshes; ++m) {
    const aiMesh& mesh = *scene->mMeshes[m];
    // Every vertex needs a normal to keep the parallel lists in step, so a mesh without them is
    // left out.
    if (mesh.mNormals == nullptr) continue;
    // The size before the push is the index the new part will get. Meshes with the materials 5, 2,
    // 5 fall into parts 0, 1, 0.
    auto [found, added] = partOf.try_emplace(mesh.mMaterialIndex, shape.parts.size());
    if (added)
      shape.parts.push_back(mesh.mMaterialIndex < scene->mNumMaterials
                                ? PartOf(*scene->mMaterials[mesh.mMaterialIndex], folder)
                                : TPart{});
    const size_t part = found->second;
    // Face indices count from 0 within each assimp mesh; base shifts them to where this mesh's
    // vertices start in the shape.
    const int base = static_cast<int>(shape.positions.size());
    for (unsigned v = 0; v < mesh.mNumVertices; ++v) {
      const aiVector3D& p = mesh.mVertices[v];
      const aiVector3D& n = mesh.mNormals[v];
      shape.positions.push_back({p.x, p.y, p.z});
      shape.normals.push_back({n.x, n.y, n.z});
      // Vertices without texture coordinates get zeros, so the list still has an entry for each.
      const aiVector3D uv = mesh.mTextureCoords[0] != nullptr ? mesh.mTextureCoords[0][v] : aiVector3D();
      shape.texCoords.push_back({uv.x, uv.y});
    }
    for (unsigned f = 0; f < mesh.mNumFaces; ++f) {
      const aiFace& face = mesh.mFaces[f];
      if (face.mNumIndices != 3) continue;
      // An index past the mesh's own vertices would, once shifted, hit another mesh or the end of
      // the list, so such a face is dropped.
      bool inside = true;
      for (unsigned k = 0; k < 3; ++k) inside = inside && face.mIndices[k] < mesh.mNumVertices;
      if (!inside) continue;
      shape.triangles.push_back({base + static_cast<int>(face.mIndices[0]), base + static_cast<int>(face.mIndices[1]),
                                 base + static_cast<int>(face.mIndices[2])});
      // Pushed only together with its triangle; a skipped face must add to neither list.
      shape.triangleParts.push_back(part);
    }
  }
  return shape;
}

// Three significant digits per channel: the default grey gives "colour 0.8 0.8 0.8 1". Equal
// colours get equal names, so parts that look the same share one label.
std::string ColourName(const std::array<float, 4>& rgba) {
  std::string name = "colour";
  for (float c : rgba) {
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, " %.3g", static_cast<double>(c));
    name += buffer;
  }
  return name;
}

// The overload taking an error code turns a path that cannot be examined into "not there" instead
// of an exception. Folders do not count as found.
bool Exists(const fs::path& path, const TImportContext& context) {
  std::error_code error;
  return fs::is_regular_file(context.Resolve(path.string()), error);
}

// Reads one robot into one mesh object. BuildSkeleton fills bones_ and order_, and BuildMeshes
// depends on both, so the order of calls in Read is fixed. An instance serves a single Read, since
// neither container is cleared.
class TURDFReader {
public:
  TURDFReader(TGLBaseMesh& mesh, std::string sourceName, const TImportContext& context)
      : mesh_(mesh), sourceName_(std::move(sourceName)), context_(context) {}

  void Read(std::istream& stream) {
    std::string text = ReadWholeStream(stream, sourceName_, context_.MaxFileBytes);
    // The XML reader under both parsers steps over a whole UTF-8 sequence at its lead byte, past
    // the terminating NUL when a lead byte ends the text: NULs after the end keep it inside.
    text.append(4, '\0');
    const TElementLines lines = FindLines(text, sourceName_);
    const urdf::ModelInterfaceSharedPtr model = Parse(text, lines);
    // Both pointers refer to locals of Read and hold only until it returns. Parse runs before they
    // are set, which is why it takes the lines as a parameter.
    lines_ = &lines;
    model_ = model.get();
    BuildSkeleton();
    BuildMeshes();
  }

private:
  // urdfdom's model of the text. Its messages carry text from the file and are formatted with
  // it as the format, so a text with a '%' is parsed with its messages off; when that fails,
  // the message comes from a copy with each '%' replaced by a control byte the text lacks (where
  // a '%' may stand the byte is as invalid), turned back into '%' in the message.
  urdf::ModelInterfaceSharedPtr Parse(const std::string& text, const TElementLines& lines) const {
    const bool formatSafe = text.find('%') == std::string::npos;
    std::string firstError;
    urdf::ModelInterfaceSharedPtr model = ParseWithMessages(
        text, formatSafe ? console_bridge::CONSOLE_BRIDGE_LOG_WARN : console_bridge::CONSOLE_BRIDGE_LOG_NONE,
        firstError);
    if (model != nullptr) return model;
    if (!formatSafe) {
      // Bytes 1 to 8 are candidates because 9 is the tab, which is legal in XML. If the text
      // already holds 1 and 2, stand becomes 3; if it holds all eight, only the general message is
      // left.
      char stand = 1;
      while (stand < 9 && text.find(stand) != std::string::npos) ++stand;
      if (stand < 9) {
        std::string masked = text;
        std::replace(masked.begin(), masked.end(), '%', stand);
        // The returned model is ignored, as this second run is only there for its message.
        ParseWithMessages(masked, console_bridge::CONSOLE_BRIDGE_LOG_WARN, firstError);
        // Has to happen before LineOfNamed, or a link with '%' in its name would not match the
        // table.
        std::replace(firstError.begin(), firstError.end(), stand, '%');
      }
    }
    const std::string message = firstError.empty() ? "not a robot description" : firstError;
    FailModel(sourceName_, LineOfNamed(message, lines), message);
  }

  urdf::ModelInterfaceSharedPtr ParseWithMessages(const std::string& text, console_bridge::LogLevel level,
                                                  std::string& firstError) const {
    // Lives for this call alone, so console_bridge is back to its former state on return and on
    // failure.
    TParserMessages messages(level);
    try {
      urdf::ModelInterfaceSharedPtr model = urdf::parseURDF(text);
      firstError = messages.firstError;
      return model;
    } catch (const std::exception& failure) {
      FailModel(sourceName_, 0, failure.what());
    }
  }

  // 0 stands for an unknown line, here and in JointLine.
  int LinkLine(const std::string& name) const {
    const auto found = lines_->links.find(name);
    return found == lines_->links.end() ? 0 : found->second;
  }
  int JointLine(const std::string& name) const {
    const auto found = lines_->joints.find(name);
    return found == lines_->joints.end() ? 0 : found->second;
  }

  // Builds bones, joints and the rest frame in that order, each resting on the one before: joints
  // look up their bones by link name, and the frame is indexed by bone Id. A failure raises at
  // once and does not remove bones already added.
  void BuildSkeleton() {
    TSkeleton& skeleton = mesh_.MeshSkeleton();
    // Bone Ids are handed out from 0 and index the frame's entries, so bones already there would
    // collide with them.
    if (skeleton.RootBoneList().Count() > 0 || skeleton.PoseFrames().Count() > 0)
      FailModel(sourceName_, 0, "a robot description cannot be added to a model that has bones");
    // Tested before the first bone is made.
    if (model_->links_.size() > static_cast<size_t>(cMaxBones))
      FailModel(sourceName_, 0,
                std::to_string(model_->links_.size()) + " links: more than " + std::to_string(cMaxBones));
    const urdf::LinkConstSharedPtr root = model_->getRoot();
    if (root == nullptr) FailModel(sourceName_, 0, "no root link");
    // Depth first from the root, children in the order urdfdom keeps them; a link met twice
    // means the joints do not form a tree.
    struct TStep {
      urdf::LinkConstSharedPtr link;
      TSkeletonBoneList* parent;
      int depth;  // 1 for the root
    };
    std::vector<TStep> stack{{root, &skeleton.RootBoneList(), 1}};
    while (!stack.empty()) {
      // Copies the step, since pop_back would leave references into the stack dangling.
      auto [link, parent, depth] = stack.back();
      stack.pop_back();
      // bones_ doubles as the set of links already visited.
      if (bones_.count(link->name) != 0)
        FailModel(sourceName_, LinkLine(link->name),
                  "link \"" + link->name + "\" is reached twice: the joints form a cycle");
      if (depth > cMaxBoneDepth)
        FailModel(sourceName_, LinkLine(link->name),
                  "link \"" + link->name + "\" is nested deeper than " + std::to_string(cMaxBoneDepth) + " links");
      auto* bone = new TSkeletonBone(parent);  // owned by the parent list
      bone->Name = link->name;
      // The Id equals the link's position in order_, so the root is 0 and a parent's Id is lower
      // than its children's.
      bone->Id = static_cast<int>(order_.size());
      bones_[link->name] = bone;
      order_.push_back(link);
      // Children in the order of their joints in the file (urdfdom keeps them by joint name).
      std::vector<urdf::LinkConstSharedPtr> children(link->child_links.begin(), link->child_links.end());
      // Joints on the same line compare equal, and the stable sort then keeps urdfdom's order for
      // them.
      std::stable_sort(children.begin(), children.end(), [this](const auto& a, const auto& b) {
        return JointLine(a->parent_joint ? a->parent_joint->name : "") <
               JointLine(b->parent_joint ? b->parent_joint->name : "");
      });
      // Pushed last to first, so that the first child is on top of the stack and is handled next.
      for (auto child = children.rbegin(); child != children.rend(); ++child)
        stack.push_back({*child, bone, depth + 1});
    }
    // Links that only lead to each other are never reached from the root. With root a and a loop
    // of b and c, order_ holds one link while the model has three, and b is reported.
    if (order_.size() != model_->links_.size()) {
      for (const auto& [name, link] : model_->links_)
        if (bones_.count(name) == 0)
          FailModel(sourceName_, LinkLine(name),
                    "link \"" + name + "\" is not connected to the root link \"" + root->name +
                        "\": the joints form a cycle or a second tree");
    }
    skeleton.DropBoneIdCache();

    // The joints in the file's order.
    std::vector<std::string> names = lines_->jointOrder;
    const std::unordered_set<std::string> inOrder(names.begin(), names.end());
    // Joints of the model that the line table lacks follow at the end, so none is lost.
    for (const auto& [name, joint] : model_->joints_)
      if (inOrder.count(name) == 0) names.push_back(name);
    std::unordered_map<std::string, int> indexOf;
    for (const std::string& name : names) {
      const auto found = model_->joints_.find(name);
      if (found == model_->joints_.end()) continue;
      const urdf::Joint& joint = *found->second;
      TSkeletonJoint entry;
      entry.Name = joint.name;
      entry.Type = TypeOf(joint);
      entry.ParentLink = joint.parent_link_name;
      entry.ChildLink = joint.child_link_name;
      const auto child = bones_.find(joint.child_link_name);
      if (child == bones_.end())
        FailModel(sourceName_, JointLine(name),
                  "joint \"" + name + "\" names the missing link \"" + joint.child_link_name + "\"");
      // A joint moves the bone of its child link. In a tree each link has at most one parent
      // joint, so no two joints share a bone.
      entry.BoneId = child->second->Id;
      const urdf::Pose& origin = joint.parent_to_joint_origin_transform;
      entry.OriginXYZ = {origin.position.x, origin.position.y, origin.position.z};
      entry.OriginRPY = Rpy(origin.rotation);
      entry.Axis = {joint.axis.x, joint.axis.y, joint.axis.z};
      const double length = std::hypot(entry.Axis[0], entry.Axis[1], entry.Axis[2]);
      if (entry.Type == sjtRevolute || entry.Type == sjtContinuous || entry.Type == sjtPrismatic) {
        // Written as a negation so that NaN is refused along with zero. An axis of 0 0 2 passes
        // and becomes 0 0 1; the other joint types keep their axis as given, since nothing moves
        // along a single axis there.
        if (!(length > 0) || !std::isfinite(length))
          FailModel(sourceName_, JointLine(name), "joint \"" + name + "\" has no usable axis");
        for (double& c : entry.Axis) c /= length;
      }
      // A continuous joint may carry a limit element for effort and velocity, but it turns without
      // bounds, so its lower and upper values are not taken over.
      if (joint.limits && (entry.Type == sjtRevolute || entry.Type == sjtPrismatic)) {
        entry.HasLimits = true;
        entry.Lower = joint.limits->lower;
        entry.Upper = joint.limits->upper;
      }
      entry.Line = JointLine(name);
      indexOf[name] = static_cast<int>(skeleton.Joints.size());
      skeleton.Joints.push_back(entry);
    }
    // Mimics: a joint followed must exist, and following must not go round.
    for (TSkeletonJoint& entry : skeleton.Joints) {
      const urdf::Joint& joint = *model_->joints_.at(entry.Name);
      if (!joint.mimic) continue;
      const auto leader = indexOf.find(joint.mimic->joint_name);
      if (leader == indexOf.end())
        FailModel(sourceName_, entry.Line,
                  "joint \"" + entry.Name + "\" mimics the missing joint \"" + joint.mimic->joint_name + "\"");
      // Holds the leader's index in Joints; a value below 0 marks a driven joint, which ends a
      // chain.
      entry.Mimic = leader->second;
      entry.MimicMultiplier = joint.mimic->multiplier;
      entry.MimicOffset = joint.mimic->offset;
    }
    // Each chain of leaders is walked once: joints known to end at a driven joint are not walked
    // again, and meeting a joint of the walk itself is a cycle.
    enum class TMark : std::uint8_t { unseen, onWalk, ends };
    // If a mimics b and b mimics c, the walk from a settles all three, and the turns of b and c
    // stop at once. If b mimics a instead, the walk comes back to a while it is still marked
    // onWalk.
    std::vector<TMark> marks(skeleton.Joints.size(), TMark::unseen);
    std::vector<int> walk;
    for (size_t j = 0; j < skeleton.Joints.size(); ++j) {
      walk.clear();
      int at = static_cast<int>(j);
      while (at >= 0 && marks[static_cast<size_t>(at)] == TMark::unseen) {
        marks[static_cast<size_t>(at)] = TMark::onWalk;
        walk.push_back(at);
        at = skeleton.Joints[static_cast<size_t>(at)].Mimic;
      }
      if (at >= 0 && marks[static_cast<size_t>(at)] == TMark::onWalk) {
        const TSkeletonJoint& entry = skeleton.Joints[j];
        FailModel(sourceName_, entry.Line, "joint \"" + entry.Name + "\" mimics itself through other joints");
      }
      // Done only after the cycle test, so onWalk can mean nothing but the current walk.
      for (int walked : walk) marks[static_cast<size_t>(walked)] = TMark::ends;
    }

    // Frame 0: every joint at its zero, mimics following.
    auto* frame = new TSkeletonFrame(&skeleton.PoseFrames());  // owned by the list
    frame->Name = "rest";
    const int count = static_cast<int>(order_.size());
    frame->BonePositions.SetCount(count);
    frame->BoneRotations.SetCount(count);
    // Must precede the loop, which turns each joint's Value into its bone's entries.
    ZeroValues(skeleton);
    // The root's bone belongs to no joint, so its entries stay as SetCount made them.
    for (const TSkeletonJoint& entry : skeleton.Joints) {
      TAffine3f position, rotation;
      JointPoseEntries(entry, entry.Value, position, rotation);
      frame->BonePositions[entry.BoneId] = position;
      frame->BoneRotations[entry.BoneId] = rotation;
    }
    // The absolute matrices are derived from the current pose, so the pose is set first. AddShape
    // reads these matrices to place the vertices.
    skeleton.SetCurrentPoseFrom(*frame);
    skeleton.RootBoneList().UpdateAbsoluteMatrices();
  }

  // Every joint's value when every driven joint is at 0, leaders before their followers; the
  // mimics form no cycle. Each chain is walked once, without recursion, however long it is.
  static void ZeroValues(TSkeleton& skeleton) {
    std::vector<bool> known(skeleton.Joints.size(), false);
    std::vector<int> chain;
    for (size_t j = 0; j < skeleton.Joints.size(); ++j) {
      // Collects from the follower up to the first joint whose value is known; the loop below goes
      // backwards, so a leader is ready before it is used.
      chain.clear();
      for (int at = static_cast<int>(j); at >= 0 && !known[static_cast<size_t>(at)];
           at = skeleton.Joints[static_cast<size_t>(at)].Mimic)
        chain.push_back(at);
      for (auto at = chain.rbegin(); at != chain.rend(); ++at) {
        TSkeletonJoint& entry = skeleton.Joints[static_cast<size_t>(*at)];
        // A driven joint's 0 is clamped too, since limits such as 0.5 to 1 leave 0 out. With the
        // leader at 0.5, a multiplier of 2 and an offset of 0.1, the follower gets 1.1 before its
        // own limits apply.
        entry.Value = entry.Mimic < 0
                          ? ClampJointValue(entry, 0)
                          : ClampJointValue(
                                entry, entry.MimicMultiplier * skeleton.Joints[static_cast<size_t>(entry.Mimic)].Value +
                                           entry.MimicOffset);
        known[static_cast<size_t>(*at)] = true;
      }
    }
  }

  std::string Locate(int line) const { return line > 0 ? sourceName_ + ":" + std::to_string(line) : sourceName_; }

  // Sends each visual of each link through one builder, so all shapes end up in the same skinned
  // mesh. Must run after BuildSkeleton.
  void BuildMeshes() {
    TSkinnedMeshBuilder builder(mesh_, model_->getName());
    const std::string folder = fs::path(sourceName_).parent_path().string();
    for (const urdf::LinkConstSharedPtr& link : order_) {
      const TSkeletonBone& bone = *bones_.at(link->name);
      for (size_t v = 0; v < link->visual_array.size(); ++v) {
        const urdf::Visual& visual = *link->visual_array[v];
        if (!visual.geometry) continue;
        const auto lineIt = lines_->visuals.find({link->name, v});
        // A visual not in the table is reported at its link's line.
        const int line = lineIt == lines_->visuals.end() ? LinkLine(link->name) : lineIt->second;
        TShape shape;
        TVector3d scale{1, 1, 1};
        switch (visual.geometry->type) {
          // The casts in this switch rest on the type tag, which tells the geometry's real class.
          case urdf::Geometry::BOX: shape = Box(static_cast<const urdf::Box&>(*visual.geometry).dim); break;
          case urdf::Geometry::CYLINDER: {
            const auto& cylinder = static_cast<const urdf::Cylinder&>(*visual.geometry);
            shape = Cylinder(cylinder.radius, cylinder.length);
            break;
          }
          case urdf::Geometry::SPHERE: shape = Sphere(static_cast<const urdf::Sphere&>(*visual.geometry).radius); break;
          case urdf::Geometry::MESH: {
            const auto& mesh = static_cast<const urdf::Mesh&>(*visual.geometry);
            scale = {mesh.scale.x, mesh.scale.y, mesh.scale.z};
            std::vector<std::string> searched;
            const std::string path = ResolveURDFPath(mesh.filename, folder, context_, &searched);
            if (path.empty()) {
              std::string where;
              for (const std::string& candidate : searched) where += (where.empty() ? "" : ", ") + candidate;
              context_.Warn(Locate(line) + ": mesh \"" + mesh.filename + "\" of link \"" + link->name + "\" not found" +
                            (where.empty() ? "" : " (looked for " + where + ")"));
              if (context_.OnMissingMesh) context_.OnMissingMesh(mesh.filename);
              // Leaves the switch and goes on with the link's next visual, as the other continue
              // statements here do.
              continue;
            }
            try {
              shape = MeshFile(path, context_);
            } catch (const std::exception& error) {
              context_.Warn(Locate(line) + ": mesh \"" + mesh.filename + "\" of link \"" + link->name +
                            "\" could not be read: " + error.what());
              continue;
            }
            break;
          }
          default: continue;
        }
        AddShape(builder, bone, visual, shape, scale);
      }
    }
    // Called once, after the last shape has been added.
    builder.Finish();
  }

  // The material label of a part's faces, its material provided: the mesh file's own look, or
  // else the visual's colour and texture, or else plain grey.
  std::string MaterialOf(const urdf::Visual& visual, const TPart& part) {
    if (part.own) {
      if (!part.texture.empty()) {
        // The picture as drawn, not darkened by the material's diffuse colour.
        ProvideTextureMaterial(mesh_, part.texture, part.texture, {1, 1, 1, 1});
        return part.texture;
      }
      const std::string name = ColourName(part.colour);
      ProvideColourMaterial(mesh_, name, part.colour);
      return name;
    }
    // Without a material in the visual this stays the part's default grey.
    std::array<float, 4> colour = part.colour;
    const bool urdfColour = visual.material != nullptr;
    if (urdfColour)
      colour = {visual.material->color.r, visual.material->color.g, visual.material->color.b, visual.material->color.a};
    if (visual.material != nullptr && !visual.material->texture_filename.empty()) {
      std::string texture =
          ResolveURDFPath(visual.material->texture_filename, fs::path(sourceName_).parent_path().string(), context_);
      // An unfound picture keeps the name written in the robot description, so the faces still
      // carry a telling label.
      if (texture.empty()) texture = visual.material->texture_filename;
      ProvideTextureMaterial(mesh_, texture, texture, colour);
      return texture;
    }
    const std::string name = ColourName(colour);
    ProvideColourMaterial(mesh_, name, colour);
    return name;
  }

  // Adds a shape's vertices in model space, in the rest pose, each bound wholly to the link's
  // bone. Points go from the shape's frame through scale, rotation and shift into the link's
  // frame, and from there through the bone's absolute matrix.
  void AddShape(TSkinnedMeshBuilder& builder, const TSkeletonBone& bone, const urdf::Visual& visual,
                const TShape& shape, const TVector3d& scale) {
    std::vector<std::string> materials;
    // One label per part in the same order, so that triangleParts can index this list.
    for (const TPart& part : shape.parts) materials.push_back(MaterialOf(visual, part));
    const TRotation3d turn =
        RotationFromRPY(Rpy(visual.origin.rotation)[0], Rpy(visual.origin.rotation)[1], Rpy(visual.origin.rotation)[2]);
    const TVector3d shift{visual.origin.position.x, visual.origin.position.y, visual.origin.position.z};
    // A mirroring scale turns the faces inside out: their corners are taken the other way round.
    const bool mirrored = scale[0] * scale[1] * scale[2] < 0;
    const TMatrix44f& place = bone.AbsoluteMatrix;
    // Taken before any vertex is added: the shape's indices start at 0, while the builder already
    // holds earlier shapes.
    const int base = builder.VertexCount();
    const TBoneBinding binding{bone.Id, 1};
    for (size_t i = 0; i < shape.positions.size(); ++i) {
      const TVector3d& p = shape.positions[i];
      // The order matters. Point 1 0 0 with scale 2, a yaw of 90 degrees and a shift of 0 0 1 goes
      // to 2 0 0, then 0 2 0, then 0 2 1.
      TVector3d local = RotationApply(turn, {p[0] * scale[0], p[1] * scale[1], p[2] * scale[2]});
      for (int k = 0; k < 3; ++k) local[k] += shift[k];
      // Normals go through the inverse transpose of the scale.
      const TVector3d& n = shape.normals[i];
      // Dividing keeps normals upright under uneven scales. Stretching x by 2 turns the slope
      // along -1 1 0 into -2 1 0; its normal 1 1 0 becomes 0.5 1 0, still at a right angle to it,
      // where multiplying would give 2 1 0.
      TVector3d normal = RotationApply(turn, {n[0] / scale[0], n[1] / scale[1], n[2] / scale[2]});
      const double length = std::hypot(normal[0], normal[1], normal[2]);
      // A normal of length zero stays as it is, since dividing by it would give NaN.
      if (length > 0 && std::isfinite(length))
        for (double& c : normal) c /= length;
      const TAffine3f position = VectorTransformPoint(
          {static_cast<float>(local[0]), static_cast<float>(local[1]), static_cast<float>(local[2])}, place);
      const TAffine3f direction = VectorTransformDirection(
          {static_cast<float>(normal[0]), static_cast<float>(normal[1]), static_cast<float>(normal[2])}, place);
      builder.AddVertex(position, direction, shape.texCoords[i], {&binding, 1});
    }
    for (size_t t = 0; t < shape.triangles.size(); ++t) {
      const auto& triangle = shape.triangles[t];
      const std::string& material = materials[shape.triangleParts[t]];
      // Only an odd number of negative factors mirrors. A scale of 1 1 -1 swaps the last two
      // corners, while -1 -1 1 is a half turn and leaves them alone.
      if (mirrored)
        builder.AddTriangle(material, base + triangle[0], base + triangle[2], base + triangle[1]);
      else
        builder.AddTriangle(material, base + triangle[0], base + triangle[1], base + triangle[2]);
    }
  }

  TGLBaseMesh& mesh_;
  std::string sourceName_;
  const TImportContext& context_;
  const TElementLines* lines_ = nullptr;
  const urdf::ModelInterface* model_ = nullptr;
  // Bones by link name; the skeleton's lists own them.
  std::map<std::string, TSkeletonBone*> bones_;
  // Links in the order visited, each at the index of its bone's Id.
  std::vector<urdf::LinkConstSharedPtr> order_;
};

}  // namespace

// Returns the first candidate that exists, in normalised form, or an empty string. When searched
// is given, it receives the places looked at, found or not, which the caller can show in a
// warning.
std::string ResolveURDFPath(const std::string& uri, const std::string& urdfFolder, const TImportContext& context,
                            std::vector<std::string>* searched) {
  const std::vector<std::string>& packagePaths = context.PackagePaths;
  std::vector<std::string> candidates;  // each looked at once
  const auto tried = [&](const fs::path& path) {
    const std::string text = path.lexically_normal().string();
    // A repeated candidate has already been looked for without success, otherwise the search would
    // have ended there, so it counts as not found.
    if (std::find(candidates.begin(), candidates.end(), text) != candidates.end()) return std::string();
    candidates.push_back(text);
    if (searched != nullptr) searched->push_back(text);
    return Exists(path, context) ? text : std::string();
  };
  // A description without a folder resolves relative names against the current one.
  const fs::path base = urdfFolder.empty() ? fs::path(".") : fs::path(urdfFolder);
  constexpr std::string_view package = "package://", file = "file://";
  if (uri.rfind(package, 0) == 0) {
    const std::string rest = uri.substr(package.size());
    const auto slash = rest.find('/');
    const std::string name = rest.substr(0, slash);
    const std::string inside = slash == std::string::npos ? std::string() : rest.substr(slash + 1);
    if (name.empty() || inside.empty()) return {};
    std::vector<fs::path> folders;
    for (const std::string& folder : packagePaths) folders.emplace_back(folder);
    // Without package paths, the description's folder and each one above it are tried, nearest
    // first: for /ws/arm/urdf these are /ws/arm/urdf, /ws/arm, /ws and /.
    if (packagePaths.empty()) {
      std::error_code error;
      fs::path above = fs::absolute(context.Resolve(base.string()), error).lexically_normal();
      while (!above.empty()) {
        folders.push_back(above);
        // The file system root is its own parent, so the climb would never end without this test.
        if (above == above.parent_path()) break;
        above = above.parent_path();
      }
    }
    for (const fs::path& folder : folders) {
      // A folder written with a closing slash has an empty filename; its parent path is the same
      // folder without the slash, so "/ws/arm/" can still match "arm".
      const fs::path trimmed = folder.filename().empty() ? folder.parent_path() : folder;
      // The folder may itself be the package: /ws/arm gives /ws/arm/meshes/a.stl. Otherwise the
      // package is looked for inside it, as with /ws giving /ws/arm/meshes/a.stl.
      if (trimmed.filename() == name)
        if (std::string found = tried(trimmed / inside); !found.empty()) return found;
      if (std::string found = tried(folder / name / inside); !found.empty()) return found;
    }
    return {};
  }
  std::string path = uri;
  if (path.rfind(file, 0) == 0) path = path.substr(file.size());
  const fs::path given(path);
  return tried(given.is_absolute() ? given : base / given);
}

// Takes the stream as plain URDF, without the test for xacro that ReadModel makes.
void ReadURDFText(TGLBaseMesh& mesh, const std::string& sourceName, std::istream& stream,
                  const TImportContext& context) {
  TURDFReader(mesh, sourceName, context).Read(stream);
}

void TGLURDFVectorFile::ReadModel(std::istream& stream) {
  // The test for xacro needs the whole text, which uses the stream up; plain URDF is therefore
  // handed to the reader through a new stream over the same text.
  std::string text = ReadWholeStream(stream, SourceName, OwnerMesh()->Import.MaxFileBytes);
  if (UsesXacro(text)) {
    ReadXacroRobot(*OwnerMesh(), SourceName, text);
    return;
  }
  std::istringstream whole(std::move(text));
  TURDFReader(*OwnerMesh(), SourceName, OwnerMesh()->Import).Read(whole);
}
