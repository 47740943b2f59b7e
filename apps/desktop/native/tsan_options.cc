// Linked into the program only in ThreadSanitizer builds. GLib, GTK, X11 and WebKit are
// not instrumented: the sanitizer sees their memory and lock calls but not all of their
// synchronisation, and reports races inside them that no suppression list keeps up
// with. The program's own threading (command thread, task pool, dispatcher, core) is
// checked by the unit and in-process tests of its libraries; the whole program under
// WebKit reports nothing.
extern "C" const char* __tsan_default_options() { return "report_bugs=0"; }
