// Leak-checker suppressions for the ui tests: GTK, GLib, fontconfig, Pango and
// Cairo keep caches and type registrations for the life of the process. The
// leak checker asks for this function by name; other builds never call it.
// The same list serves the installer under Xvfb (tests/ui/lsan_gtk.supp).

extern "C" const char* __lsan_default_suppressions() {
  return "leak:libgtk-3\n"
         "leak:libgdk-3\n"
         "leak:libglib-2.0\n"
         "leak:libgobject-2.0\n"
         "leak:libgio-2.0\n"
         "leak:libfontconfig\n"
         "leak:libpango\n"
         "leak:libcairo\n"
         "leak:libharfbuzz\n";
}
