#pragma once

// Makes sure the window-manager atoms the framework reads exist on the X server, so
// that opening a window without a window manager (render machines, CI) raises no
// BadAtom error, which would end a host that keeps Xlib's default error handler.
// The framework looks the atoms up once, when it first opens the display, so the
// plug-in's entry point calls this before anything of the framework runs; the
// editor calls it again for programs that link the plug-in's code directly.
// Harmless without a display or without libX11.
void ensureWindowAtomsExist();
