// artgen: writes the figure's model, textures, face layers and banner.
// Usage: artgen FOLDER     writes every file into FOLDER (the repository keeps them in assets/)
//        artgen --parts    lists the mesh parts with their bones and triangle counts
#include <cstdio>
#include <exception>
#include <iostream>
#include <string>

#include "ArtGen.h"
#include "FigureMesh.h"
#include "FigureSkeleton.h"

namespace {

void ListParts() {
  const artgen::TMeshBuilder mesh = artgen::BuildFigureMesh(artgen::FigureBindMatrices());
  int totals[2] = {0, 0};
  for (const auto& part : mesh.Parts()) {
    std::printf("%-20s bone %2d  %-14s %4d triangles\n", part.Name.c_str(), part.Bone,
                mesh.Materials()[part.Material].c_str(), part.Count);
    totals[part.Material] += part.Count;
  }
  std::printf("%s: %d triangles, %s: %d triangles\n", mesh.Materials()[0].c_str(), totals[0],
              mesh.Materials()[1].c_str(), totals[1]);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: artgen FOLDER | artgen --parts\n";
    return 2;
  }
  try {
    if (std::string(argv[1]) == "--parts") {
      ListParts();
      return 0;
    }
    std::filesystem::create_directories(argv[1]);
    artgen::GenerateArtwork(argv[1]);
  } catch (const std::exception& e) {
    std::cerr << "artgen: " << e.what() << "\n";
    return 1;
  }
  return 0;
}
