// Writes every artwork file of the figure into a folder.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace artgen {

// File names written by GenerateArtwork, in the order written.
std::vector<std::string> ArtworkFileNames();

// Writes the model, the home animation, the two textures, the face layers and the banner
// into folder (which must exist). Output depends on nothing but this program.
void GenerateArtwork(const std::filesystem::path& folder);

}  // namespace artgen
