// The Cairo/Pango drawing and the GTK display check of the Linux build.

#include <gtest/gtest.h>

#include <regex>

#include "platform/text.h"
#include "ui/headless_fixture.h"
#include "ui/toolkit/backend.h"
#include "ui/toolkit/painter.h"
#include "ui/toolkit/probe_window.h"
#include "ui/toolkit/skin_loader.h"

namespace velmora::ui {
namespace {

using testing::HeadlessTest;
using testing::kSkins;
using testing::ProbeWindow;

// Checks each skin file twice over: LoadSkin proves that it parses, and a plain text search finds
// the picture names without relying on the controls the loader builds.
TEST_F(HeadlessTest, EverySkinLoadsAndEveryPictureItNamesDecodes) {
  const ResourceZip& zip = Toolkit::Get().skin();
  ImageCache images(zip);
  // With no word boundary before "image", the pattern also matches the end of normalimage=,
  // hotimage= and the like, so their pictures are checked too; group 1 is the path between the
  // quotes.
  std::regex image_attr(R"re((?:image|bkimage)="([^"]+)")re");
  for (const char* file : kSkins) {
    SCOPED_TRACE(file);
    const std::string* xml = zip.Find(file);
    ASSERT_NE(xml, nullptr);
    std::string error;
    auto skin = LoadSkin(*xml, &error);
    ASSERT_TRUE(skin) << error;
    int pictures = 0;
    for (std::sregex_iterator it(xml->begin(), xml->end(), image_attr), end; it != end; ++it, ++pictures) {
      EXPECT_NE(images.Get((*it)[1]), nullptr) << (*it)[1];
    }
    // Without this, a pattern that matched nothing would let the loop above pass without a single
    // check.
    EXPECT_GT(pictures, 0);
    // Every window carries the product's icon.
    ASSERT_FALSE(skin->icon.empty());
    EXPECT_NE(images.Get(skin->icon), nullptr) << skin->icon;
  }
  // Pictures the code switches in rather than the skin naming them.
  for (const char* extra : {"img/bkg_custom_install.png", "img/expand_up_btn_normal.png",
                            "img/expand_up_btn_hover.png", "img/carousel_1.png", "img/carousel_2.png",
                            "img/carousel_3.png", "img/main_btn_normal.png", "img/main_btn_hover.png",
                            "img/main_app_btn_normal.png", "img/main_app_btn_hover.png",
                            "img/main_app_btn_disable.png"}) {
    EXPECT_NE(images.Get(extra), nullptr) << extra;
  }
}

TEST_F(HeadlessTest, PaintsStatesAndProgress) {
  ProbeWindow w("velmor_install_ui.xml");
  ASSERT_TRUE(w.Create(nullptr, "probe"));
  ImageCache images(Toolkit::Get().skin());
  // Paints the whole tree anew on each call, so a sample shows the state the controls have at that
  // moment. The stride is in bytes, so the row is found before the cast and x then counts whole
  // pixels; the mask drops alpha, leaving 0xRRGGBB.
  auto pixel = [&](int x, int y) {
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 664, 480);
    cairo_t* cr = cairo_create(s);
    PaintTree(cr, *w.root(), w.skin().fonts, images);
    cairo_destroy(cr);
    cairo_surface_flush(s);
    uint32_t v = reinterpret_cast<uint32_t*>(cairo_image_surface_get_data(s) +
                                             y * cairo_image_surface_get_stride(s))[x];
    cairo_surface_destroy(s);
    return v & 0xFFFFFF;
  };
  Control* install = w.FindControl("install_btn");
  int bx = install->rect().left + 10, by = install->rect().bottom - 8;
  EXPECT_EQ(pixel(bx, by), 0xD9D9D9u);  // disabled grey
  install->SetEnabled(true);
  install->SetNormalImage("img/main_btn_normal.png");
  EXPECT_EQ(pixel(bx, by), 0x0080FFu);  // brand blue
  // The app-mode button carries a white arrow in its icon place, on blue.
  install->SetNormalImage("img/main_app_btn_normal.png");
  const int ix = install->rect().left, iy = install->rect().top;
  EXPECT_EQ(pixel(ix + 26, iy + 17), 0xFFFFFFu);  // the arrow's shaft
  EXPECT_EQ(pixel(ix + 20, iy + 14), 0x0080FFu);  // beside it: no empty square
  EXPECT_EQ(pixel(ix + 33, iy + 27), 0x0080FFu);
  // Progress: the light part covers value percent of the bar.
  w.FindControl("main_logo_card")->SetVisible(false);
  w.FindControl("install_start_card")->SetVisible(false);
  w.FindControl("installing_card")->SetVisible(true);
  Control* bar = w.FindControl("installing_progress");
  // At 50 the light part ends at the bar's middle. On a bar within the 664 pixel picture that is
  // at most 332 pixels in, so offset 500 must be unlit, while 100 is lit on a bar wider than 200.
  bar->SetValue(50);
  int y = bar->rect().top + 2;
  EXPECT_EQ(pixel(bar->rect().left + 100, y), 0x0080FFu);
  EXPECT_EQ(pixel(bar->rect().left + 500, y), 0xE6E6E6u);
}

TEST_F(HeadlessTest, ALongInstallPathKeepsItsEndInView) {
  ProbeWindow w("velmor_install_ui.xml");
  ASSERT_TRUE(w.Create(nullptr, "probe"));
  w.ResizeClient(664, 580);
  w.FindControl("custom_install_card")->SetVisible(true);
  Control* edit = w.FindControl("install_path_edit");
  const std::wstring short_path = L"C:\\Program Files\\Halvorn\\Velmora";
  edit->SetText(short_path);
  EXPECT_EQ(ShownText(*edit, w.skin().fonts), short_path);
  std::wstring long_path = L"D:\\";
  // Ten folders of 26 characters and two of 27 make 314; with the drive's 3 and the last name's 7
  // the path has 324, meant to be too long for the field.
  for (int i = 0; i < 12; ++i) long_path += L"Some Rather Long Folder " + std::to_wstring(i) + L"\\";
  long_path += L"Velmora";
  edit->SetText(long_path);
  const std::wstring shown = ShownText(*edit, w.skin().fonts);
  EXPECT_LT(shown.size(), long_path.size());
  EXPECT_TRUE(shown.starts_with(L"D:\\...\\")) << platform::WideToUtf8(shown);
  EXPECT_TRUE(shown.ends_with(L"Folder 11\\Velmora")) << platform::WideToUtf8(shown);
}

TEST(Display, NoDisplayVariablesMeansNoDisplay) {
  // Copied into strings before unsetenv, as the pointers getenv returns need not outlive a change
  // of the environment. An empty string means there is nothing to put back.
  std::string display = getenv("DISPLAY") ? getenv("DISPLAY") : "";
  std::string wayland = getenv("WAYLAND_DISPLAY") ? getenv("WAYLAND_DISPLAY") : "";
  unsetenv("DISPLAY");
  unsetenv("WAYLAND_DISPLAY");
  // EXPECT rather than ASSERT, so that a failure still reaches the lines that restore the
  // variables for later tests.
  EXPECT_FALSE(DisplayAvailable());
  if (!display.empty()) setenv("DISPLAY", display.c_str(), 1);
  if (!wayland.empty()) setenv("WAYLAND_DISPLAY", wayland.c_str(), 1);
}

}  // namespace
}  // namespace velmora::ui
