#include "MotorChannel.h"

#include <QEvent>
#include <QFileInfo>
#include <QGuiApplication>
#include <QWidget>
#include <QWindow>
#include <QtGui/qguiapplication_platform.h>

#include <xcb/xcb.h>

#include "ChannelSupport.h"

#include <cstdlib>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>

namespace {

constexpr const char XcbEventType[] = "xcb_generic_event_t";

xcb_connection_t* X11Connection() {
  auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
  if (x11 == nullptr) throw std::runtime_error("The motor-command channel needs the X11 (xcb) platform");
  return x11->connection();
}

template <typename Reply>
using TXcbReply = std::unique_ptr<Reply, decltype(&std::free)>;

xcb_atom_t InternAtom(xcb_connection_t* connection, const char* name) {
  const xcb_intern_atom_cookie_t cookie =
      xcb_intern_atom(connection, 0, static_cast<uint16_t>(std::strlen(name)), name);
  const TXcbReply<xcb_intern_atom_reply_t> reply(xcb_intern_atom_reply(connection, cookie, nullptr), &std::free);
  if (!reply) throw std::runtime_error(std::string("Cannot intern the X11 atom ") + name);
  return reply->atom;
}

// The X window the widget has now, or 0 before it has one. QWidget::winId() is not used: it
// creates the window when there is none and can lag behind when the xcb plugin replaces it.
WId NativeWindowOf(const QWidget& widget) {
  const QWindow* window = widget.windowHandle();
  return window != nullptr && window->handle() != nullptr ? window->winId() : 0;
}

// Events sent with XSendEvent carry bit 0x80 in response_type.
uint8_t EventCode(const void* message) {
  return static_cast<const xcb_generic_event_t*>(message)->response_type & 0x7f;
}

}  // namespace

TX11WindowClass::TX11WindowClass(QWidget& window, const QByteArray& windowClass) : FWindow(window) {
  X11Connection();  // fail early off X11
  QByteArray instance = QFileInfo(QCoreApplication::applicationFilePath()).fileName().toLocal8Bit();
  if (instance.isEmpty()) instance = "tolvay";
  FProperty = instance + '\0' + windowClass + '\0';
  FWindow.installEventFilter(this);
  QCoreApplication::instance()->installNativeEventFilter(this);
  Apply();
}

TX11WindowClass::~TX11WindowClass() {
  if (QCoreApplication* application = QCoreApplication::instance()) application->removeNativeEventFilter(this);
}

bool TX11WindowClass::eventFilter(QObject* watched, QEvent* event) {
  // WinIdChange and Show come before the window is mapped, so the window manager and any
  // controller see the class from the start.
  if (watched == &FWindow && (event->type() == QEvent::WinIdChange || event->type() == QEvent::Show)) Apply();
  return false;
}

bool TX11WindowClass::nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) {
  // A window the xcb plugin replaced by itself announces itself only by being mapped.
  if (eventType == XcbEventType && EventCode(message) == XCB_MAP_NOTIFY) {
    const auto* event = static_cast<const xcb_map_notify_event_t*>(message);
    if (static_cast<WId>(event->window) == NativeWindowOf(FWindow)) Apply();
  }
  return false;
}

void TX11WindowClass::Apply() {
  const WId window = NativeWindowOf(FWindow);
  if (window == 0) return;  // not created yet: WinIdChange follows when it is
  xcb_connection_t* connection = X11Connection();
  const xcb_void_cookie_t cookie = xcb_change_property_checked(
      connection, XCB_PROP_MODE_REPLACE, static_cast<xcb_window_t>(window), XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 8,
      static_cast<uint32_t>(FProperty.size()), FProperty.constData());
  // Waiting for the server means any client that looks afterwards finds the class.
  std::free(xcb_request_check(connection, cookie));
}

TMotorChannel::TMotorChannel(QWidget& window, TCommandHandler onCommand)
    : FWindow(window),
      FOnCommand(std::move(onCommand)),
      FMessageAtom(InternAtom(X11Connection(), MotorMessageAtom)),
      FWindowClass(std::make_unique<TX11WindowClass>(window, MotorWindowClass)) {
  QCoreApplication::instance()->installNativeEventFilter(this);
}

// Client message types that Qt's xcb platform handles itself (drag and drop, window manager
// protocols, embedding, desktop messages); every other type is foreign to the window.
static bool HandledByQt(const std::string& name) {
  for (const char* prefix : {"Xdnd", "WM_", "_NET_", "_XEMBED", "MANAGER", "_COMPIZ_", "_GTK_", "_QT_", "_KDE_"})
    if (name.starts_with(prefix)) return true;
  return false;
}

bool TMotorChannel::Foreign(std::uint32_t type, std::string& name) {
  auto known = FTypes.find(type);
  if (known == FTypes.end()) {
    xcb_connection_t* connection = X11Connection();
    const TXcbReply<xcb_get_atom_name_reply_t> reply(
        xcb_get_atom_name_reply(connection, xcb_get_atom_name(connection, type), nullptr), &std::free);
    std::string typeName = reply ? std::string(xcb_get_atom_name_name(reply.get()),
                                               static_cast<std::size_t>(xcb_get_atom_name_name_length(reply.get())))
                                 : "atom " + std::to_string(type);
    const bool foreign = !HandledByQt(typeName);
    if (FTypes.size() >= 4096) FTypes.clear();  // a sender making up endless types costs a lookup each, not memory
    known = FTypes.emplace(type, std::make_pair(foreign, ShowBadInput(typeName))).first;
  }
  name = known->second.second;
  return known->second.first;
}

TMotorChannel::~TMotorChannel() {
  if (QCoreApplication* application = QCoreApplication::instance()) application->removeNativeEventFilter(this);
}

bool TMotorChannel::nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) {
  if (eventType != XcbEventType || EventCode(message) != XCB_CLIENT_MESSAGE) return false;
  const auto* event = static_cast<const xcb_client_message_event_t*>(message);
  if (static_cast<WId>(event->window) != NativeWindowOf(FWindow)) return false;
  if (event->type != FMessageAtom) {
    std::string name;
    // Qt ignores other formats silently; format 32 of a foreign type is dropped here.
    if (event->format != 32 || !Foreign(event->type, name)) return false;
    if (!FForeignReport) FForeignReport = std::make_unique<TBadInputReport>("x11", "messages");
    FForeignReport->Add({1, 0, name});
    return true;
  }
  // Ours from here on: other message numbers and formats are dropped without a word.
  if (event->format != 32 || event->data.data32[0] != MotorCommandMessage) return true;

  const auto motor = static_cast<std::int32_t>(event->data.data32[1]);
  const auto value = static_cast<std::int32_t>(event->data.data32[2]);
  try {
    FOnCommand(motor, value);
  } catch (const std::exception& error) {
    if (FOnError)
      FOnError(error);
    else
      qWarning("Motor command %d %d failed: %s", motor, value, error.what());
  }
  return true;
}
