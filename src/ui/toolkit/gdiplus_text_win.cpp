#include <cmath>
#include <vector>

#include "platform/text.h"
#include "ui/toolkit/compact_path.h"
#include "ui/toolkit/gdiplus_text.h"

namespace velmora::ui {
namespace {

Rect TextBox(const Control& c) {
  const Padding& tp = c.text_padding();
  const Rect& r = c.rect();
  return {r.left + tp.left, r.top + tp.top, r.right - tp.right, r.bottom - tp.bottom};
}

// Pango's line box: the font's ascent and descent, each rounded up to whole
// pixels. GDI+ would space lines by the font's line gap instead.
struct LineMetrics {
  int height = 0;          // of one line
  int baseline = 0;        // from the line's top
  float gdiplus_ascent = 0;  // where GDI+ puts the baseline below a layout's top
};

LineMetrics MetricsOf(const Gdiplus::Font& font) {
  Gdiplus::FontFamily family;
  font.GetFamily(&family);
  const INT style = font.GetStyle();
  const double em = family.GetEmHeight(style);
  if (em <= 0) return {int(std::ceil(font.GetSize())), int(std::ceil(font.GetSize())), font.GetSize()};
  const double ascent = font.GetSize() * family.GetCellAscent(style) / em;
  const double descent = font.GetSize() * family.GetCellDescent(style) / em;
  return {int(std::ceil(ascent) + std::ceil(descent)), int(std::ceil(ascent)), float(ascent)};
}

// Typographic layout (no GDI+ padding around the text, as Pango's), one line
// per call, drawn whole even where it reaches past the box (the box clips).
std::unique_ptr<Gdiplus::StringFormat> LineFormat(HAlign align, bool ellipsis) {
  auto format = std::make_unique<Gdiplus::StringFormat>(Gdiplus::StringFormat::GenericTypographic());
  format->SetFormatFlags((format->GetFormatFlags() & ~Gdiplus::StringFormatFlagsLineLimit) |
                        Gdiplus::StringFormatFlagsNoClip | Gdiplus::StringFormatFlagsNoWrap |
                        Gdiplus::StringFormatFlagsMeasureTrailingSpaces);
  format->SetTrimming(ellipsis ? Gdiplus::StringTrimmingEllipsisCharacter : Gdiplus::StringTrimmingNone);
  format->SetAlignment(align == HAlign::kCenter  ? Gdiplus::StringAlignmentCenter
                      : align == HAlign::kRight ? Gdiplus::StringAlignmentFar
                                                : Gdiplus::StringAlignmentNear);
  return format;
}

float LineWidth(Gdiplus::Graphics& g, const std::wstring& text, const Gdiplus::Font& font) {
  const auto format = LineFormat(HAlign::kLeft, false);
  Gdiplus::RectF bounds;
  g.MeasureString(text.c_str(), static_cast<INT>(text.size()), &font, Gdiplus::RectF(0, 0, 1e6f, 1e6f), format.get(),
                  &bounds);
  return bounds.Width;
}

// How many characters of `text` the first line holds when it wraps at
// `width`: at a word's end where one fits, else inside the word, at least one
// character (Pango's word-or-character wrapping).
size_t FirstLineLength(Gdiplus::Graphics& g, const std::wstring& text, const Gdiplus::Font& font, float width) {
  Gdiplus::StringFormat format(Gdiplus::StringFormat::GenericTypographic());
  format.SetFormatFlags(format.GetFormatFlags() | Gdiplus::StringFormatFlagsLineLimit);
  Gdiplus::SizeF used;
  INT fitted = 0, lines = 0;
  // Room for one line and not for two.
  const Gdiplus::SizeF one_line(width, font.GetHeight(&g) * 1.5f);
  g.MeasureString(text.c_str(), static_cast<INT>(text.size()), &font, one_line, &format, &used, &fitted, &lines);
  size_t n = fitted > 0 ? size_t(fitted) : 1;
  if (n < text.size() && IS_HIGH_SURROGATE(text[n - 1])) ++n;
  return std::min(n, text.size());
}

// The lines Pango would lay out: one per paragraph, the paragraphs broken
// again at the box's width when the control wraps.
std::vector<std::wstring> Lines(Gdiplus::Graphics& g, const std::wstring& text, const Gdiplus::Font& font, bool wrap,
                                float width) {
  std::vector<std::wstring> lines;
  size_t start = 0;
  while (true) {
    const size_t end = text.find(L'\n', start);
    std::wstring paragraph = text.substr(start, end == std::wstring::npos ? std::wstring::npos : end - start);
    if (!paragraph.empty() && paragraph.back() == L'\r') paragraph.pop_back();
    if (!wrap || paragraph.empty()) {
      lines.push_back(paragraph);
    } else {
      while (!paragraph.empty()) {
        const size_t n = FirstLineLength(g, paragraph, font, width);
        lines.push_back(paragraph.substr(0, n));
        // The spaces a line breaks at stay behind it, unseen, as Pango's do.
        paragraph.erase(0, std::min(paragraph.find_first_not_of(L' ', n), paragraph.size()));
      }
    }
    if (end == std::wstring::npos) break;
    start = end + 1;
  }
  return lines;
}

}  // namespace

std::unique_ptr<Gdiplus::Font> CreateSkinFont(const Control& c, const std::map<int, FontSpec>& fonts) {
  FontSpec spec;
  spec.family = "微软雅黑";
  if (auto it = fonts.find(c.font()); it != fonts.end()) spec = it->second;
  else if (auto first = fonts.find(1); first != fonts.end()) spec = first->second;
  const int style = spec.bold ? Gdiplus::FontStyleBold : Gdiplus::FontStyleRegular;
  const std::wstring family = platform::Utf8ToWide(spec.family);
  auto font = std::make_unique<Gdiplus::Font>(family.c_str(), Gdiplus::REAL(spec.size), style, Gdiplus::UnitPixel);
  if (font->GetLastStatus() == Gdiplus::Ok) return font;
  // A system without the skin's font still shows the text.
  return std::make_unique<Gdiplus::Font>(Gdiplus::FontFamily::GenericSansSerif(), Gdiplus::REAL(spec.size), style,
                                         Gdiplus::UnitPixel);
}

std::wstring TextToShow(Gdiplus::Graphics& g, const Control& c, const Gdiplus::Font& font, int width) {
  if (!c.path_ellipsis()) return c.text();
  return CompactPath(c.text(),
                     [&](const std::wstring& candidate) { return std::ceil(LineWidth(g, candidate, font)) <= width; });
}

void DrawControlText(Gdiplus::Graphics& g, const Control& c, const std::map<int, FontSpec>& fonts) {
  if (c.text().empty()) return;
  const Rect box = TextBox(c);
  if (box.width() <= 0 || box.height() <= 0) return;
  const auto font = CreateSkinFont(c, fonts);
  const float width = Gdiplus::REAL(box.width());
  const std::vector<std::wstring> lines = Lines(g, TextToShow(g, c, *font, box.width()), *font, c.word_wrap(), width);
  const LineMetrics m = MetricsOf(*font);

  const int th = m.height * static_cast<int>(lines.size());
  int y = box.top;
  if (c.valign() == VAlign::kCenter) y = box.top + (box.height() - th) / 2;
  else if (c.valign() == VAlign::kBottom) y = box.bottom - th;

  const Gdiplus::GraphicsState saved = g.Save();
  g.IntersectClip(Gdiplus::Rect(box.left, box.top, box.width(), box.height()));
  Gdiplus::SolidBrush brush(Gdiplus::Color(static_cast<Gdiplus::ARGB>(c.CurrentTextColor())));
  // A line too long for the box ends in an ellipsis unless the text wraps.
  const auto format = LineFormat(c.halign(), !c.word_wrap());
  for (size_t i = 0; i < lines.size(); ++i) {
    const int line_top = y + m.height * static_cast<int>(i);
    if (line_top >= box.bottom) break;
    if (line_top + m.height <= box.top || lines[i].empty()) continue;
    const float top = line_top + m.baseline - m.gdiplus_ascent;
    g.DrawString(lines[i].c_str(), static_cast<INT>(lines[i].size()), font.get(),
                 Gdiplus::RectF(Gdiplus::REAL(box.left), top, width, Gdiplus::REAL(m.height * 2)), format.get(), &brush);
  }
  g.Restore(saved);
}

namespace {

// Runs `measure` with a Graphics set up as the painter's and the control's
// font. GDI+ is started for the call (the starts nest), so that code which
// has not opened a window yet can measure too.
template <typename Measure>
auto WithFont(const Control& c, const std::map<int, FontSpec>& fonts, Measure measure) {
  GdiplusSession session;
  Gdiplus::Bitmap scratch(1, 1, PixelFormat32bppPARGB);
  Gdiplus::Graphics g(&scratch);
  g.SetPixelOffsetMode(Gdiplus::PixelOffsetModeHalf);
  g.SetTextRenderingHint(Gdiplus::TextRenderingHintAntiAliasGridFit);
  const auto font = CreateSkinFont(c, fonts);
  return measure(g, *font);
}

}  // namespace

std::wstring ShownText(const Control& c, const std::map<int, FontSpec>& fonts) {
  return WithFont(c, fonts, [&](Gdiplus::Graphics& g, const Gdiplus::Font& font) {
    return TextToShow(g, c, font, TextBox(c).width());
  });
}

int TextWidth(const Control& c, const std::map<int, FontSpec>& fonts) {
  return WithFont(c, fonts, [&](Gdiplus::Graphics& g, const Gdiplus::Font& font) {
    return static_cast<int>(std::ceil(LineWidth(g, c.text(), font)));
  });
}

}  // namespace velmora::ui
