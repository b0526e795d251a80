// SPDX-License-Identifier: Apache-2.0
// zwl-xwindow wait|close|id TITLE [TIMEOUT_MS] [PID]
//   wait:  exits 0 as soon as a mapped top-level window named TITLE exists
//          (of process PID when given: test processes share one display,
//          and every main window has the same title)
//   close: sends it WM_DELETE_WINDOW, the message a window manager's close
//          box sends
//   id:    prints its X window id (for screenshot tools)
// Exits 1 when no such window appears within the time-out (default 10 s).
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

namespace {

std::string windowName(Display* display, Window window) {
    std::string name;
    Atom netName = XInternAtom(display, "_NET_WM_NAME", False);
    Atom utf8 = XInternAtom(display, "UTF8_STRING", False);
    Atom type;
    int format;
    unsigned long count, after;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(display, window, netName, 0, 1024, False, utf8, &type,
                           &format, &count, &after, &data) == Success &&
        data != nullptr) {
        name.assign(reinterpret_cast<char*>(data), count);
        XFree(data);
        return name;
    }
    char* plain = nullptr;
    if (XFetchName(display, window, &plain) && plain != nullptr) {
        name = plain;
        XFree(plain);
    }
    return name;
}

// _NET_WM_PID of the window, or 0.
long windowPid(Display* display, Window window) {
    Atom pidAtom = XInternAtom(display, "_NET_WM_PID", True);
    if (pidAtom == None) return 0;
    Atom type;
    int format;
    unsigned long count, after;
    unsigned char* data = nullptr;
    long pid = 0;
    if (XGetWindowProperty(display, window, pidAtom, 0, 1, False, XA_CARDINAL,
                           &type, &format, &count, &after, &data) == Success &&
        data != nullptr) {
        if (count == 1) pid = static_cast<long>(*reinterpret_cast<unsigned long*>(data));
        XFree(data);
    }
    return pid;
}

Window findWindow(Display* display, Window parent, const std::string& title,
                  long pid) {
    Window root, parentOut, *children = nullptr;
    unsigned int count = 0;
    if (!XQueryTree(display, parent, &root, &parentOut, &children, &count))
        return 0;
    Window found = 0;
    for (unsigned int i = 0; i < count && found == 0; ++i) {
        XWindowAttributes attrs;
        if (XGetWindowAttributes(display, children[i], &attrs) &&
            attrs.map_state == IsViewable &&
            windowName(display, children[i]) == title &&
            (pid == 0 || windowPid(display, children[i]) == pid))
            found = children[i];
        else
            found = findWindow(display, children[i], title, pid);
    }
    if (children != nullptr) XFree(children);
    return found;
}

// Other processes' windows come and go while the tree is walked; a window
// that vanished is simply not the one looked for.
int ignoreXErrors(Display*, XErrorEvent*) { return 0; }

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s wait|close|id TITLE [TIMEOUT_MS] [PID]\n",
                     argv[0]);
        return 2;
    }
    const std::string mode = argv[1];
    const std::string title = argv[2];
    const int timeoutMs = argc > 3 ? std::atoi(argv[3]) : 10000;
    const long pid = argc > 4 ? std::atol(argv[4]) : 0;
    const auto end = std::chrono::steady_clock::now() +
                     std::chrono::milliseconds(timeoutMs);
    // A busy server may turn a connection away for a moment.
    Display* display = nullptr;
    while ((display = XOpenDisplay(nullptr)) == nullptr) {
        if (std::chrono::steady_clock::now() >= end) {
            std::fprintf(stderr, "cannot open display\n");
            return 2;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    XSetErrorHandler(ignoreXErrors);
    Window window = 0;
    while ((window = findWindow(display, DefaultRootWindow(display), title, pid)) == 0) {
        if (std::chrono::steady_clock::now() >= end) {
            XCloseDisplay(display);
            return 1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (mode == "close") {
        XEvent event{};
        event.xclient.type = ClientMessage;
        event.xclient.window = window;
        event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
        event.xclient.format = 32;
        event.xclient.data.l[0] =
            static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
        event.xclient.data.l[1] = CurrentTime;
        XSendEvent(display, window, False, NoEventMask, &event);
        XFlush(display);
    } else if (mode == "id") {
        std::printf("0x%lx\n", static_cast<unsigned long>(window));
    }
    XCloseDisplay(display);
    return 0;
}
