/*
 * Turns the command line into an action and the options for it. Qt's parser splits the arguments
 * by name, ReadOptions converts the values and then checks which options may stand together, and
 * the small converters throw EUsage with the full message. ParseArguments catches that and returns
 * it as a UsageError action, so a caller handles a bad option as one more action and not as an
 * exception. Help and version are settled before any value is converted.
 */
#include "run/ViewerOptions.h"

#include <QCommandLineOption>
#include <QCommandLineParser>

#include <cstdlib>
#include <stdexcept>
#include <string_view>

#include "FileFormats/Import/ModelImport.h"
#include "channels/UdpChannel.h"

namespace {

// What is wrong with the options, as the usage error says it.
struct EUsage : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// A path option as the user meant it: a relative path is taken from the folder the command was
// run in, made absolute now, as the messages and the model's watcher name it.
std::filesystem::path AbsolutePath(const char* text) { return std::filesystem::absolute(text).lexically_normal(); }

// Both directions use the local 8-bit encoding, so the path's bytes are read in the encoding the
// option's text was given in.
QString PathOption(const char* text) { return QString::fromLocal8Bit(AbsolutePath(text).c_str()); }

// Takes the whole text or nothing: "5s" leaves a tail and an empty text converts nothing, and both
// are refused. The negated comparison also catches NaN, which strtod accepts and which fails every
// comparison. The upper limit rules out infinity and keeps the later conversion to milliseconds
// inside an int: 1e6 seconds are 1e9 ms.
double Seconds(std::string_view option, const char* text) {
  char* end = nullptr;
  const double value = std::strtod(text, &end);
  if (end == text || *end != '\0' || !(value >= 0) || value > 1e6)
    throw EUsage(std::string(option) + ": '" + text + "' is not a number of seconds");
  return value;
}

// Both limits are included. A number too long for strtol comes back as the largest or smallest
// long, which the range test refuses as long as the limits lie inside that type's range. Since the
// limits are ints, the final cast loses nothing.
int WholeNumber(std::string_view option, const char* text, int low, int high) {
  char* end = nullptr;
  const long value = std::strtol(text, &end, 10);
  if (end == text || *end != '\0' || value < low || value > high)
    throw EUsage(std::string(option) + ": '" + text + "' is not a whole number from " + std::to_string(low) + " to " +
                 std::to_string(high));
  return static_cast<int>(value);
}

// "1280x720" gives the sides 1280 and 720. "1280x" also splits in two, but its empty second side
// is refused by WholeNumber, whose message then quotes only that side. A capital X does not split
// the text, so it fails the count of sides.
QSize FrameSize(const char* text) {
  const QStringList sides = QString::fromLocal8Bit(text).split(QLatin1Char('x'));
  if (sides.size() != 2) throw EUsage(std::string("--size: '") + text + "' is not WIDTHxHEIGHT");
  const auto side = [&](const QString& number) {
    return WholeNumber("--size", number.toLocal8Bit().constData(), 1, 8192);
  };
  return {side(sides[0]), side(sides[1])};
}

sockaddr_in UdpAddress(const char* option, const QByteArray& text) {
  const std::optional<sockaddr_in> address = ParseUdpAddress(text.constData());
  if (!address)
    throw EUsage(std::string(option) + ": '" + text.toStdString() + "' is not [ADDRESS:]PORT with an IPv4 address");
  return *address;
}

// The values of the options of a parsed command line; throws EUsage.
TViewerOptions ReadOptions(const QCommandLineParser& parser) {
  // The option's last value, as the program was given it.
  const auto has = [&](const char* name) { return parser.isSet(QString::fromLatin1(name)); };
  // Returns a temporary byte array, so a pointer from constData() lasts only to the end of the
  // full expression. Use it within the same statement, or keep the array in a local first, as
  // --servo-port does.
  const auto text = [&](const char* name) { return parser.value(QString::fromLatin1(name)).toLocal8Bit(); };
  const auto option = [](const char* name) { return std::string("--") + name; };

  // Starts from the defaults; a valued option that was not given leaves its field untouched.
  TViewerOptions options;
  options.Form.Inspect = has("inspect");
  options.Form.Banner = has("banner");
  if (has("screenshot")) options.ScreenshotPath = PathOption(text("screenshot").constData());
  if (has("screenshot-delay"))
    options.ScreenshotDelay = Seconds("--screenshot-delay", text("screenshot-delay").constData());
  if (has("quit-after")) options.QuitAfter = Seconds("--quit-after", text("quit-after").constData());
  if (has("model")) options.Model.Model = PathOption(text("model").constData());
  // --add may be repeated: every value is taken, not just the last one, and the order is kept.
  for (const QString& added : parser.values(QStringLiteral("add")))
    options.Model.Added << PathOption(added.toLocal8Bit().constData());
  if (has("motor-map")) options.Model.MotorMap = PathOption(text("motor-map").constData());
  for (const QString& folder : parser.values(QStringLiteral("package-path")))
    options.PackagePaths.push_back(AbsolutePath(folder.toLocal8Bit().constData()).string());
  for (const QString& argument : parser.values(QStringLiteral("xacro-arg"))) {
    const qsizetype assign = argument.indexOf(QStringLiteral(":="));
    // Refuses both a missing ":=" (-1) and an empty name (0). The first ":=" splits, so "scale:=2"
    // has it at 5, giving the name "scale" and the value "2" from position 7. The value may be
    // empty or hold another ":=".
    if (assign <= 0) throw EUsage("--xacro-arg '" + argument.toStdString() + "': expected NAME:=VALUE");
    // When a name is given twice, the later value replaces the earlier one.
    options.XacroArgs.insert_or_assign(argument.left(assign).toStdString(), argument.mid(assign + 2).toStdString());
  }
  options.Form.AnimationBar = has("animation-bar");
  if (has("play-animation")) options.PlayAnimation = text("play-animation").toStdString();
  if (has("animation-frame"))
    options.AnimationFrame = WholeNumber(option("animation-frame"), text("animation-frame").constData(), 0, 1 << 30);
  options.Stats = has("stats");
  if (has("servo-port")) {
    const QByteArray path = text("servo-port");
    // Checked before the path is made absolute, so that an empty value gets a message naming the
    // option.
    if (path.isEmpty()) throw EUsage("--servo-port needs a path");
    options.ServoPort = AbsolutePath(path.constData());
  }
  if (has("device-number"))
    options.DeviceNumber = WholeNumber(option("device-number"), text("device-number").constData(), 0, 127);
  if (has("board")) {
    const QByteArray kind = text("board");
    const std::optional<TBoardKind> board = ParseBoardKind(kind.toStdString());
    if (!board)
      throw EUsage("--board: '" + kind.toStdString() + "' is not one of auto, maestro, ssc32, firmata, minissc");
    options.Board = *board;
  }
  if (has("joint-states")) options.JointStates = UdpAddress("--joint-states", text("joint-states"));
  if (has("udp")) options.Udp = UdpAddress("--udp", text("udp"));
  options.Form.MotorPanel = has("motors");
  if (has("record")) options.RecordPath = PathOption(text("record").constData());
  if (has("play")) options.PlayPath = PathOption(text("play").constData());
  if (has("motion")) options.MotionPath = PathOption(text("motion").constData());
  if (has("frames")) options.Motion.FramesFolder = PathOption(text("frames").constData());
  if (has("video")) options.Motion.VideoPath = PathOption(text("video").constData());
  if (has("contact-sheet")) options.Motion.ContactSheetPath = PathOption(text("contact-sheet").constData());
  if (has("fps")) options.Motion.Fps = WholeNumber(option("fps"), text("fps").constData(), 1, 1000);
  if (has("size")) options.Motion.Size = FrameSize(text("size").constData());
  options.Motion.Overwrite = has("overwrite");
  if (has("max-frames"))
    options.MaxFrames = WholeNumber(option("max-frames"), text("max-frames").constData(), 1, 2000000000);

  // Asked of the parser, because the stored values cannot tell an option the user typed from a
  // default that happens to be equal.
  const bool motionOption = has("fps") || has("size") || has("overwrite") || has("max-frames");
  const TMotionOutput& motion = options.Motion;
  const bool anyOutput = motion.FramesFolder || motion.VideoPath || motion.ContactSheetPath;
  // The rules on combinations come after all conversions, so a malformed value is reported ahead
  // of a forbidden pairing. Only the first broken rule is reported.
  if (options.PlayPath && options.MotionPath) throw EUsage("--motion opens the editor, which --play has no window for");
  if (options.PlayPath && !anyOutput) throw EUsage("--play needs --frames, --video or --contact-sheet");
  // Holds for the editor too: --motion together with --fps is refused here.
  if (!options.PlayPath && (anyOutput || motionOption))
    throw EUsage("--frames, --video, --contact-sheet, --fps, --size, --overwrite and --max-frames go with --play");
  if (!options.Model.Added.isEmpty() && options.Model.Model.isEmpty()) throw EUsage("--add needs --model");
  if (options.AnimationFrame && !options.PlayAnimation) throw EUsage("--animation-frame needs --play-animation");
  return options;
}

TParsedArguments UsageError(std::string message) {
  TParsedArguments parsed;
  parsed.Action = TRunAction::UsageError;
  parsed.Error = std::move(message);
  return parsed;
}

}  // namespace

TParsedArguments ParseArguments(const QStringList& arguments) {
  // Qt's parser gives the options the forms every Qt program takes; help and version stay
  // ours, so the help keeps its examples.
  const auto flag = [](const QString& name) { return QCommandLineOption(name); };
  // The value's name is what makes the parser demand a value; an option without one is a plain
  // flag. The description stays empty because Qt's own help text is not used.
  const auto valued = [](const QString& name) { return QCommandLineOption(name, QString(), QStringLiteral("value")); };
  QCommandLineParser parser;
  parser.addOptions({QCommandLineOption(QStringList{QStringLiteral("h"), QStringLiteral("help")}),
                     flag(QStringLiteral("version")),
                     flag(QStringLiteral("inspect")),
                     flag(QStringLiteral("banner")),
                     valued(QStringLiteral("screenshot")),
                     valued(QStringLiteral("screenshot-delay")),
                     valued(QStringLiteral("quit-after")),
                     valued(QStringLiteral("model")),
                     valued(QStringLiteral("add")),
                     valued(QStringLiteral("motor-map")),
                     flag(QStringLiteral("print-motors")),
                     flag(QStringLiteral("animation-bar")),
                     valued(QStringLiteral("play-animation")),
                     valued(QStringLiteral("animation-frame")),
                     flag(QStringLiteral("stats")),
                     valued(QStringLiteral("servo-port")),
                     valued(QStringLiteral("device-number")),
                     valued(QStringLiteral("board")),
                     valued(QStringLiteral("udp")),
                     valued(QStringLiteral("joint-states")),
                     flag(QStringLiteral("motors")),
                     valued(QStringLiteral("record")),
                     valued(QStringLiteral("play")),
                     valued(QStringLiteral("motion")),
                     valued(QStringLiteral("frames")),
                     valued(QStringLiteral("video")),
                     valued(QStringLiteral("contact-sheet")),
                     valued(QStringLiteral("fps")),
                     valued(QStringLiteral("size")),
                     flag(QStringLiteral("overwrite")),
                     valued(QStringLiteral("max-frames")),
                     valued(QStringLiteral("package-path")),
                     valued(QStringLiteral("xacro-arg"))});
  // parse() only reports failure, for an unknown option or a missing value, whereas process()
  // would print the error and end the program. It works on the list it is given, with the
  // program's name as the first element, and needs no application object.
  if (!parser.parse(arguments)) return UsageError(parser.errorText().toStdString());
  // No option takes loose words, so a file name without its option is an error and is not silently
  // ignored.
  if (!parser.positionalArguments().isEmpty())
    return UsageError("unknown argument '" + parser.positionalArguments().front().toStdString() + "'");
  TParsedArguments parsed;
  // Help wins when both help and version are asked for, and neither looks at the other options'
  // values.
  if (parser.isSet(QStringLiteral("help"))) {
    parsed.Action = TRunAction::Help;
    return parsed;
  }
  if (parser.isSet(QStringLiteral("version"))) {
    parsed.Action = TRunAction::Version;
    return parsed;
  }
  try {
    parsed.Options = ReadOptions(parser);
  } catch (const EUsage& error) {
    return UsageError(error.what());
  }
  // Comes after ReadOptions, so the other options must be valid here as well. --print-motors wins
  // over --play; with neither, the action keeps its initial value.
  if (parser.isSet(QStringLiteral("print-motors")))
    parsed.Action = TRunAction::PrintMotors;
  else if (parsed.Options.PlayPath)
    parsed.Action = TRunAction::Play;
  return parsed;
}

// The program's name in argv[0] is kept, since the parser skips the first element.
TParsedArguments ParseArguments(int argc, char** argv) {
  QStringList arguments;
  for (int i = 0; i < argc; ++i) arguments << QString::fromLocal8Bit(argv[i]);
  return ParseArguments(arguments);
}
