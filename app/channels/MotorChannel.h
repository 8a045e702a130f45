#pragma once
// The receiving side of the motor-command channel on X11 (wire format: docs/motor-channel.md).

#include <QAbstractNativeEventFilter>
#include <QObject>

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>

class QWidget;
class TBadInputReport;

// X11 window class by which controllers find the main window.
inline constexpr char MotorWindowClass[] = "TFormQMTR001";
// Atom naming the ClientMessage type of motor commands.
inline constexpr char MotorMessageAtom[] = "_QMTR_MESSAGE";
// Message number of a motor command (data.l[0]); other numbers are ignored.
inline constexpr std::uint32_t MotorCommandMessage = 0x1401;

// Keeps the X11 WM_CLASS property of a top-level widget's window at (executable name, class)
// for the widget's whole life. Qt creates the native window lazily and may replace it (when
// the first OpenGL child arrives, or inside the xcb plugin when some window flags change),
// writing its own default class each time; this puts the class back whenever the widget's
// window is created, shown or mapped. The widget must outlive this object. Requires the xcb
// platform (throws std::runtime_error otherwise).
class TX11WindowClass final : public QObject, public QAbstractNativeEventFilter {
public:
  TX11WindowClass(QWidget& window, const QByteArray& windowClass);
  ~TX11WindowClass() override;

  bool eventFilter(QObject* watched, QEvent* event) override;
  bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;

private:
  void Apply();

  QWidget& FWindow;
  QByteArray FProperty;  // "instance\0class\0", as ICCCM lays out WM_CLASS
};

// Receives motor commands sent to one top-level widget's X11 window: ClientMessage events of
// type _QMTR_MESSAGE, format 32, data.l[0] == 0x1401, data.l[1] the motor and data.l[2] the
// value (both signed 32-bit). Keeps the window's class at TFormQMTR001 so controllers find it.
//
// The command handler runs on the UI thread, once per command, in the order the X server
// delivers them. It runs inside Qt's native event dispatch, where exceptions must not escape:
// an exception it throws is passed to the error handler (or logged when there is none). The
// error handler may open a modal message box: commands arriving meanwhile are handled inside
// its event loop, in order.
// Client messages of other types that Qt does not handle either (Qt would print a warning line
// for each) are dropped and summed up on standard error at most once a second, as the other
// channels report bad input: "x11: 25000 bad messages skipped, last: "_SOME_ATOM"".
// Installs itself on the application on construction and removes itself on destruction.
// The widget must outlive this object; the QGuiApplication must run on the xcb platform.
class TMotorChannel final : public QAbstractNativeEventFilter {
public:
  using TCommandHandler = std::function<void(int motor, int value)>;
  using TErrorHandler = std::function<void(const std::exception& error)>;

  // Throws std::runtime_error when the application does not run on X11.
  TMotorChannel(QWidget& window, TCommandHandler onCommand);
  ~TMotorChannel() override;
  TMotorChannel(const TMotorChannel&) = delete;
  TMotorChannel& operator=(const TMotorChannel&) = delete;

  void SetErrorHandler(TErrorHandler onError) { FOnError = std::move(onError); }

  bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;

private:
  QWidget& FWindow;
  TCommandHandler FOnCommand;
  TErrorHandler FOnError;
  // Whether a client message of this type is foreign (neither ours nor one Qt handles), and
  // the type's name; looked up once per type.
  bool Foreign(std::uint32_t type, std::string& name);

  std::uint32_t FMessageAtom = 0;
  std::unique_ptr<TX11WindowClass> FWindowClass;
  std::unordered_map<std::uint32_t, std::pair<bool, std::string>> FTypes;
  std::unique_ptr<TBadInputReport> FForeignReport;
};
