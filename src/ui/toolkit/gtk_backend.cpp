#include "ui/toolkit/gtk_backend.h"

#include <gtk/gtk.h>

#include <cstdlib>
#include <map>
#include <utility>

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
    area_ = gtk_drawing_area_new();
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
  }

  ~GtkHost() override {
    for (auto& [key, source] : timers_) g_source_remove(source.first);
    if (loop_) g_main_loop_quit(loop_);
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
  void Invalidate() override { gtk_widget_queue_draw(area_); }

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
        if (const char* mark = std::getenv("VELMORA_UI_FIRST_FRAME_MARK")) {
          // A benchmark asks to be told when the first frame is on screen
          // (wall clock in microseconds, comparable with `date +%s%N`).
          if (FILE* f = std::fopen(mark, "a")) {
            std::fprintf(f, "%s %lld\n", h->window_.ClassName().c_str(),
                         static_cast<long long>(g_get_real_time()));
            std::fclose(f);
          }
        }
      }
    }
    return TRUE;
  }
  static gboolean OnMotion(GtkWidget*, GdkEventMotion* e, gpointer self) {
    static_cast<GtkHost*>(self)->window_.MouseMove(int(e->x), int(e->y));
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
    // Alt+F4 also without a window manager (as under a bare X server).
    if (e->keyval == GDK_KEY_F4 && (e->state & GDK_MOD1_MASK)) {
      static_cast<GtkHost*>(self)->window_.OnSystemClose();
      return TRUE;
    }
    return FALSE;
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

  WindowBase& window_;
  ImageCache images_;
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

std::optional<std::filesystem::path> GtkBackend::PickFolder(WindowBase& owner) {
  GtkWindow* parent = owner.host() ? GTK_WINDOW(static_cast<GtkHost*>(owner.host())->widget()) : nullptr;
  GtkWidget* dialog = gtk_file_chooser_dialog_new("", parent, GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER, "取消",
                                                  GTK_RESPONSE_CANCEL, "选择", GTK_RESPONSE_ACCEPT, nullptr);
  gtk_file_chooser_set_local_only(GTK_FILE_CHOOSER(dialog), TRUE);
  gtk_file_chooser_set_create_folders(GTK_FILE_CHOOSER(dialog), TRUE);
  std::optional<std::filesystem::path> picked;
  if (gtk_dialog_run(GTK_DIALOG(dialog)) == GTK_RESPONSE_ACCEPT) {
    // Only folders with a path in the file system count.
    if (char* name = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog))) {
      picked = std::filesystem::path(name);
      g_free(name);
    }
  }
  gtk_widget_destroy(dialog);
  return picked;
}

}  // namespace velmora::ui
