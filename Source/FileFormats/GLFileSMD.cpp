#include "GLFileSMD.h"

#include <stdlib.h>  // strtold_l

#include <algorithm>
#include <charconv>
#include <clocale>
#include <cmath>
#include <cstring>
#include <istream>
#include <limits>
#include <ostream>
#include <unordered_map>

#include "Actor.h"
#include "ActorAnimation.h"
#include "Platform/Errors.h"
#include "Platform/MaterialLibrary.h"
#include "Skeleton.h"
#include "SkeletonBone.h"
#include "SkeletonMeshObject.h"
#include "VectorListIndex.h"

namespace {

// Registered while the program initialises; the formats library is linked whole so this stays.
const bool registered = [] {
  RegisterMeshFileFormat<TGLSMDVectorFile>("smd", "Half-Life SMD files");
  return true;
}();

constexpr std::string_view cCRLF = "\r\n";

bool IsBlankChar(unsigned char c) { return c >= 1 && c <= 32; }

char AsciiLower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool SameTextAscii(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (AsciiLower(a[i]) != AsciiLower(b[i])) return false;
  return true;
}

std::string_view TrimLeft(std::string_view s) {
  while (!s.empty() && IsBlankChar(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
  return s;
}

std::string_view Trim(std::string_view s) {
  s = TrimLeft(s);
  while (!s.empty() && IsBlankChar(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
  return s;
}

// Empty, blanks only, or a comment.
bool IsIgnorable(std::string_view line) { return Trim(line).empty() || line.starts_with("//"); }

// ---- Numbers

// Halfway between FLT_MAX and 2^128: from here on a value rounds to infinity in single.
constexpr double cSingleOverflow = 0x1.ffffffp127;

template <class Real>
float RoundToSingle(Real value) {
  constexpr float infinity = std::numeric_limits<float>::infinity();
  if (std::fabs(value) >= static_cast<Real>(cSingleOverflow)) return value < 0 ? -infinity : infinity;
  return static_cast<float>(value);
}

// True when d lies exactly halfway between two adjacent singles: there the rounding of the
// exact decimal to single cannot be told from d alone.
bool IsSingleMidpoint(double d) {
  if (d >= cSingleOverflow) return d == cSingleOverflow;
  const float f = static_cast<float>(d);
  if (static_cast<double>(f) == d) return false;
  const float g = std::nextafter(f, d > static_cast<double>(f) ? std::numeric_limits<float>::infinity() : 0.0f);
  return (static_cast<double>(f) + static_cast<double>(g)) * 0.5 == d;
}

locale_t CLocale() {
  static const locale_t locale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
  return locale;
}

// The unsigned decimal body rounded to extended precision (64-bit significand), then to single.
// A double that is not a single midpoint rounds to the same single as the extended value would,
// so the extended conversion runs only for midpoints and values beyond the double range.
float DecimalToSingle(std::string_view body) {
  double d = 0;
  const auto [end, error] = std::from_chars(body.data(), body.data() + body.size(), d);
  if (error == std::errc() && end == body.data() + body.size() && !IsSingleMidpoint(d)) return RoundToSingle(d);
  const std::string terminated(body);
  return RoundToSingle(strtold_l(terminated.c_str(), nullptr, CLocale()));
}

void AppendInt(std::string& out, long long value, int width) {
  char buffer[24];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  for (auto length = result.ptr - buffer; length < width; ++length) out += ' ';
  out.append(buffer, result.ptr);
}

// ---- Reading

class TSMDReader {
public:
  TSMDReader(TGLSMDVectorFile& file, std::string_view text)
      : mesh_(*file.OwnerMesh()), sourceName_(file.SourceName), lenient_(file.Lenient),
        lines_(SMDText::SplitLines(text)) {}

  void Read();

private:
  // Line `index`; the list index error past the last line.
  std::string_view Line(size_t index) const {
    if (index >= lines_.size()) throw EListError(static_cast<long long>(index));
    return lines_[index];
  }
  // Strictly the keyword; leniently also with blanks around it.
  bool IsKeyword(std::string_view line, std::string_view keyword) const {
    return line == keyword || (lenient_ && Trim(line) == keyword);
  }
  // Leniently: moves past blank and comment lines.
  void SkipIgnorable(size_t& r) const {
    if (!lenient_) return;
    while (r < lines_.size() && IsIgnorable(lines_[r])) ++r;
  }
  // Whether line `index` exists and reads as a vertex line without error.
  bool ReadsAsVertex(size_t index);

  TSkeletonMeshObject& ModelTest();
  void ReadNodes(size_t& r);
  void SkipNodes(size_t& r);
  void ReadFrames(size_t& r);
  void AddAnimation(int firstFrame);
  void ReadTriangles(size_t& r, TSkeletonMeshObject& mesh);
  int ReadVertex(std::string_view line, TSkeletonMeshObject& mesh);
  void ProvideMaterial(std::string_view name);

  TGLBaseMesh& mesh_;
  TSkeleton& Skeleton() { return mesh_.MeshSkeleton(); }
  const std::string& sourceName_;
  const bool lenient_;
  std::vector<std::string_view> lines_;
  SMDText::TFieldList fields_;
  SMDText::TFieldList lookahead_;
  std::vector<TBoneBinding> bindings_;
};

void TSMDReader::Read() {
  size_t r = 0;
  SkipIgnorable(r);
  if (!IsKeyword(Line(r), "version 1")) throw Exception("SMD version 1 required");
  ++r;
  SkipIgnorable(r);
  if (!IsKeyword(Line(r), "nodes")) throw Exception("nodes not found");
  ++r;

  TSkeletonMeshObject& model = ModelTest();

  if (Skeleton().RootBoneList().Count() > 0)
    SkipNodes(r);
  else
    ReadNodes(r);
  ++r;  // past the node list's "end"
  SkipIgnorable(r);
  if (!IsKeyword(Line(r), "skeleton")) throw Exception("skeleton not found");
  ++r;

  ReadFrames(r);
  ++r;  // past the skeleton's "end"
  // Strict in both modes: a text the strict reading accepts ends here when no "triangles" line
  // follows directly.
  if (r < lines_.size() && lines_[r] == "triangles") {
    ++r;
    ReadTriangles(r, model);
  }
}

TSkeletonMeshObject& TSMDReader::ModelTest() {
  const bool isModel =
      std::any_of(lines_.begin(), lines_.end(), [](std::string_view line) { return SameTextAscii(line, "triangles"); });
  TMeshObjectList& meshObjects = mesh_.MeshObjectList();
  if (isModel) {
    auto* model = new TSkeletonMeshObject(meshObjects);  // owned by the list
    model->SetDrawMode(mdmFaceGroups);
    return *model;
  }
  if (meshObjects.Count() == 0) throw Exception("SMD is an animation, load model SMD first.");
  auto* model = dynamic_cast<TSkeletonMeshObject*>(meshObjects.Items(0));
  if (model == nullptr) throw EInvalidCast();
  return *model;
}

void TSMDReader::ReadNodes(size_t& r) {
  // Bones by id for parent lookups; an id given to several bones goes to the tree search,
  // whose first match in depth-first order decides.
  struct TEntry {
    TSkeletonBone* bone;
    bool repeated;
  };
  std::unordered_map<int, TEntry> bonesById;
  TSkeletonRootBoneList& roots = Skeleton().RootBoneList();
  for (;; ++r) {
    SkipIgnorable(r);
    const std::string_view line = Line(r);
    if (IsKeyword(line, "end")) return;
    fields_.Split(line);
    TSkeletonBoneList* parent = &roots;
    if (fields_[2] != "-1") {
      const int parentId = SMDText::StrToInt(fields_[2]);
      TSkeletonBone* found = nullptr;
      if (auto entry = bonesById.find(parentId); entry != bonesById.end())
        found = entry->second.repeated ? roots.FindBoneById(parentId) : entry->second.bone;
      if (found == nullptr) throw Exception("parent node " + std::to_string(parentId) + " not found, got: " + std::string(line));
      parent = found;
    }
    auto* bone = new TSkeletonBone(parent);  // owned by its parent list
    bone->Id = SMDText::StrToInt(fields_[0]);
    bone->Name = std::string(fields_[1]);
    auto [entry, added] = bonesById.try_emplace(bone->Id, TEntry{bone, false});
    if (!added) entry->second.repeated = true;
  }
}

void TSMDReader::SkipNodes(size_t& r) {
  // The node lines are passed over unread.
  size_t end = r;
  while (end < lines_.size() && lines_[end] != "end") ++end;
  const bool strictPathHolds = end + 1 < lines_.size() && lines_[end + 1] == "skeleton";
  if (lenient_ && !strictPathHolds) {
    // The strict reading fails here; take the first "end" with blanks around it instead.
    end = r;
    while (end < lines_.size() && Trim(lines_[end]) != "end") ++end;
  }
  r = end;
  Line(r);  // the list index error when the text has no "end"
}

void TSMDReader::ReadFrames(size_t& r) {
  TSkeletonFrameList& frames = Skeleton().PoseFrames();
  const int boneCount = Skeleton().RootBoneList().CountBones();  // the bones plus one
  const int firstFrame = frames.Count();
  for (;;) {
    SkipIgnorable(r);
    std::string_view line = Line(r);
    if (IsKeyword(line, "end")) break;
    if (!line.starts_with("time ")) {
      if (lenient_ && TrimLeft(line).starts_with("time "))
        line = Trim(line);
      else
        throw Exception("time not found, got: " + std::string(line));
    }
    auto* frame = new TSkeletonFrame(&frames);  // owned by the list
    frame->Name = sourceName_ + " " + std::string(line);
    TAffineVectorList& positions = frame->BonePositions;
    TAffineVectorList& rotations = frame->BoneRotations;
    // Entries beyond boneCount + 1 make the frame fail below whatever follows, so they are
    // counted but not stored: an id of 2000000000 must not allocate gigabytes first.
    const int storedLimit = boneCount + 1;
    long long count = 0;
    auto pad = [&](long long target) {
      if (count >= target) return;
      for (long long stored = std::min<long long>(target, storedLimit); positions.Count() < stored;) {
        positions.Add(TAffine3f{});
        rotations.Add(TAffine3f{});
      }
      count = target;
    };
    for (++r;; ++r) {
      SkipIgnorable(r);
      const std::string_view boneLine = Line(r);
      if (boneLine.empty() || std::string_view(" 1234567890").find(boneLine.front()) == std::string_view::npos) break;
      fields_.Split(boneLine);
      pad(SMDText::StrToInt(fields_[0]));
      const TAffine3f position{SMDText::StrToFloat(fields_[1]), SMDText::StrToFloat(fields_[2]),
                               SMDText::StrToFloat(fields_[3])};
      const TAffine3f rotation{SMDText::StrToFloat(fields_[4]), SMDText::StrToFloat(fields_[5]),
                               SMDText::StrToFloat(fields_[6])};
      if (positions.Count() < storedLimit) {
        positions.Add(position);
        rotations.Add(rotation);
      }
      ++count;
    }
    pad(boneCount);
    if (count != boneCount)
      throw EAssertionFailed("Invalid number of bones in frame " + std::to_string(frames.Count()),
                             SourceUnitName(__FILE__), __LINE__);
  }
  AddAnimation(firstFrame);
}

void TSMDReader::AddAnimation(int firstFrame) {
  auto* actor = dynamic_cast<TGLActor*>(&mesh_);
  if (actor == nullptr) return;
  TActorAnimation& animation = actor->Animations().AddAnimation();
  animation.Name = sourceName_.substr(0, sourceName_.find('.'));
  animation.SetReference(aarSkeleton);
  animation.SetStartFrame(firstFrame);
  animation.SetEndFrame(Skeleton().PoseFrames().Count() - 1);
}

bool TSMDReader::ReadsAsVertex(size_t index) {
  if (index >= lines_.size()) return false;
  lookahead_.Split(lines_[index]);
  try {
    if (lookahead_.Count() < 12) {
      SMDText::StrToInt(lookahead_[0]);
      lookahead_[8];
    } else {
      const int links = SMDText::StrToInt(lookahead_[9]);
      for (int k = 0; k < links; ++k) {
        SMDText::StrToInt(lookahead_[10 + 2 * k]);
        lookahead_[11 + 2 * k];
      }
    }
  } catch (const Exception&) {
    return false;
  }
  return true;
}

void TSMDReader::ReadTriangles(size_t& r, TSkeletonMeshObject& model) {
  TVectorListIndex<TAffineVectorList> texCoords(model.TexCoordList());
  TFGVertexNormalTexIndexList* group = nullptr;
  for (;;) {
    const std::string_view material = Line(r);
    if (material == "end") break;
    // Leniently, a blank, comment or spaced "end" line where a material belongs is taken as
    // such only when no vertex line follows it (the strict reading would fail there).
    if (lenient_ && (IsIgnorable(material) || Trim(material) == "end") && !ReadsAsVertex(r + 1)) {
      if (Trim(material) == "end") break;
      ++r;
      continue;
    }
    if (group == nullptr || group->MaterialLabel() != material) {
      group = new TFGVertexNormalTexIndexList(model.FaceGroupList());  // owned by the groups
      group->SetPrimitive(fgpTriangles);
      group->SetMaterialLabel(std::string(material));
      ProvideMaterial(material);
    }
    ++r;
    for (int corner = 0; corner < 3; ++corner, ++r) {
      if (lenient_)
        while (r < lines_.size() && IsIgnorable(lines_[r]) && !ReadsAsVertex(r)) ++r;
      const int vertex = ReadVertex(Line(r), model);
      const TAffine3f texCoord{SMDText::StrToFloat(fields_[7]), SMDText::StrToFloat(fields_[8]), 0};
      group->AddCorner(vertex, vertex, texCoords.FindOrAdd(model.TexCoordList(), texCoord));
    }
  }
  Skeleton().RootBoneList().UpdateAbsoluteMatrices();
  model.PrepareBindSpace();
}

int TSMDReader::ReadVertex(std::string_view line, TSkeletonMeshObject& model) {
  fields_.Split(line);
  auto vector = [this](int first) {
    return TAffine3f{SMDText::StrToFloat(fields_[first]), SMDText::StrToFloat(fields_[first + 1]),
                     SMDText::StrToFloat(fields_[first + 2])};
  };
  if (fields_.Count() < 12) {
    const int bone = SMDText::StrToInt(fields_[0]);
    const TAffine3f position = vector(1);
    return model.FindOrAddBoundVertex(bone, position, vector(4));
  }
  // The link count is not trusted: the list grows with the fields actually present, so a
  // count beyond them ends in the list index error.
  const int links = SMDText::StrToInt(fields_[9]);
  bindings_.clear();
  for (int k = 0; k < links; ++k) {
    const int bone = SMDText::StrToInt(fields_[10 + 2 * k]);
    bindings_.push_back({bone, SMDText::StrToFloat(fields_[11 + 2 * k])});
  }
  const TAffine3f position = vector(1);
  return model.FindOrAddBoundVertex(bindings_, position, vector(4));
}

void TSMDReader::ProvideMaterial(std::string_view name) {
  TGLMaterialLibrary* library = mesh_.MaterialLibrary();
  if (library == nullptr || library->FindMaterial(name) != nullptr) return;
  if (SameTextAscii(name, "null.bmp")) {
    library->CreateTextureMaterial(std::string(name), "");
    return;
  }
  try {
    library->CreateTextureMaterial(std::string(name), std::string(name));
  } catch (const ETexture&) {
    if (!mesh_.TolerateMissingTextures) throw;
  }
}

// ---- Writing

void AppendNodes(std::string& out, const TSkeletonRootBoneList& roots) {
  // Depth first, each bone before its children; an explicit stack keeps deep trees safe.
  struct TStep {
    const TSkeletonBoneList* list;
    int next;
  };
  std::vector<TStep> stack{{&roots, 0}};
  while (!stack.empty()) {
    TStep& step = stack.back();
    if (step.next >= step.list->Count()) {
      stack.pop_back();
      continue;
    }
    const TSkeletonBone* bone = step.list->Items(step.next++);
    const auto* parent = dynamic_cast<const TSkeletonBone*>(step.list);
    AppendInt(out, bone->Id, 3);
    out += " \"";
    // Quotes in a name are doubled, so the name reads back whole.
    for (char c : bone->Name) {
      out += c;
      if (c == '"') out += '"';
    }
    out += "\" ";
    if (parent == nullptr)
      AppendInt(out, -1, 3);
    else if (parent->Id == -1)
      out += "-01";  // "-1" would read as a root bone
    else
      AppendInt(out, parent->Id, 3);
    out += cCRLF;
    stack.push_back({bone, 0});
  }
  out += "end";
  out += cCRLF;
}

void AppendFrames(std::string& out, const TSkeletonFrameList& frames) {
  // Written even without frames: the reader requires the section.
  out += "skeleton";
  out += cCRLF;
  for (int i = 0; i < frames.Count(); ++i) {
    const TSkeletonFrame& frame = *frames[i];
    out += "time ";
    AppendInt(out, i, 0);
    out += cCRLF;
    for (int j = 0; j < frame.BonePositions.Count(); ++j) {
      const TAffine3f& position = frame.BonePositions[j];
      // A frame with fewer rotations than positions is written with zero rotations.
      const TAffine3f rotation = j < frame.BoneRotations.Count() ? frame.BoneRotations[j] : TAffine3f{};
      AppendInt(out, j, 3);
      for (float value : {position.x, position.y, position.z, rotation.x, rotation.y, rotation.z}) {
        out += ' ';
        SMDText::AppendFixed(out, value, 6);
      }
      out += cCRLF;
    }
  }
  out += "end";
  out += cCRLF;
}

// Entry `i` of an index list of a group; an empty list means the vertex index serves.
int CornerIndex(const TIntegerList& indices, int i, int vertex) {
  if (indices.Count() == 0) return vertex;
  if (i >= indices.Count()) throw EListError(i);
  return indices[i];
}

template <class List>
const auto& Checked(const List& list, int index) {
  if (index < 0 || index >= list.Count()) throw EListError(index);
  return list[index];
}

void AppendTriangles(std::string& out, const TMeshObjectList& meshObjects) {
  if (meshObjects.Count() == 0) return;
  out += "triangles";
  out += cCRLF;
  for (int m = 0; m < meshObjects.Count(); ++m) {
    const auto* skin = dynamic_cast<const TSkeletonMeshObject*>(meshObjects.Items(m));
    if (skin == nullptr) continue;
    const TFaceGroups& groups = skin->FaceGroupList();
    for (int g = 0; g < groups.Count(); ++g) {
      // Only the corner kind the reader builds carries what a vertex line needs.
      const auto* group = dynamic_cast<const TFGVertexNormalTexIndexList*>(groups.Items(g));
      if (group == nullptr) continue;
      const TIntegerList& vertexIndices = group->VertexIndexList();
      for (int t = 0; t < vertexIndices.Count() / 3; ++t) {
        out += group->MaterialLabel();
        out += cCRLF;
        for (int i = 3 * t; i < 3 * t + 3; ++i) {
          const int v = vertexIndices[i];
          const TAffine3f& position = Checked(skin->VertexList(), v);
          const TAffine3f& normal = Checked(skin->NormalList(), CornerIndex(group->NormalIndexList(), i, v));
          const TAffine3f& texCoord = Checked(skin->TexCoordList(), CornerIndex(group->TexCoordIndexList(), i, v));
          // A vertex without a binding row is written with bone 0, what an unwritten entry holds.
          const bool bound = v < skin->BoundVertexCount() && skin->BindingsPerVertex() > 0;
          AppendInt(out, bound ? skin->BoneBindings(v)[0].BoneId : 0, 3);
          for (float value : {position.x, position.y, position.z, normal.x, normal.y, normal.z, texCoord.x, texCoord.y}) {
            out += ' ';
            SMDText::AppendFixed(out, value, 4);
          }
          out += cCRLF;
        }
      }
    }
  }
  out += "end";
  out += cCRLF;
}

std::string ReadRest(std::istream& stream) {
  std::string text;
  std::streambuf* buffer = stream.rdbuf();
  if (buffer == nullptr) return text;
  // One allocation when the stream knows its size (files, strings).
  const std::streampos here = buffer->pubseekoff(0, std::ios::cur, std::ios::in);
  if (here != std::streampos(-1)) {
    const std::streampos end = buffer->pubseekoff(0, std::ios::end, std::ios::in);
    buffer->pubseekpos(here, std::ios::in);
    if (end != std::streampos(-1) && end > here) text.resize(static_cast<size_t>(end - here));
  }
  size_t filled = 0;
  for (;;) {
    if (filled == text.size()) {
      if (std::char_traits<char>::eq_int_type(buffer->sgetc(), std::char_traits<char>::eof())) break;
      text.resize(std::max<size_t>(text.size() * 2, 1 << 16));
    }
    const auto got = buffer->sgetn(text.data() + filled, static_cast<std::streamsize>(text.size() - filled));
    if (got <= 0) break;
    filled += static_cast<size_t>(got);
  }
  text.resize(filled);
  return text;
}

}  // namespace

// ---- The text rules

namespace SMDText {

std::vector<std::string_view> SplitLines(std::string_view text) {
  if (const size_t nul = text.find('\0'); nul != std::string_view::npos) text = text.substr(0, nul);
  std::vector<std::string_view> lines;
  lines.reserve(static_cast<size_t>(std::count(text.begin(), text.end(), '\n')) + 1);
  const char* p = text.data();
  const char* const end = p + text.size();
  // The next LF and CR are searched for only once each is passed, so the split stays linear.
  auto next = [end](const char* from, char c) {
    const void* found = std::memchr(from, c, static_cast<size_t>(end - from));
    return found != nullptr ? static_cast<const char*>(found) : end;
  };
  const char* nextLF = next(p, '\n');
  const char* nextCR = next(p, '\r');
  while (p < end) {
    if (nextLF < p) nextLF = next(p, '\n');
    if (nextCR < p) nextCR = next(p, '\r');
    const char* q = std::min(nextLF, nextCR);
    lines.emplace_back(p, static_cast<size_t>(q - p));
    if (q == end) break;
    p = *q == '\r' && q + 1 < end && q[1] == '\n' ? q + 2 : q + 1;
  }
  return lines;
}

void TFieldList::Split(std::string_view line) {
  fields_.clear();
  unquoted_.clear();
  const char* p = line.data();
  const char* const end = p + line.size();
  auto blank = [](char c) { return IsBlankChar(static_cast<unsigned char>(c)); };
  while (p < end && blank(*p)) ++p;
  while (p < end) {
    if (*p == '"') {
      const char* start = ++p;
      bool doubled = false;
      while (p < end) {
        if (*p == '"') {
          if (p + 1 < end && p[1] == '"') {
            doubled = true;
            p += 2;
            continue;
          }
          break;
        }
        ++p;
      }
      const std::string_view raw(start, static_cast<size_t>(p - start));
      if (p < end) ++p;  // the closing quote; an unclosed field took the rest of the line
      if (doubled) {
        std::string& field = unquoted_.emplace_back();
        for (size_t i = 0; i < raw.size(); ++i) {
          field += raw[i];
          if (raw[i] == '"') ++i;
        }
        fields_.push_back(field);
      } else {
        fields_.push_back(raw);
      }
    } else {
      const char* start = p;
      while (p < end && static_cast<unsigned char>(*p) > 32 && *p != ',') ++p;
      fields_.emplace_back(start, static_cast<size_t>(p - start));
    }
    while (p < end && blank(*p)) ++p;
    if (p < end && *p == ',') {
      if (p + 1 == end) fields_.emplace_back();
      do ++p;
      while (p < end && blank(*p));
    }
  }
}

std::string_view TFieldList::operator[](int index) const {
  if (index < 0 || index >= Count()) throw EListError(index);
  return fields_[static_cast<size_t>(index)];
}

std::int32_t StrToInt(std::string_view text) {
  size_t i = 0;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  if (i == text.size()) throw EConvertError::InvalidInteger(text);
  long long value = 0;
  for (; i < text.size(); ++i) {
    const char c = text[i];
    if (c < '0' || c > '9') throw EConvertError::InvalidInteger(text);
    value = value * 10 + (c - '0');
    if (value > 2147483648LL) throw EConvertError::InvalidInteger(text);
  }
  if (negative) value = -value;
  if (value > std::numeric_limits<std::int32_t>::max()) throw EConvertError::InvalidInteger(text);
  return static_cast<std::int32_t>(value);
}

float StrToFloat(std::string_view text) {
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  const size_t n = text.size();
  size_t i = 0;
  bool negative = false;
  if (i < n && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  const size_t bodyStart = i;
  size_t digits = 0;
  size_t mark = std::string_view::npos;
  for (; i < n; ++i) {
    const char c = text[i];
    if (c >= '0' && c <= '9')
      ++digits;
    else if ((c == '.' || c == ',') && mark == std::string_view::npos)
      mark = i;
    else
      break;
  }
  if (digits == 0) return 0;
  if (i < n && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    if (i < n && (text[i] == '+' || text[i] == '-')) ++i;
    size_t exponentDigits = 0;
    for (; i < n && text[i] >= '0' && text[i] <= '9'; ++i) ++exponentDigits;
    if (exponentDigits == 0) return 0;
  }
  if (i != n) return 0;
  std::string_view body = text.substr(bodyStart);
  std::string withPeriod;
  if (mark != std::string_view::npos && text[mark] == ',') {
    withPeriod = body;
    withPeriod[mark - bodyStart] = '.';
    body = withPeriod;
  }
  const float magnitude = DecimalToSingle(body);
  return negative ? -magnitude : magnitude;
}

void AppendFixed(std::string& out, float value, int precision) {
  if (std::isinf(value)) {
    if (value < 0) out += '-';
    out += "340282366920938463463374607431768211456.";
    out.append(static_cast<size_t>(precision), '0');
    return;
  }
  char buffer[64];
  const auto result =
      std::to_chars(buffer, buffer + sizeof buffer, static_cast<double>(value), std::chars_format::fixed, precision);
  out.append(buffer, result.ptr);
}

}  // namespace SMDText

// ---- The format class

void TGLSMDVectorFile::ReadModel(std::istream& stream) {
  const std::string text = ReadRest(stream);
  TSMDReader(*this, text).Read();
}

void TGLSMDVectorFile::WriteModel(std::ostream& stream) {
  const TGLBaseMesh& mesh = *OwnerMesh();
  std::string text;
  text += "version 1\r\nnodes\r\n";
  AppendNodes(text, mesh.MeshSkeleton().RootBoneList());
  AppendFrames(text, mesh.MeshSkeleton().PoseFrames());
  AppendTriangles(text, mesh.MeshObjectList());
  stream.write(text.data(), static_cast<std::streamsize>(text.size()));
}
