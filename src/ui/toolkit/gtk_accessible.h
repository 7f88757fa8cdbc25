#pragma once
// The GTK side of the accessible model: the drawing area a window is painted
// on, whose ATK object has one child per control the model lists, and which
// raises ATK's events (children, names, values, states, focus) for what
// changed between two looks. AT-SPI reaches it through GTK's bridge.

#include <gtk/gtk.h>

namespace velmora::ui {

class WindowBase;

// A drawing area that speaks for `window`'s controls.
GtkWidget* NewAccessibleCanvas(WindowBase& window);
// The controls changed: the events follow from the loop soon, gathered.
void AccessibleCanvasChanged(GtkWidget* canvas);
// The window is going: its control objects become defunct, nothing more is
// raised. Call before the controls go.
void DetachAccessibleCanvas(GtkWidget* canvas);

}  // namespace velmora::ui
