// The xacro expander: each element of the language on a small text with the URDF it makes or
// the exact error, then a description written the way public ones are (a robot over several
// files of two packages, nested macros, blocks, arguments) read as a robot, its joints checked
// against values worked out by hand, and errors located in the file they are in.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <numbers>
#include <sstream>
#include <string>
#include <unistd.h>

#include "Scene/Actor.h"
#include "FileFormats/XACRO/GLFileXACRO.h"
#include "Mesh/MeshObject.h"
#include "FileFormats/Import/ModelImport.h"
#include "Platform/Errors.h"
#include "Skeleton/Skeleton.h"
#include "Skeleton/SkeletonBone.h"
#include "FileFormats/XACRO/Xacro.h"
#include "support/TestFiles.h"

namespace fs = std::filesystem;

namespace {

// Relative, so the tests have to run from the folder that holds "fixtures". Error messages begin
// with the path as it was given, which lets a test below build its expected text from this
// constant.
const std::string cRover = "fixtures/xacro/rover_description/urdf/rover.urdf.xacro";

// The expansion of files held in memory ("robot.xacro" the top one) without the XML declaration,
// or "error: " and the located message.
std::string Expanded(const std::map<std::string, std::string>& files,
                     const std::map<std::string, std::string>& args = {}) {
  TXacroOptions options;
  options.Args = args;
  // Holds the map by reference, which is sound because the options do not outlive this call. Paths
  // are matched letter by letter, so the expander has to ask for exactly the key: "size.xacro"
  // included from "parts/leg.xacro" is found only as "parts/size.xacro".
  options.ReadFile = [&files](const std::string& path) -> std::optional<std::string> {
    const auto found = files.find(path);
    // An empty result stands for a file that does not exist; the rows on missing includes and YAML
    // files rely on it for their "not found" messages.
    if (found == files.end()) return std::nullopt;
    return found->second;
  };
  try {
    // The map has to hold "robot.xacro". If it does not, at() throws inside the try, and the row
    // shows an error text instead of ending the test.
    const TXacroResult result = ExpandXacro(files.at("robot.xacro"), "robot.xacro", options);
    // Drops the first line, which holds the XML declaration. With no line break in the text, find
    // gives npos, adding 1 wraps it to 0, and the whole text is kept.
    return result.Text.substr(result.Text.find('\n') + 1);
  } catch (const std::exception& error) {
    // Catches any standard exception, so a failure of an unexpected type still appears as text
    // beside the row's expected one.
    return "error: " + LocatedMessage(error);
  }
}

// Gives an empty string for zero times. It builds nesting too deep to write out, such as 300
// opening tags followed by 300 closing ones.
std::string Repeated(const std::string& text, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += text;
  return out;
}

std::string Robot(const std::string& body) {
  return "<robot name=\"r\" xmlns:xacro=\"http://www.ros.org/wiki/xacro\">\n" + body + "\n</robot>\n";
}

// Each row is a complete expansion compared letter by letter, so it also fixes the layout: two
// spaces for each level, an element without children closed in its own tag, and neither xacro
// elements nor the xacro namespace left in the result.
TEST(Xacro, EachElementOfTheLanguage) {
  // A property's expression is worked out where it is used: b is written as ${a + 1} before a
  // exists and still gives 2. In the macro row, prefix:=^ takes the caller's "p_", while mode:=^|x
  // falls back to "x" because the caller has no mode. The default len 0.5 doubles to the real 1.0,
  // but the given "2" is a whole number and doubles to 4. A doubled dollar sign escapes the
  // expression, so $${w} comes out as ${w}.
  const struct {
    const char* name;
    // Keyed by path. "robot.xacro" has to be present, since the expansion starts there; the other
    // entries are reached through includes or load_yaml.
    std::map<std::string, std::string> files;
    // Values given from outside, which win over the defaults in the text: size 5 replaces the
    // default 2, so the camera gets 5 * 2 = 10 and 1 + 5 = 6. They are put in before an expression
    // is worked out: with cam "false", ${not $(arg cam)} becomes true, and xacro:unless drops its
    // content.
    std::map<std::string, std::string> args;
    std::string expected;
  } rows[] = {
      {"plain URDF passes through",
       {{"robot.xacro", Robot("<link name=\"a\"><visual><geometry><box size=\"1 2 3\"/></geometry></visual></link>")}},
       {},
       "<robot name=\"r\">\n  <link name=\"a\">\n    <visual>\n      <geometry>\n        <box size=\"1 2 3\"/>\n      "
       "</geometry>\n    </visual>\n  </link>\n</robot>\n"},
      {"properties and expressions",
       {{"robot.xacro",
         Robot("<xacro:property name=\"w\" value=\"0.2\"/><xacro:property name=\"h\" value=\"${w * 3}\"/>"
               "<link name=\"a\" x=\"${w} ${h} ${-w/4}\" y=\"w${1+1}\" z=\"$${w}\"/>")}},
       {},
       "<robot name=\"r\">\n  <link name=\"a\" x=\"0.2 0.6000000000000001 -0.05\" y=\"w2\" z=\"${w}\"/>\n</robot>\n"},
      {"a property used before its definition is read where it is used",
       {{"robot.xacro", Robot("<xacro:property name=\"b\" value=\"${a + 1}\"/><xacro:property name=\"a\" "
                              "value=\"1\"/><link name=\"${b}\"/>")}},
       {},
       "<robot name=\"r\">\n  <link name=\"2\"/>\n</robot>\n"},
      {"a default gives way to a value",
       {{"robot.xacro", Robot("<xacro:property name=\"a\" value=\"1\"/><xacro:property name=\"a\" default=\"2\"/>"
                              "<xacro:property name=\"b\" default=\"3\"/><link name=\"${a}${b}\"/>")}},
       {},
       "<robot name=\"r\">\n  <link name=\"13\"/>\n</robot>\n"},
      {"a property block",
       {{"robot.xacro", Robot("<xacro:property name=\"o\"><origin xyz=\"1 2 3\"/></xacro:property>"
                              "<joint name=\"j\"><xacro:insert_block name=\"o\"/></joint>")}},
       {},
       "<robot name=\"r\">\n  <joint name=\"j\">\n    <origin xyz=\"1 2 3\"/>\n  </joint>\n</robot>\n"},
      {"a macro with parameters, defaults and a caller's value",
       {{"robot.xacro", Robot("<xacro:property name=\"prefix\" value=\"p_\"/>"
                              "<xacro:macro name=\"leg\" params=\"n len:=0.5 prefix:=^ mode:=^|x\">"
                              "<link name=\"${prefix}${n}\" l=\"${len * 2}\" m=\"${mode}\"/></xacro:macro>"
                              "<xacro:leg n=\"a\"/><xacro:leg n=\"b\" len=\"2\"/>")}},
       {},
       "<robot name=\"r\">\n  <link name=\"p_a\" l=\"1.0\" m=\"x\"/>\n  <link name=\"p_b\" l=\"4\" "
       "m=\"x\"/>\n</robot>\n"},
      {"quoted defaults",
       {{"robot.xacro", Robot("<xacro:macro name=\"m\" params=\"a:='' b:='0 0 1' c:=&quot;x y&quot;\"><link "
                              "a=\"[${a}]\" b=\"${b}\" c=\"${c}\"/></xacro:macro><xacro:m/>")}},
       {},
       "<robot name=\"r\">\n  <link a=\"[]\" b=\"0 0 1\" c=\"x y\"/>\n</robot>\n"},
      {"block and content parameters",
       {{"robot.xacro",
         Robot("<xacro:macro name=\"m\" params=\"*first **rest\"><joint name=\"j\"><xacro:insert_block name=\"first\"/>"
               "<xacro:insert_block name=\"rest\"/></joint></xacro:macro>"
               "<xacro:property name=\"z\" value=\"5\"/>"
               "<xacro:m><origin z=\"${z}\"/><extra><axis xyz=\"0 0 1\"/><limit upper=\"1\"/></extra></xacro:m>")}},
       {},
       "<robot name=\"r\">\n  <joint name=\"j\">\n    <origin z=\"5\"/>\n    <axis xyz=\"0 0 1\"/>\n    <limit "
       "upper=\"1\"/>\n  </joint>\n</robot>\n"},
      {"nested macros keep their own parameters",
       {{"robot.xacro", Robot("<xacro:macro name=\"inner\" params=\"v\"><i v=\"${v}\"/></xacro:macro>"
                              "<xacro:macro name=\"outer\" params=\"v\"><o v=\"${v}\"><xacro:inner v=\"${v * "
                              "10}\"/></o><xacro:inner v=\"${v + 1}\"/></xacro:macro>"
                              "<xacro:outer v=\"2\"/>")}},
       {},
       "<robot name=\"r\">\n  <o v=\"2\">\n    <i v=\"20\"/>\n  </o>\n  <i v=\"3\"/>\n</robot>\n"},
      {"a property inside a macro stays there unless it says otherwise",
       {{"robot.xacro", Robot("<xacro:property name=\"x\" value=\"out\"/><xacro:macro name=\"m\" "
                              "params=\"\"><xacro:property name=\"x\" value=\"in\"/>"
                              "<xacro:property name=\"y\" value=\"up\" scope=\"parent\"/><a "
                              "x=\"${x}\"/></xacro:macro><xacro:m/><b x=\"${x}\" y=\"${y}\"/>")}},
       {},
       "<robot name=\"r\">\n  <a x=\"in\"/>\n  <b x=\"out\" y=\"up\"/>\n</robot>\n"},
      {"if and unless",
       {{"robot.xacro", Robot("<xacro:property name=\"n\" value=\"3\"/><xacro:if value=\"${n > "
                              "2}\"><a/></xacro:if><xacro:if value=\"false\"><b/></xacro:if>"
                              "<xacro:unless value=\"0\"><c/></xacro:unless><xacro:if value=\"1\"><d/></xacro:if>")}},
       {},
       "<robot name=\"r\">\n  <a/>\n  <c/>\n  <d/>\n</robot>\n"},
      {"arguments with defaults and given values",
       {{"robot.xacro", "<robot name=\"$(arg name)\" xmlns:xacro=\"http://www.ros.org/wiki/xacro\"><xacro:arg "
                        "name=\"name\" default=\"bot\"/>"
                        "<xacro:arg name=\"cam\" default=\"true\"/><xacro:arg name=\"size\" default=\"2\"/>"
                        "<xacro:if value=\"$(arg cam)\"><camera s=\"${$(arg size) * 2}\" e=\"$(eval 1 + $(arg "
                        "size))\"/></xacro:if></robot>"}},
       {{"size", "5"}},
       "<robot name=\"bot\">\n  <camera s=\"10\" e=\"6\"/>\n</robot>\n"},
      {"an argument turned off",
       {{"robot.xacro",
         Robot("<xacro:arg name=\"cam\" default=\"true\"/><xacro:if value=\"$(arg cam)\"><camera/></xacro:if>"
               "<xacro:unless value=\"${not $(arg cam)}\"><lens/></xacro:unless>")}},
       {{"cam", "false"}},
       "<robot name=\"r\"/>\n"},
      {"includes from the including file's folder, macros shared",
       {{"robot.xacro", Robot("<xacro:include filename=\"parts/leg.xacro\"/><xacro:leg n=\"1\"/>")},
        {"parts/leg.xacro", Robot("<xacro:include filename=\"size.xacro\"/><xacro:macro name=\"leg\" params=\"n\"><leg "
                                  "n=\"${n}\" s=\"${size}\"/></xacro:macro>")},
        {"parts/size.xacro", Robot("<xacro:property name=\"size\" value=\"0.25\"/>")}},
       {},
       "<robot name=\"r\">\n  <leg n=\"1\" s=\"0.25\"/>\n</robot>\n"},
      {"an include with a namespace",
       {{"robot.xacro", Robot("<xacro:include filename=\"leg.xacro\" ns=\"legs\"/><xacro:legs.leg/>")},
        {"leg.xacro", Robot("<xacro:macro name=\"leg\" params=\"\"><leg/></xacro:macro>")}},
       {},
       "<robot name=\"r\">\n  <leg/>\n</robot>\n"},
      {"element and attribute made by name, call by name",
       {{"robot.xacro",
         Robot("<xacro:property name=\"t\" value=\"link\"/><xacro:macro name=\"m\" params=\"\"><x/></xacro:macro>"
               "<xacro:element xacro:name=\"${t}\" name=\"a\"><xacro:attribute name=\"extra\" "
               "value=\"${1/4}\"/></xacro:element>"
               "<xacro:call macro=\"m\"/>")}},
       {},
       "<robot name=\"r\">\n  <link name=\"a\" extra=\"0.25\"/>\n  <x/>\n</robot>\n"},
      {"special characters are written escaped",
       {{"robot.xacro",
         Robot("<xacro:property name=\"q\" value=\"a&amp;b &lt;c&gt; &quot;d&quot;\"/><link name=\"${q}\"/>")}},
       {},
       "<robot name=\"r\">\n  <link name=\"a&amp;b &lt;c&gt; &quot;d&quot;\"/>\n</robot>\n"},
      {"YAML loaded into a dictionary, read by key and as attributes",
       {{"robot.xacro",
         Robot("<xacro:property name=\"c\" value=\"${load_yaml('config/arm.yaml')}\"/>"
               "<joint lower=\"${c['shoulder']['min']}\" upper=\"${c.shoulder.max}\" n=\"${len(c.list)}\" "
               "t=\"${c.name}\" q=\"${c.quoted}\" f=\"${c.flag and c.none == None}\"/>")},
        {"config/arm.yaml", "# limits\nshoulder: {min: !degrees -90, max: !radians 1.5}\nlist:\n  - 1\n  - 2.5\n  - x\n"
                            "name: arm\nquoted: '12'\nflag: true\nnone: ~\n"}},
       {},
       "<robot name=\"r\">\n  <joint lower=\"-1.5707963267948966\" upper=\"1.5\" n=\"3\" t=\"arm\" q=\"12\" "
       "f=\"True\"/>\n</robot>\n"},
      {"YAML values keep their kinds",
       {{"robot.xacro", Robot("<a v=\"${load_yaml('v.yaml')}\"/>")},
        {"v.yaml", "{i: 3, r: 0.5, s: '3', b: False, n: null, l: [a, 1]}"}},
       {},
       "<robot name=\"r\">\n  <a v=\"{'i': 3, 'r': 0.5, 's': '3', 'b': False, 'n': None, 'l': ['a', "
       "1]}\"/>\n</robot>\n"},
      {"a dictionary's get, keys and values",
       {{"robot.xacro", Robot("<xacro:property name=\"d\" value=\"${load_yaml('d.yaml')}\"/>"
                              "<a g=\"${d.get('x', 7)}\" h=\"${d.get('a')}\" k=\"${d.keys()}\" "
                              "v=\"${len(d.values())}\" i=\"${'a' in d}\"/>")},
        {"d.yaml", "a: 1\nb: two\n"}},
       {},
       "<robot name=\"r\">\n  <a g=\"7\" h=\"1\" k=\"['a', 'b']\" v=\"2\" i=\"True\"/>\n</robot>\n"},
      {"comments stay",
       {{"robot.xacro", Robot("<!-- the base --><link name=\"a\"/>")}},
       {},
       "<robot name=\"r\">\n  <!-- the base -->\n  <link name=\"a\"/>\n</robot>\n"},
  };
  for (const auto& row : rows) {
    // Names the row in a failure, as the texts alone are long and much alike.
    SCOPED_TRACE(row.name);
    EXPECT_EQ(Expanded(row.files, row.args), row.expected);
  }
}

// Every error names the file and line of the element at fault and what is wrong, with the macro
// or property it concerns and, inside a macro, where the macro was called.
TEST(Xacro, ErrorsNameTheFileTheLineAndTheMacroOrProperty) {
  const std::string macro =
      "<xacro:macro name=\"leg\" params=\"n len:=1 *o\">\n<link name=\"${n}\" l=\"${len * width}\"/>\n</xacro:macro>\n";
  const struct {
    const char* name;
    std::map<std::string, std::string> files;
    // The start of the expected message, without "error: ". It may stop early where the rest
    // depends on the machine, as in the row on the unknown package, whose list of searched folders
    // is left out.
    std::string message;
  } rows[] = {
      {"undefined property",
       {{"robot.xacro", Robot("<link\n name=\"${size}\"/>")}},
       "robot.xacro:2: property \"size\" is not defined"},
      {"undefined property inside a macro, defined in another file",
       {{"robot.xacro", Robot("<xacro:include filename=\"leg.xacro\"/>\n<xacro:leg n=\"a\"><origin/></xacro:leg>")},
        {"leg.xacro", Robot(macro)}},
       "leg.xacro:3: property \"width\" is not defined (in macro \"leg\" called at robot.xacro:3)"},
      {"a property whose value is wrong",
       {{"robot.xacro", Robot("<xacro:property name=\"a\"\n value=\"${1/0}\"/>\n<link name=\"${a}\"/>")}},
       "robot.xacro:2: property \"a\": division by zero"},
      {"a property that refers to itself",
       {{"robot.xacro", Robot("<xacro:property name=\"a\" value=\"${b}\"/>\n<xacro:property name=\"b\" "
                              "value=\"${a}\"/>\n<link name=\"${a}\"/>")}},
       "robot.xacro:2: property \"a\" refers to itself"},
      {"undefined macro", {{"robot.xacro", Robot("\n<xacro:arm/>")}}, "robot.xacro:3: macro \"arm\" is not defined"},
      {"missing parameter",
       {{"robot.xacro", Robot(macro + "<xacro:leg><origin/></xacro:leg>")}},
       "robot.xacro:5: macro \"leg\" needs the parameter \"n\""},
      {"unknown parameter",
       {{"robot.xacro", Robot(macro + "<xacro:leg n=\"a\" size=\"2\"><origin/></xacro:leg>")}},
       "robot.xacro:5: macro \"leg\" has no parameter \"size\""},
      {"missing block",
       {{"robot.xacro", Robot(macro + "<xacro:leg n=\"a\"/>")}},
       "robot.xacro:5: macro \"leg\" needs a block for \"*o\""},
      {"a block too many",
       {{"robot.xacro", Robot(macro + "<xacro:leg n=\"a\"><origin/>\n<axis/></xacro:leg>")}},
       "robot.xacro:6: macro \"leg\" has no block parameter for <axis>"},
      {"bad parameter list",
       {{"robot.xacro", Robot("<xacro:macro name=\"m\" params=\"a a\"/>")}},
       "robot.xacro:2: macro \"m\": parameter \"a\" is named twice"},
      {"missing include",
       {{"robot.xacro", Robot("<xacro:include filename=\"gone.xacro\"/>")}},
       "robot.xacro:2: included file \"gone.xacro\" not found (looked for gone.xacro)"},
      {"an include of itself",
       {{"robot.xacro", Robot("<xacro:include filename=\"robot.xacro\"/>")}},
       "robot.xacro:2: \"robot.xacro\" includes itself"},
      {"broken XML in an include",
       {{"robot.xacro", Robot("<xacro:include filename=\"b.xacro\"/>")}, {"b.xacro", "<robot>\n<link>\n<foo></robot>"}},
       "b.xacro:3: broken XML: Error reading end tag."},
      {"argument not given",
       {{"robot.xacro", Robot("<link name=\"$(arg who)\"/>")}},
       "robot.xacro:2: argument \"who\" is not given and has no default (give it with --xacro-arg who:=VALUE)"},
      {"condition neither true nor false",
       {{"robot.xacro", Robot("<xacro:if value=\"maybe\"/>")}},
       "robot.xacro:2: xacro:if value \"maybe\" is neither true nor false"},
      {"unknown package",
       {{"robot.xacro", Robot("<xacro:include filename=\"$(find no_such_package_here)/a.xacro\"/>")}},
       "robot.xacro:2: package \"no_such_package_here\" not found (looked for "},
      {"unknown substitution",
       {{"robot.xacro", Robot("<a b=\"$(frob x)\"/>")}},
       "robot.xacro:2: unknown substitution \"$(frob)\""},
      {"unclosed expression",
       {{"robot.xacro", Robot("<a b=\"${1 + 2\"/>")}},
       "robot.xacro:2: \"${\" without its closing \"}\""},
      {"block used as a value",
       {{"robot.xacro", Robot("<xacro:property name=\"o\"><origin/></xacro:property><a b=\"${o}\"/>")}},
       "robot.xacro:2: property \"o\" is a block, not a value"},
      {"value used as a block",
       {{"robot.xacro", Robot("<xacro:property name=\"o\" value=\"1\"/><xacro:insert_block name=\"o\"/>")}},
       "robot.xacro:2: property \"o\" is a value, not a block"},
      {"endless recursion",
       {{"robot.xacro", Robot("<xacro:macro name=\"m\" params=\"\"><xacro:m/></xacro:macro><xacro:m/>")}},
       "robot.xacro:2: elements and macro calls nest deeper than 1000 levels (in macro \"m\" called at robot.xacro:2)"},
      {"YAML file not found",
       {{"robot.xacro", Robot("<a b=\"${load_yaml('gone.yaml')}\"/>")}},
       "robot.xacro:2: YAML file \"gone.yaml\" not found (looked for gone.yaml)"},
      {"broken YAML",
       {{"robot.xacro", Robot("<a b=\"${load_yaml('b.yaml')}\"/>")}, {"b.yaml", "a: 1\nb: [2\n"}},
       "robot.xacro:2: b.yaml: YAML line 3: did not find expected ',' or ']'"},
      {"a key the YAML lacks",
       {{"robot.xacro", Robot("<a b=\"${load_yaml('k.yaml')['z']}\"/>")}, {"k.yaml", "a: 1\n"}},
       "robot.xacro:2: key \"z\" is not in the dictionary"},
      {"a property without a name",
       {{"robot.xacro", Robot("<xacro:property value=\"1\"/>")}},
       "robot.xacro:2: xacro:property needs the attribute \"name\""},
      {"elements nested too deeply for the XML reader",
       {{"robot.xacro", Robot("\n" + Repeated("<a>", 300) + Repeated("</a>", 300))}},
       "robot.xacro:3: elements nested deeper than 256 levels"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    // No arguments are passed, which the row on the argument "who" depends on.
    const std::string got = Expanded(row.files);
    // The 7 is the length of "error: ", so exactly the expected part is cut out and longer
    // messages still pass. If the expansion succeeds by mistake, the text begins with the robot's
    // tag and the comparison fails.
    EXPECT_EQ(got.substr(0, row.message.size() + 7), "error: " + row.message);
  }
}

// A macro that doubles itself at each level makes 2^30 elements: the expansion stops at its
// limit instead of taking the machine's memory.
TEST(Xacro, ExpansionsAreBounded) {
  std::string body = "<xacro:macro name=\"m0\" params=\"\"><l/></xacro:macro>\n";
  // Each macro calls the one below it twice, so level k makes 2^k elements: m1 makes 2, m2 makes 4
  // and m30 makes 1073741824. The calls nest only about 30 deep, far from the limit of 1000
  // levels, so it is the count of elements that has to stop the expansion.
  for (int level = 1; level <= 30; ++level)
    body += "<xacro:macro name=\"m" + std::to_string(level) + "\" params=\"\"><xacro:m" + std::to_string(level - 1) +
            "/><xacro:m" + std::to_string(level - 1) + "/></xacro:macro>\n";
  body += "<xacro:m30/>";
  const std::string got = Expanded({{"robot.xacro", Robot(body)}});
  // Cuts off the part on the calling macro, which would tie the test to the order of expansion.
  // Without such a part, find gives npos and the whole message is compared. The limit of 1048576
  // is 2^20, about a thousandth of what m30 asks for.
  EXPECT_EQ(got.substr(0, got.find(" (in macro")),
            "error: robot.xacro:2: the expansion makes more than 1048576 elements");
}

// Collects the warnings of the readers of the meshes it watches.
struct TSettings {
  // Has to be called before the model is loaded, since warnings that arise while reading go to the
  // callback set at that time.
  void Watch(TGLBaseMesh& mesh) {
    // The callback keeps a pointer to this object, so the object has to outlive the mesh's
    // reading. The tests declare it before their actors, which are therefore destroyed first.
    mesh.Import.OnWarning = [this](const std::string& message) { warnings.push_back(message); };
  }
  // Gathers the messages of all watched meshes in the order they arrive and is not emptied between
  // loads.
  std::vector<std::string> warnings;
};

// Finds the first joint of that name and returns a reference into the skeleton's own list, valid
// only while that list is unchanged. A missing name throws, so the test fails with the joint's
// name instead of going on with a wrong joint.
const TSkeletonJoint& Joint(const TSkeleton& skeleton, const std::string& name) {
  for (const TSkeletonJoint& joint : skeleton.Joints)
    if (joint.Name == name) return joint;
  throw std::runtime_error("no joint " + name);
}

// The rover across its files and two packages, read as a robot: the values below are worked out
// from the description by hand, in the same double arithmetic (0.6 / 4 is the double nearest
// 0.15; −30 degrees are −30 × (π / 180)), so they compare exactly. The arm's limits come from a
// YAML file of the package.
TEST(Xacro, ARobotOverSeveralFilesAndTwoPackages) {
  TSettings settings;
  TGLActor actor;
  settings.Watch(actor);
  actor.LoadModelFile(cRover);
  // Compared with an empty list instead of testing for emptiness, so that a failure prints the
  // warnings themselves.
  EXPECT_EQ(settings.warnings, std::vector<std::string>{});
  TSkeleton& skeleton = actor.MeshSkeleton();
  std::vector<std::string> names;
  for (const TSkeletonJoint& joint : skeleton.Joints) names.push_back(joint.Name);
  // Checks number, names and order at once. The wheels come front pair first, left before right,
  // then the arm and last the camera's mount.
  EXPECT_EQ(names,
            (std::vector<std::string>{"left_front_wheel_joint", "right_front_wheel_joint", "left_rear_wheel_joint",
                                      "right_rear_wheel_joint", "arm_joint", "wrist_camera_mount"}));
  // The order of operations matters: 0.6 * 2 / 3 gives 0.39999999999999997 and not 0.4, so writing
  // the width as 0.4 could break the exact comparisons below.
  const double bodyLength = 0.6, bodyWidth = bodyLength * 2 / 3, wheelRadius = 0.1, wheelWidth = 0.05;
  const TSkeletonJoint& rearRight = Joint(skeleton, "right_rear_wheel_joint");
  EXPECT_EQ(rearRight.Type, sjtContinuous);
  // The factors of -1 stand for the rear and the right side. That puts the wheel at about x = -0.3
  // + 0.1 = -0.2 and y = -(0.4 + 0.05) / 2 = -0.225.
  EXPECT_EQ(rearRight.OriginXYZ,
            (TVector3d{-1 * bodyLength / 2 - -1 * wheelRadius, -1 * (bodyWidth + wheelWidth) / 2, 0}));
  const TSkeletonJoint& arm = Joint(skeleton, "arm_joint");
  // A quarter of the body's length forward, 0.15, and half of the height 0.15 up, 0.075.
  EXPECT_EQ(arm.OriginXYZ, (TVector3d{bodyLength / 4, 0, 0.15 / 2}));
  // Index 1 is the pitch. This comparison allows a few units in the last place, because the
  // conversion there and back can change the last digits; the limits below are compared exactly.
  EXPECT_DOUBLE_EQ(arm.OriginRPY[1], -30 * (std::numbers::pi / 180));  // through urdfdom's quaternion and back
  EXPECT_EQ(arm.Lower, -90 * (std::numbers::pi / 180));                // "!degrees -90" in the package's YAML
  EXPECT_EQ(arm.Upper, 135 * (std::numbers::pi / 180));
  const TSkeletonJoint& mount = Joint(skeleton, "wrist_camera_mount");
  // The parent is a link of the rover, while the camera's mesh is in the other package, so this
  // joint shows that the two were joined into one tree.
  EXPECT_EQ(mount.ParentLink, "arm_link");
  EXPECT_EQ(mount.OriginXYZ, (TVector3d{0, 0, 0.25 + 0.05}));
  // The camera's mesh from the other package: the STL triangle scaled by 0.04.
  int cameraVertices = 0;
  // The skin's vertices refer to bones by this Id and not by name, so it is looked up first.
  const int camera = skeleton.RootBoneList().FindBoneByName("wrist_camera")->Id;
  // Casting to a reference throws if the first mesh is of another type, which ends the test here
  // instead of reading the object wrongly.
  const auto& skin = dynamic_cast<TSkeletonMeshObject&>(*actor.MeshObjectList().Items(0));
  // Each comparison adds 0 or 1, which counts the vertices whose first binding is the camera's
  // bone. Vertices bound to other bones add nothing, so the one triangle has to give exactly 3.
  for (int v = 0; v < skin.VertexList().Count(); ++v) cameraVertices += skin.BoneBindings(v)[0].BoneId == camera;
  EXPECT_EQ(cameraVertices, 3);
}

TEST(Xacro, ArgumentsChangeTheRobot) {
  TSettings settings;
  TGLActor actor;
  settings.Watch(actor);
  // Has to be set before loading, because the expansion happens during the load. The values are
  // text, even the truth value and the number; the description turns them into values where it
  // uses them.
  actor.Import.XacroArgs = {{"prefix", "r1_"}, {"with_camera", "false"}, {"wheel_count", "2"}};
  actor.LoadModelFile(cRover);
  std::vector<std::string> names;
  for (const TSkeletonJoint& joint : actor.MeshSkeleton().Joints) names.push_back(joint.Name);
  // Of the six joints of the default robot three remain: two wheels leave only the front pair, and
  // without the camera its mount is gone. The prefix has to appear in each name.
  EXPECT_EQ(names,
            (std::vector<std::string>{"r1_left_front_wheel_joint", "r1_right_front_wheel_joint", "r1_arm_joint"}));
  // The prefix has to reach the links as well, or joints and links would no longer name the same
  // robot.
  EXPECT_EQ(actor.MeshSkeleton().RootBoneList().Items(0)->Name, "r1_base_link");
}

// The package path setting decides where $(find) looks: a folder given in place of the default
// that lacks a package makes $(find) fail, naming where it looked.
TEST(Xacro, FindLooksWhereThePackagePathSays) {
  TSettings settings;
  TGLActor actor;
  settings.Watch(actor);
  // Replaces the default search instead of adding to it; the package would otherwise be found and
  // the load below would succeed.
  actor.Import.PackagePaths = {"fixtures/robots"};
  try {
    actor.LoadModelFile(cRover);
    // Reached only if the load did not throw, which would mean that the setting was ignored.
    ADD_FAILURE() << "read";
  } catch (const EInvalidVectorFile& error) {
    // The location is the line in the rover's own file that uses $(find), and the searched path is
    // the given folder with the package's name added.
    EXPECT_EQ(LocatedMessage(error),
              cRover + ":10: package \"rover_description\" not found (looked for fixtures/robots/rover_description; "
                       "give its folder's parent with --package-path)");
  }
  // A new actor, so that nothing left from the failed load can affect this one.
  TGLActor found;
  settings.Watch(found);
  // The first folder still lacks the package, so the search has to go on to the second. An entry
  // is the parent of the package's folder, not the package itself.
  found.Import.PackagePaths = {"fixtures/robots", "fixtures/xacro"};
  found.LoadModelFile(cRover);
  // Six joints, as many as the default search gives in the test above.
  EXPECT_EQ(found.MeshSkeleton().Joints.size(), 6u);
}

// What the robot reader finds wrong in the expanded text, and its warnings, name the line of the
// file the element came from; a .urdf file with xacro macros is expanded too.
TEST(Xacro, RobotMessagesNameTheLinesOfTheSourceFiles) {
  TSettings settings;
  // Has to stay alive to the end of the test: the path below is a reference to the one it holds,
  // and the files are written in its folder.
  const TTestFolder scratch("xacro");
  const fs::path& folder = scratch.Path();
  std::ofstream(folder / "parts.xacro")
      << "<robot xmlns:xacro=\"http://www.ros.org/wiki/xacro\">\n"
         "<xacro:macro name=\"part\" params=\"name parent\">\n"
         "  <link name=\"${name}\">\n"
         "    <visual><geometry><mesh filename=\"${name}.stl\"/></geometry></visual>\n"
         "  </link>\n"
         "  <joint name=\"${name}_joint\" type=\"fixed\">\n"
         "    <parent link=\"${parent}\"/><child link=\"${name}\"/>\n"
         "  </joint>\n"
         "</xacro:macro>\n"
         "</robot>\n";
  // The plain .urdf ending is the point of this file: its include and macro call have to be
  // expanded all the same to give the joint.
  std::ofstream(folder / "good.urdf") << "<robot name=\"g\" xmlns:xacro=\"http://www.ros.org/wiki/xacro\">\n"
                                         "  <xacro:include filename=\"parts.xacro\"/>\n"
                                         "  <link name=\"base\"/>\n"
                                         "  <xacro:part name=\"a\" parent=\"base\"/>\n"
                                         "</robot>\n";
  // Differs from the good file in its parent link "nowhere", which no link defines. The expansion
  // itself succeeds, and only building the robot's tree fails.
  std::ofstream(folder / "bad.xacro") << "<robot name=\"b\" xmlns:xacro=\"http://www.ros.org/wiki/xacro\">\n"
                                         "  <xacro:include filename=\"parts.xacro\"/>\n"
                                         "  <link name=\"base\"/>\n"
                                         "  <xacro:part name=\"a\" parent=\"nowhere\"/>\n"
                                         "</robot>\n";
  // Both expected messages start with this path, since the faulty elements come from the macro's
  // file and not from the file that calls it.
  const std::string parts = (folder / "parts.xacro").string();
  TGLActor good;
  settings.Watch(good);
  good.LoadModelFile((folder / "good.urdf").string());
  // A missing mesh is only a warning: the robot is still read, with its one joint.
  EXPECT_EQ(good.MeshSkeleton().Joints.size(), 1u);
  // Stops the test if the count is wrong, because the check below reads the first warning and must
  // not do so on an empty list.
  ASSERT_EQ(settings.warnings.size(), 1u);
  const std::string expected = parts + ":4: mesh \"a.stl\" of link \"a\" not found";
  // Only the start is compared, so text after "not found" may change freely.
  EXPECT_EQ(settings.warnings[0].substr(0, expected.size()), expected);
  TGLActor bad;
  settings.Watch(bad);
  try {
    bad.LoadModelFile((folder / "bad.xacro").string());
    // Keeps the test from passing silently if the robot with the unknown parent is accepted.
    ADD_FAILURE() << "read";
  } catch (const EInvalidVectorFile& error) {
    EXPECT_EQ(LocatedMessage(error),
              parts +
                  ":6: Failed to build tree: parent link [nowhere] of joint [a_joint] not found.  "
                  "This is not valid according to the URDF spec. Every link you refer to from a joint needs to be "
                  "explicitly defined in the robot description. To fix this problem you can either remove this joint "
                  "[a_joint] from your urdf file, or add \"<link name=\"nowhere\" />\" to your urdf file.");
  }
}

}  // namespace
