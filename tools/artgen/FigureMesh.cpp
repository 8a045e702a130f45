#include "FigureMesh.h"

#include <cmath>
#include <numbers>
#include <stdexcept>
#include <string>

#include "TextureLayout.h"

namespace artgen {

namespace {

TUVRect BodyRect(const TPixelRect& r) { return PixelRect(cTextureSize, r.X0, r.Y0, r.X1, r.Y1); }
TUVRect FaceRect(const TPixelRect& r) { return PixelRect(cTextureSize, r.X0, r.Y0, r.X1, r.Y1); }

// Model-space origin of a bone and one of its axes (row of its absolute matrix).
struct TBones {
  const std::vector<TMatrix44f>& Bind;
  TVec3 Origin(int bone) const {
    const auto& m = Bind[bone].m;
    return {m[3][0], m[3][1], m[3][2]};
  }
  TVec3 Axis(int bone, int row) const {
    const auto& m = Bind[bone].m;
    return Normalized({m[row][0], m[row][1], m[row][2]});
  }
};

constexpr TVec3 cX{1, 0, 0}, cZ{0, 0, 1};

// A ring of a round section.
TRing Round(double t, double r) { return {t, r, r, 0, 0}; }

// Loft around an axis with a uniform texture region on its side and caps.
TLoftSpec Tube(TFrame frame, std::vector<TRing> rings, int sides, TUVRect side, TUVRect cap) {
  TLoftSpec form;
  form.Frame = frame;
  form.Rings = std::move(rings);
  form.Sides = sides;
  form.Side = side;
  form.Cap = cap;
  return form;
}

// A sphere of radius r around centre: rings at the given latitudes (degrees) and two poles.
TLoftSpec Ball(TFrame frame, double r, const std::vector<double>& latitudes, int sides, TUVRect side) {
  TLoftSpec form;
  form.Frame = frame;
  for (double lat : latitudes) {
    const double a = lat * std::numbers::pi / 180;
    form.Rings.push_back(Round(r * std::sin(a), r * std::cos(a)));
  }
  form.Sides = sides;
  form.StartPole = form.EndPole = true;
  form.StartPoleT = -r;
  form.EndPoleT = r;
  form.Side = side;
  return form;
}

// A hinge: a cylinder along the joint's turning axis, centred on the joint, with end plates.
TLoftSpec Hinge(TVec3 centre, TVec3 axis, TVec3 xHint, double radius, double halfLength, int sides) {
  TLoftSpec form = Tube(MakeFrame(centre, axis, xHint), {Round(-halfLength, radius), Round(halfLength, radius)}, sides,
                        BodyRect(body::cJoint), BodyRect(body::cHub));
  form.StartCap = form.EndCap = TCap::Flat;
  return form;
}

void BuildHead(TMeshBuilder& mesh, const TBones& bones) {
  const TVec3 neckTop = bones.Origin(25), headTop = bones.Origin(26);
  const double height = headTop.z - neckTop.z;  // 100
  const TVec3 centre{neckTop.x, neckTop.y, neckTop.z + height / 2};

  // The head: a rounded box whose front carries the whole face picture.
  mesh.BeginPart("head", 25, cFaceMaterial, 50);
  TBoxSpec box;
  box.Frame = MakeFrame(centre, cZ, cX);
  box.Half[0] = 53;
  box.Half[1] = 42;
  box.Half[2] = height / 2;
  box.Radius = 16;
  box.Arc = 2;
  box.Middle[0] = 2;
  box.Middle[1] = 1;
  box.Middle[2] = 3;
  // The front face spans the flat front and half of each rounded edge; it shows the picture
  // below the swatch strip, with square pixels.
  const double reachX = box.Half[0] - box.Radius + box.Radius * std::sqrt(0.5);
  const double reachZ = box.Half[2] - box.Radius + box.Radius * std::sqrt(0.5);
  const TUVRect helmet = FaceRect(face::cHelmetSwatch);
  box.Map = [=](int axis, int sign, TVec3 local, TVec3, double& u, double& v) {
    if (axis == 1 && sign < 0) {
      u = (local.x + reachX) / (2 * reachX);
      v = (local.z + reachZ) / (2 * reachZ) * (cTextureSize - face::cFrontTop) / cTextureSize;
    } else {
      u = helmet.U(0.5);
      v = helmet.V(0.5);
    }
  };
  mesh.RoundedBox(box);

  // Ear pods on both sides: dark drums with an orange light.
  for (int side = -1; side <= 1; side += 2) {
    mesh.BeginPart(side > 0 ? "left ear" : "right ear", 25, cFaceMaterial, 40);
    const TFrame frame = MakeFrame({centre.x + side * 44, centre.y + 2, centre.z - 4}, cX * side, cZ);
    TLoftSpec ear = Tube(frame, {Round(0, 17), Round(12, 17), Round(15, 13)}, 12, FaceRect(face::cDarkSwatch),
                         FaceRect(face::cAccentSwatch));
    ear.EndCap = TCap::Centre;
    mesh.Loft(ear);
  }

  // Antenna on the crown, on the head's top bone.
  mesh.BeginPart("antenna", 26, cFaceMaterial, 40);
  TLoftSpec collar = Tube(MakeFrame(headTop, cZ, cX), {Round(-4, 9), Round(4, 9)}, 8, FaceRect(face::cDarkSwatch),
                          FaceRect(face::cDarkSwatch));
  collar.EndCap = TCap::Centre;
  mesh.Loft(collar);
  mesh.Loft(Tube(MakeFrame(headTop, cZ, cX), {Round(3, 2.5), Round(14, 2.5), Round(26, 2)}, 6,
                 FaceRect(face::cDarkSwatch), FaceRect(face::cDarkSwatch)));
  mesh.BeginPart("antenna ball", 26, cFaceMaterial, 60);
  mesh.Loft(Ball(MakeFrame(headTop + TVec3{0, 0, 32}, cZ, cX), 7, {-45, 0, 45}, 8, FaceRect(face::cGlowSwatch)));
}

void BuildBody(TMeshBuilder& mesh, const TBones& bones) {
  const TUVRect limb = BodyRect(body::cLimb), joint = BodyRect(body::cJoint), accent = BodyRect(body::cAccent);
  const TUVRect accentCap = BodyRect(body::cAccentCap);

  // Torso on the upper body bone: waist to shoulders, widest at the chest.
  {
    mesh.BeginPart("torso", 14, cBodyMaterial, 50);
    TLoftSpec torso =
        Tube(MakeFrame(bones.Origin(14), cZ, cX), {{6, 26, 19}, {30, 37, 25}, {56, 40, 25}, {67, 32, 21}, {71, 22, 15}},
             12, BodyRect(body::cTorso), BodyRect(body::cTorsoCap));
    torso.Squareness = 3;
    torso.Phase = 0.25;
    torso.StartCap = TCap::Flat;  // inside the waist ball
    torso.EndCap = TCap::Centre;
    mesh.Loft(torso);
  }
  // Neck: a collar on the neck root and a tube up into the head.
  {
    mesh.BeginPart("collar", 23, cBodyMaterial, 50);
    TLoftSpec collar = Tube(MakeFrame(bones.Origin(23), cZ, cX), {Round(4, 17), Round(13, 14)}, 8, joint, joint);
    collar.EndCap = TCap::Flat;
    mesh.Loft(collar);
    mesh.BeginPart("neck", 24, cBodyMaterial, 50);
    mesh.Loft(Tube(MakeFrame(bones.Origin(24), cZ, cX), {Round(-6, 10), Round(30, 10)}, 8, joint, joint));
  }
  // Waist: a ball on the joint that turns the upper body about all three axes.
  mesh.BeginPart("waist", 13, cBodyMaterial, 60);
  mesh.Loft(Ball(MakeFrame(bones.Origin(13), cZ, cX), 21, {-40, 0, 40}, 8, BodyRect(body::cBall)));
  // Pelvis on the lower body bone.
  {
    mesh.BeginPart("pelvis", 2, cBodyMaterial, 50);
    TLoftSpec pelvis = Tube(MakeFrame(bones.Origin(2), cZ, cX), {{-36, 22, 15}, {-30, 34, 21}, {-4, 37, 23}}, 8,
                            BodyRect(body::cPelvis), accentCap);
    pelvis.Squareness = 3;
    pelvis.Phase = 0.25;
    pelvis.StartCap = pelvis.EndCap = TCap::Flat;
    mesh.Loft(pelvis);
  }

  for (int side = 1; side >= -1; side -= 2) {
    const bool left = side > 0;
    const int hip = left ? 4 : 9, thighBone = left ? 5 : 10, knee = left ? 6 : 11, foot = left ? 7 : 12;
    const std::string name = left ? "left " : "right ";
    const TVec3 hipJoint = bones.Origin(thighBone), kneeJoint = bones.Origin(knee), sole = bones.Origin(foot);
    // Hip ball: the hip bar swings the leg forward and back, the ball lets it swing sideways.
    mesh.BeginPart(name + "hip", hip, cBodyMaterial, 60);
    mesh.Loft(Ball(MakeFrame(hipJoint, cZ, cX), 15, {-40, 0, 40}, 8, BodyRect(body::cBall)));
    // Thigh from the hip ball into the knee hinge.
    mesh.BeginPart(name + "thigh", thighBone, cBodyMaterial, 50);
    const double thighLength = Length(kneeJoint - hipJoint);
    mesh.Loft(
        Tube(MakeFrame(hipJoint, kneeJoint - hipJoint, cX), {Round(6, 13), Round(thighLength, 11)}, 8, limb, limb));
    // Knee hinge on the knee's turning axis.
    mesh.BeginPart(name + "knee", knee, cBodyMaterial, 40);
    mesh.Loft(Hinge(kneeJoint, bones.Axis(knee, 1), cZ, 13, 15, 8));
    // Shin down to the ankle.
    mesh.BeginPart(name + "shin", knee, cBodyMaterial, 50);
    mesh.Loft(
        Tube(MakeFrame(kneeJoint, sole - kneeJoint, cX), {Round(0, 11), Round(38, 14), Round(74, 11)}, 8, limb, limb));
    // Foot: a shoe pointing forwards (model -Y) on the foot's tip bone.
    mesh.BeginPart(name + "foot", foot, cBodyMaterial, 45);
    // Its section's Y axis points up, so the sole is the bottom of the unwrapped shoe texture.
    TLoftSpec shoe = Tube(MakeFrame(sole, {0, -1, 0}, cX), {{-18, 13, 9, 0, 9}, {36, 13, 6, 0, 6}}, 8,
                          BodyRect(body::cShoe), accent);
    shoe.Squareness = 3;
    shoe.StartCap = shoe.EndCap = TCap::Flat;
    mesh.Loft(shoe);
  }

  for (int side = 1; side >= -1; side -= 2) {
    const bool left = side > 0;
    const int shoulder = left ? 15 : 19, elbow = left ? 16 : 20, wrist = left ? 17 : 21, hand = left ? 18 : 22;
    const std::string name = left ? "left " : "right ";
    const TVec3 s0 = bones.Origin(shoulder), e0 = bones.Origin(elbow), w0 = bones.Origin(wrist),
                h0 = bones.Origin(hand);
    const TVec3 out = Normalized(e0 - s0);
    // Shoulder pad and upper arm: one piece turning about the arm's own axis.
    mesh.BeginPart(name + "shoulder", shoulder, cBodyMaterial, 40);
    TLoftSpec upper =
        Tube(MakeFrame(s0, out, cZ), {Round(30, 17), Round(48, 17), Round(50, 10), Round(Length(e0 - s0), 10)}, 8,
             accent, accentCap);
    mesh.Loft(upper);
    // Elbow hinge turns the forearm up and down.
    mesh.BeginPart(name + "elbow", elbow, cBodyMaterial, 40);
    mesh.Loft(Hinge(e0, bones.Axis(elbow, 2), cZ, 12, 12, 8));
    mesh.BeginPart(name + "forearm", elbow, cBodyMaterial, 50);
    mesh.Loft(Tube(MakeFrame(e0, w0 - e0, cZ), {Round(0, 9), Round(30, 11), Round(Length(w0 - e0), 9)}, 8, limb, limb));
    // Wrist hinge turns the hand forwards and back.
    mesh.BeginPart(name + "wrist", wrist, cBodyMaterial, 40);
    mesh.Loft(Hinge(w0, bones.Axis(wrist, 1), cX, 11, 11, 8));
    mesh.BeginPart(name + "lower arm", wrist, cBodyMaterial, 50);
    mesh.Loft(Tube(MakeFrame(w0, h0 - w0, cZ), {Round(0, 9), Round(Length(h0 - w0) - 4, 9)}, 8, limb, limb));
    // Hand on the tip bone: a palm block with two gripper fingers, above and below.
    mesh.BeginPart(name + "hand", hand, cBodyMaterial, 45);
    TLoftSpec palm = Tube(MakeFrame(h0, out, cZ), {{-6, 12, 11}, {10, 12, 11}}, 8, accent, accent);
    palm.Squareness = 3;
    palm.StartCap = palm.EndCap = TCap::Flat;
    mesh.Loft(palm);
    for (int finger = -1; finger <= 1; finger += 2) {
      TLoftSpec claw = Tube(MakeFrame(h0 + TVec3{0, 0, finger * 7.0}, out, cZ),
                            {{8, 4, 6}, {24, 3, 4, -finger * 2.0, 0}}, 4, joint, joint);
      claw.Phase = 0.125;
      claw.EndCap = TCap::Flat;  // the other end lies inside the palm
      mesh.Loft(claw);
    }
  }
}

}  // namespace

TMeshBuilder BuildFigureMesh(const std::vector<TMatrix44f>& bind) {
  TMeshBuilder mesh({"tolvay102.bmp", "tolvay101.bmp"});
  const TBones bones{bind};
  BuildHead(mesh, bones);
  BuildBody(mesh, bones);
  int counts[2] = {0, 0};
  for (const TTriangle& t : mesh.Finish()) ++counts[t.Material];
  if (counts[cFaceMaterial] != cHeadTriangles || counts[cBodyMaterial] != cBodyTriangles)
    throw std::logic_error("the figure has " + std::to_string(counts[cFaceMaterial]) + " head and " +
                           std::to_string(counts[cBodyMaterial]) + " body triangles instead of 644 and 952");
  return mesh;
}

}  // namespace artgen
