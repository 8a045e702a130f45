// Collada meshes whose parts are partly without a material: assimp gives such a part the first
// material bound to its geometry, so that it looks like that part. Marking each such part with
// a material of its own name first keeps it apart (as a part without a material of the file's).
#pragma once

#include <optional>
#include <string>
#include <string_view>

// The name of the material the marked parts get.
inline constexpr std::string_view cColladaNoMaterial = "no-material-of-the-file";

// The Collada text with every triangles, polylist, polygons, trifans or tristrips element that
// names no material given cColladaNoMaterial, defined and bound in every geometry instance;
// nullopt when no part lacks a material or the text is no XML that can be changed.
std::optional<std::string> MarkColladaPartsWithoutMaterial(const std::string& text);
