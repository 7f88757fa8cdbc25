#include "ui/toolkit/gtk_backend.h"

#include <gtk/gtk.h>
#include <locale.h>

#include <algorithm>
#include <clocale>
#include <cstdlib>
#include <map>
#include <utility>

#include "ui/toolkit/first_frame_mark.h"
#include "ui/toolkit/gtk_accessible.h"
#include "ui/toolkit/painter.h"
#include "ui/toolkit/toolkit.h"
#include "ui/toolkit/window_base.h"

namespace velmora::ui {
namespace {

class GtkHost;

struct TimerSource {
  GtkHost* host;
  Control* control;
  int id;
};

class GtkHost : public WindowHost {
 public:
  GtkHost(WindowBase& window, WindowBase* owner) : window_(window), images_(Toolkit::Get().skin()) {
    widget_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    GtkWindow* w = GTK_WINDOW(widget_);
    gtk_window_set_title(w, window.title().c_str());
    gtk_window_set_decorated(w, FALSE);
    gtk_window_set_resizable(w, FALSE);
    if (owner && owner->host()) {
      owner_widget_ = static_cast<GtkHost*>(owner->host())->widget_;
      gtk_window_set_transient_for(w, GTK_WINDOW(owner_widget_));
      gtk_window_set_modal(w, TRUE);
    }
    area_ = NewAccessibleCanvas(window);
    Size s = window.client_size();
    gtk_widget_set_size_request(area_, s.width, s.height);
    gtk_widget_add_events(area_, GDK_POINTER_MOTION_MASK | GDK_BUTTON_PRESS_MASK | GDK_BUTTON_RELEASE_MASK |
                                     GDK_LEAVE_NOTIFY_MASK);
    gtk_container_add(GTK_CONTAINER(widget_), area_);
    g_signal_connect(area_, "draw", G_CALLBACK(OnDraw), this);
    g_signal_connect(area_, "motion-notify-event", G_CALLBACK(OnMotion), this);
    g_signal_connect(area_, "button-press-event", G_CALLBACK(OnPress), this);
    g_signal_connect(area_, "button-release-event", G_CALLBACK(OnRelease), this);
    g_signal_connect(area_, "leave-notify-event", G_CALLBACK(OnLeave), this);
    g_signal_connect(widget_, "delete-event", G_CALLBACK(OnDelete), this);
    g_signal_connect(widget_, "key-press-event", G_CALLBACK(OnKey), this);
    g_signal_connect(widget_, "window-state-event", G_CALLBACK(OnState), this);
    gtk_window_resize(w, s.width, s.height);
    SetIcon(w, window.skin().icon);
  }

  ~GtkHost() override {
    if (hand_) g_object_unref(hand_);
    for (auto& [key, source] : timers_) g_source_remove(source.first);
    if (loop_) g_main_loop_quit(loop_);
    DetachAccessibleCanvas(area_);
    gtk_widget_destroy(widget_);
  }

  void Show() override { gtk_widget_show_all(widget_); }

  void Resize(Size client) override {
    gtk_widget_set_size_request(area_, client.width, client.height);
    gtk_window_resize(GTK_WINDOW(widget_), client.width, client.height);
    gtk_widget_queue_draw(area_);
  }

  void Center() override {
    Size s = window_.client_size();
    GdkRectangle area{0, 0, 0, 0};
    if (owner_widget_) {
      int x = 0, y = 0, w = 0, h = 0;
      gtk_window_get_position(GTK_WINDOW(owner_widget_), &x, &y);
      gtk_window_get_size(GTK_WINDOW(owner_widget_), &w, &h);
      area = {x, y, w, h};
    } else {
      GdkDisplay* display = gtk_widget_get_display(widget_);
      GdkMonitor* monitor = gdk_display_get_primary_monitor(display);
      if (!monitor) monitor = gdk_display_get_monitor(display, 0);
      if (monitor) gdk_monitor_get_workarea(monitor, &area);
    }
    gtk_window_move(GTK_WINDOW(widget_), area.x + (area.width - s.width) / 2, area.y + (area.height - s.height) / 2);
  }

  void Minimize() override { gtk_window_iconify(GTK_WINDOW(widget_)); }
  // Maps, raises and asks for the focus with the user's last input time, so a
  // window manager that prevents focus stealing marks the window instead.
  void Present() override { gtk_window_present(GTK_WINDOW(widget_)); }
  void Invalidate() override {
    gtk_widget_queue_draw(area_);
    AccessibleCanvasChanged(area_);
  }

  void RunModal() override {
    GMainLoop* outer = loop_;
    loop_ = g_main_loop_new(nullptr, FALSE);
    GMainLoop* mine = loop_;
    if (!ended_) g_main_loop_run(mine);
    g_main_loop_unref(mine);
    loop_ = outer;
  }

  void EndModal() override {
    ended_ = true;
    gtk_widget_hide(widget_);
    if (loop_) g_main_loop_quit(loop_);
  }

  void StartTimer(Control* control, int id, int period_ms) override {
    StopTimer(control, id);
    auto* source = new TimerSource{this, control, id};
    guint tag = g_timeout_add_full(G_PRIORITY_DEFAULT, period_ms, OnTimer, source,
                                   [](gpointer p) { delete static_cast<TimerSource*>(p); });
    timers_[{control, id}] = {tag, source};
  }

  void StopTimer(Control* control, int id) override {
    auto it = timers_.find({control, id});
    if (it == timers_.end()) return;
    g_source_remove(it->second.first);
    timers_.erase(it);
  }

 GtkWidget* widget() const { return widget_; }

 private:
  static gboolean OnDraw(GtkWidget*, cairo_t* cr, gpointer self) {
    auto* h = static_cast<GtkHost*>(self);
    if (Control* root = h->window_.root()) {
      cairo_set_source_rgb(cr, 1, 1, 1);
      cairo_paint(cr);
      PaintTree(cr, *root, h->window_.skin().fonts, h->images_);
      if (!h->drawn_once_) {
        h->drawn_once_ = true;
        MarkFirstFrame(h->window_.ClassName());
      }
    }
    return TRUE;
  }
  static gboolean OnMotion(GtkWidget*, GdkEventMotion* e, gpointer self) {
    auto* h = static_cast<GtkHost*>(self);
    h->window_.MouseMove(int(e->x), int(e->y));
    h->UpdateCursor();
    return TRUE;
  }
  static gboolean OnPress(GtkWidget*, GdkEventButton* e, gpointer self) {
    auto* h = static_cast<GtkHost*>(self);
    if (e->button != 1 || e->type != GDK_BUTTON_PRESS) return TRUE;
    if (h->window_.MouseDown(int(e->x), int(e->y))) {
      gtk_window_begin_move_drag(GTK_WINDOW(h->widget_), int(e->button), int(e->x_root), int(e->y_root), e->time);
    }
    return TRUE;
  }
  static gboolean OnRelease(GtkWidget*, GdkEventButton* e, gpointer self) {
    if (e->button == 1) static_cast<GtkHost*>(self)->window_.MouseUp(int(e->x), int(e->y));
    return TRUE;
  }
  static gboolean OnLeave(GtkWidget*, GdkEventCrossing*, gpointer self) {
    static_cast<GtkHost*>(self)->window_.MouseLeave();
    return TRUE;
  }
  static gboolean OnDelete(GtkWidget*, GdkEvent*, gpointer self) {
    static_cast<GtkHost*>(self)->window_.OnSystemClose();
    return TRUE;  // the window decides; GTK never destroys it on its own
  }
  static gboolean OnKey(GtkWidget*, GdkEventKey* e, gpointer self) {
    auto* h = static_cast<GtkHost*>(self);
    // Alt+F4 also without a window manager (as under a bare X server).
    if (e->keyval == GDK_KEY_F4 && (e->state & GDK_MOD1_MASK)) {
      h->window_.OnSystemClose();
      return TRUE;
    }
    const guint modifiers = e->state & (GDK_CONTROL_MASK | GDK_MOD1_MASK | GDK_SUPER_MASK);
    if (modifiers) return FALSE;
    switch (e->keyval) {
      case GDK_KEY_Return:
      case GDK_KEY_KP_Enter: return h->window_.KeyPress(Key::kEnter);
      case GDK_KEY_Escape: return h->window_.KeyPress(Key::kEscape);
      case GDK_KEY_space: return h->window_.KeyPress(Key::kSpace);
      case GDK_KEY_ISO_Left_Tab: return h->window_.KeyPress(Key::kBackTab);
      case GDK_KEY_Tab:
        return h->window_.KeyPress((e->state & GDK_SHIFT_MASK) ? Key::kBackTab : Key::kTab);
      default: return FALSE;
    }
  }
  static gboolean OnState(GtkWidget*, GdkEventWindowState* e, gpointer self) {
    static_cast<GtkHost*>(self)->window_.set_minimized(e->new_window_state & GDK_WINDOW_STATE_ICONIFIED);
    return FALSE;
  }
  static gboolean OnTimer(gpointer p) {
    auto* s = static_cast<TimerSource*>(p);
    s->host->window_.TimerFired(s->control, s->id);
    return G_SOURCE_CONTINUE;
  }

  // A hand over what can be clicked, the default arrow elsewhere.
  void UpdateCursor() {
    GdkWindow* gdk = gtk_widget_get_window(area_);
    if (!gdk) return;
    const bool hand = window_.PointerOnClickable();
    if (hand == hand_shown_) return;
    hand_shown_ = hand;
    if (hand && !hand_) hand_ = gdk_cursor_new_from_name(gtk_widget_get_display(area_), "pointer");
    gdk_window_set_cursor(gdk, hand ? hand_ : nullptr);
  }

  // The window manager's icon for the window, from a picture of the skin.
  void SetIcon(GtkWindow* w, const std::string& picture) {
    if (picture.empty()) return;
    const std::string* bytes = Toolkit::Get().skin().Find(picture);
    if (!bytes) return;
    GdkPixbufLoader* loader = gdk_pixbuf_loader_new();
    bool ok = gdk_pixbuf_loader_write(loader, reinterpret_cast<const guchar*>(bytes->data()), bytes->size(),
                                      nullptr);
    ok = gdk_pixbuf_loader_close(loader, nullptr) && ok;
    if (GdkPixbuf* icon = ok ? gdk_pixbuf_loader_get_pixbuf(loader) : nullptr) gtk_window_set_icon(w, icon);
    g_object_unref(loader);
  }

  WindowBase& window_;
  ImageCache images_;
  GdkCursor* hand_ = nullptr;
  bool hand_shown_ = false;
  GtkWidget* widget_ = nullptr;
  GtkWidget* area_ = nullptr;
  GtkWidget* owner_widget_ = nullptr;
  GMainLoop* loop_ = nullptr;
  bool ended_ = false;
  bool drawn_once_ = false;
  std::map<std::pair<Control*, int>, std::pair<guint, TimerSource*>> timers_;
};

// The windows draw with Cairo only. Without this GDK probes OpenGL visuals
// when the display is opened and loads the software GL driver (about 50 MiB
// and a slower start). Set when the program loads, because start-up opens the
// display (for the screen facts) before any window exists; a value the user
// set is kept.
const bool kGlDisabled = g_setenv("GDK_GL", "disable", FALSE);

bool InitGtk() { return gtk_init_check(nullptr, nullptr); }

// The work area of the monitor showing `widget` (the primary one before it is mapped).
GdkRectangle WorkAreaOf(GtkWidget* widget) {
  GdkRectangle area{0, 0, 0, 0};
  GdkDisplay* display = gtk_widget_get_display(widget);
  GdkMonitor* monitor = nullptr;
  if (GdkWindow* gdk = gtk_widget_get_window(widget)) monitor = gdk_display_get_monitor_at_window(display, gdk);
  if (!monitor) monitor = gdk_display_get_primary_monitor(display);
  if (!monitor) monitor = gdk_display_get_monitor(display, 0);
  if (monitor) gdk_monitor_get_workarea(monitor, &area);
  return area;
}

// Room kept between the folder chooser and the edges of the work area.
constexpr int kChooserMargin = 24;

// The folder chooser sizes itself by its font (45 lines high, taller than a
// 768-pixel screen), and does so again whenever its style is updated, which
// can happen after it is shown (later on a slow machine). A maximum size in
// its geometry hints bounds every one of those resizes, since GTK clamps each
// size it asks for to the hints; its own minimum is far smaller.
void CapToWorkArea(GtkWindow* dialog, const GdkRectangle& area) {
  if (area.width <= 2 * kChooserMargin || area.height <= 2 * kChooserMargin) return;
  GdkGeometry hints{};
  hints.max_width = area.width - 2 * kChooserMargin;
  hints.max_height = area.height - 2 * kChooserMargin;
  gtk_window_set_geometry_hints(dialog, nullptr, &hints, GDK_HINT_MAX_SIZE);
}

// Once mapped, the chooser is moved wholly inside the work area of the
// monitor it came up on.
void PlaceMappedWindowOnScreen(GtkWidget* widget, gpointer) {
  const GdkRectangle area = WorkAreaOf(widget);
  if (area.width <= 2 * kChooserMargin || area.height <= 2 * kChooserMargin) return;
  GtkWindow* w = GTK_WINDOW(widget);
  CapToWorkArea(w, area);
  int width = 0, height = 0;
  gtk_window_get_size(w, &width, &height);
  width = std::min(width, area.width - 2 * kChooserMargin);
  height = std::min(height, area.height - 2 * kChooserMargin);
  gtk_window_resize(w, width, height);
  int x = 0, y = 0;
  gtk_window_get_position(w, &x, &y);
  x = std::clamp(x, area.x + kChooserMargin, area.x + area.width - kChooserMargin - width);
  y = std::clamp(y, area.y + kChooserMargin, area.y + area.height - kChooserMargin - height);
  gtk_window_move(w, x, y);
}

void FitOnScreen(GtkWindow* dialog, GtkWindow* parent) {
  CapToWorkArea(dialog, WorkAreaOf(parent ? GTK_WIDGET(parent) : GTK_WIDGET(dialog)));
  g_signal_connect_after(dialog, "map", G_CALLBACK(PlaceMappedWindowOnScreen), nullptr);
}

gboolean RunPosted(gpointer p) {
  (*static_cast<std::function<void()>*>(p))();
  return G_SOURCE_REMOVE;
}

}  // namespace

bool DisplayAvailable() {
  const char* x = std::getenv("DISPLAY");
  const char* wl = std::getenv("WAYLAND_DISPLAY");
  if ((!x || !*x) && (!wl || !*wl)) return false;
  return InitGtk();
}

GtkBackend::GtkBackend() { InitGtk(); }

std::unique_ptr<WindowHost> GtkBackend::CreateHost(WindowBase& window, WindowBase* owner) {
  return std::make_unique<GtkHost>(window, owner);
}

void GtkBackend::Post(std::function<void()> work) {
  // g_idle_add is safe from any thread and wakes the default context.
  g_idle_add_full(G_PRIORITY_DEFAULT, RunPosted, new std::function<void()>(std::move(work)),
                  [](gpointer p) { delete static_cast<std::function<void()>*>(p); });
}

std::optional<std::filesystem::path> GtkBackend::PickFolder(WindowBase& owner, const std::filesystem::path& start) {
  GtkWindow* parent = owner.host() ? GTK_WINDOW(static_cast<GtkHost*>(owner.host())->widget()) : nullptr;
  // The chooser speaks the windows' language, Chinese, whatever the session's
  // language is, where the system has that locale. Only this thread's locale
  // changes, and only while the chooser is open.
  locale_t base = duplocale(LC_GLOBAL_LOCALE);
  locale_t chinese = base ? newlocale(LC_MESSAGES_MASK, "zh_CN.UTF-8", base) : nullptr;
  if (!chinese && base) freelocale(base);
  locale_t previous = chinese ? uselocale(chinese) : nullptr;
  GtkWidget* dialog = gtk_file_chooser_dialog_new("", parent, GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER, "取消",
                                                  GTK_RESPONSE_CANCEL, "选择", GTK_RESPONSE_ACCEPT, nullptr);
  gtk_file_chooser_set_local_only(GTK_FILE_CHOOSER(dialog), TRUE);
  gtk_file_chooser_set_create_folders(GTK_FILE_CHOOSER(dialog), TRUE);
  // Opened on the folder the install path lies in, so that a folder is shown
  // (and can be chosen at once) rather than the recent files.
  if (!start.empty()) gtk_file_chooser_set_current_folder(GTK_FILE_CHOOSER(dialog), start.c_str());
  FitOnScreen(GTK_WINDOW(dialog), parent);
  std::optional<std::filesystem::path> picked;
  if (gtk_dialog_run(GTK_DIALOG(dialog)) == GTK_RESPONSE_ACCEPT) {
    // Only folders with a path in the file system count.
    if (char* name = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog))) {
      picked = std::filesystem::path(name);
      g_free(name);
    }
  }
  gtk_widget_destroy(dialog);
  if (chinese) {
    uselocale(previous);
    freelocale(chinese);
  }
  return picked;
}

}  // namespace velmora::ui
