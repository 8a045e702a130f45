/*
 * Builds the figure's model, animation and pictures in memory and writes each one to the given
 * folder. The list of names is kept apart from the writing, so a file added to one must be added
 * to the other at the same place.
 */
#include "ArtGen.h"

#include <fstream>
#include <stdexcept>

#include "FigureMesh.h"
#include "FigureSkeleton.h"
#include "Pictures.h"
#include "SmdText.h"

namespace artgen {

namespace {

void WriteText(const std::filesystem::path& file, const std::string& text) {
  std::ofstream out(file, std::ios::binary);
  out << text;
  // A failed open leaves the stream in a failed state, so this one check covers opening as well as
  // writing.
  if (!out) throw std::runtime_error("cannot write " + file.string());
}

void WritePicture(const std::filesystem::path& file, const TCanvas& canvas, bool keyed) {
  // Opaque pictures have every pixel painted; the key only fills unpainted ones.
  const auto rgb = keyed ? canvas.ToRGB8(cKeyR, cKeyG, cKeyB) : canvas.ToRGB8(0, 0, 0);
  WriteBmp(file.string(), canvas.Width(), canvas.Height(), rgb);
}

}  // namespace

std::vector<std::string> ArtworkFileNames() {
  std::vector<std::string> names = {"quodril.smd", "walkhm.smd", "tolvay101.bmp"};
  for (const std::string& name : FacePictureNames()) names.push_back(name);
  names.push_back("banner.bmp");
  return names;
}

void GenerateArtwork(const std::filesystem::path& folder) {
  TMeshBuilder mesh = BuildFigureMesh(FigureBindMatrices());
  WriteText(folder / "quodril.smd", FigureModelText(mesh.Finish(), mesh.Materials()));
  WriteText(folder / "walkhm.smd", FigureAnimationText());
  WritePicture(folder / "tolvay101.bmp", PaintBodyTexture(), false);
  for (const TPicture& p : PaintFacePictures()) WritePicture(folder / p.FileName, p.Canvas, true);
  // PaintBanner leaves its background unmarked, so those pixels come out as the black key that
  // unkeyed pictures pass.
  WritePicture(folder / "banner.bmp", PaintBanner(), false);
}

}  // namespace artgen
