#include "FileFormats/Import/ColladaParts.h"

#include <tinyxml.h>

#include <array>
#include <cctype>

namespace {

constexpr std::array<std::string_view, 5> cPrimitives = {"triangles", "polylist", "polygons", "trifans", "tristrips"};

bool IsPrimitive(std::string_view name) {
  for (std::string_view primitive : cPrimitives)
    if (name == primitive) return true;
  return false;
}

// Whether some primitive's start tag lacks a material attribute, looked for in the text alone
// (most files have none such, and are then not parsed twice).
bool SomePartLacksMaterial(const std::string& text) {
  for (size_t at = text.find('<'); at != std::string::npos; at = text.find('<', at + 1)) {
    size_t end = at + 1;
    while (end < text.size() && (std::isalnum(static_cast<unsigned char>(text[end])) || text[end] == '_')) ++end;
    if (!IsPrimitive(std::string_view(text).substr(at + 1, end - at - 1))) continue;
    const size_t close = text.find('>', end);
    if (close == std::string::npos) return false;
    if (text.substr(end, close - end).find("material") == std::string::npos) return true;
  }
  return false;
}

// The first child element of `parent` called `name`, made when there is none.
TiXmlElement& Child(TiXmlElement& parent, const char* name) {
  if (TiXmlElement* found = parent.FirstChildElement(name)) return *found;
  return *parent.LinkEndChild(new TiXmlElement(name))->ToElement();  // owned by parent
}

void MarkPrimitives(TiXmlElement& element, bool& marked) {
  for (TiXmlElement* child = element.FirstChildElement(); child != nullptr; child = child->NextSiblingElement()) {
    if (IsPrimitive(child->ValueStr()) && child->Attribute("material") == nullptr) {
      child->SetAttribute("material", std::string(cColladaNoMaterial));
      marked = true;
    }
    MarkPrimitives(*child, marked);
  }
}

void BindInInstances(TiXmlElement& element) {
  for (TiXmlElement* child = element.FirstChildElement(); child != nullptr; child = child->NextSiblingElement()) {
    if (child->ValueStr() == "instance_geometry" || child->ValueStr() == "instance_controller") {
      TiXmlElement& technique = Child(Child(*child, "bind_material"), "technique_common");
      auto* bind = new TiXmlElement("instance_material");
      bind->SetAttribute("symbol", std::string(cColladaNoMaterial));
      bind->SetAttribute("target", "#" + std::string(cColladaNoMaterial));
      technique.LinkEndChild(bind);  // owned by technique
    } else {
      BindInInstances(*child);
    }
  }
}

}  // namespace

std::optional<std::string> MarkColladaPartsWithoutMaterial(const std::string& text) {
  if (!SomePartLacksMaterial(text)) return std::nullopt;
  TiXmlDocument document;
  // The XML reader steps over a whole UTF-8 sequence at its lead byte: NULs after the end keep
  // it inside the text.
  std::string padded = text;
  padded.append(4, '\0');
  document.Parse(padded.c_str());
  TiXmlElement* root = document.RootElement();
  if (document.Error() || root == nullptr) return std::nullopt;
  bool marked = false;
  if (TiXmlElement* geometries = root->FirstChildElement("library_geometries")) MarkPrimitives(*geometries, marked);
  if (!marked) return std::nullopt;
  // A plain effect and the material that uses it, bound wherever a geometry is placed.
  auto* effect = new TiXmlElement("effect");
  effect->SetAttribute("id", std::string(cColladaNoMaterial) + "-effect");
  TiXmlElement& technique = Child(Child(*effect, "profile_COMMON"), "technique");
  technique.SetAttribute("sid", "common");
  Child(technique, "lambert");
  Child(*root, "library_effects").LinkEndChild(effect);  // owned by the library
  auto* material = new TiXmlElement("material");
  material->SetAttribute("id", std::string(cColladaNoMaterial));
  material->SetAttribute("name", std::string(cColladaNoMaterial));
  Child(*material, "instance_effect").SetAttribute("url", "#" + std::string(cColladaNoMaterial) + "-effect");
  Child(*root, "library_materials").LinkEndChild(material);
  BindInInstances(*root);
  TiXmlPrinter printer;
  document.Accept(&printer);
  return printer.Str();
}
