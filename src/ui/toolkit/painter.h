#pragma once
// Draws a laid-out control tree with Cairo and Pango: background colours and
// images, button and check-box images by state, progress bars, text with the
// skin's fonts, colours, paddings and alignment.

#include <cairo.h>

#include <map>
#include <string>

#include "ui/toolkit/control.h"
#include "ui/toolkit/skin_loader.h"
#include "ui/toolkit/text_measure.h"

namespace velmora::ui {

class ResourceZip;

// PNG pictures of the skin archive, decoded once.
class ImageCache {
 public:
  explicit ImageCache(const ResourceZip& zip) : zip_(zip) {}
  ~ImageCache();
  ImageCache(const ImageCache&) = delete;
  ImageCache& operator=(const ImageCache&) = delete;
  // nullptr when the archive has no such picture or it is not a PNG.
  cairo_surface_t* Get(const std::string& path);

 private:
  const ResourceZip& zip_;
  std::map<std::string, cairo_surface_t*> images_;
};

void PaintTree(cairo_t* cr, const Control& root, const std::map<int, FontSpec>& fonts, ImageCache& images);

}  // namespace velmora::ui
