// The kit's drawing on Windows, with GDI+ on the frame's image: the same operations as the
// cairo version (gui/draw_context.cpp), placed on the same pixels.
#include "gui/draw_context.h"

#include <cmath>
#include <string>

#include "gui/scale.h"

#include "gui/win32/image.h"

namespace ombrexa {

namespace {

Gdiplus::Color colourOf(CColor c) { return Gdiplus::Color(c.alpha, c.red, c.green, c.blue); }

Gdiplus::RectF rectOf(const CRect& r) {
  return {static_cast<Gdiplus::REAL>(r.left), static_cast<Gdiplus::REAL>(r.top),
          static_cast<Gdiplus::REAL>(r.getWidth()), static_cast<Gdiplus::REAL>(r.getHeight())};
}

// Text in our fixed set of fonts is ASCII; anything else shows as '?', never as broken bytes.
std::wstring wideOf(std::string_view text) {
  std::wstring wide;
  wide.reserve(text.size());
  for (char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    wide.push_back(byte < 0x80 ? static_cast<wchar_t>(byte) : L'?');
  }
  return wide;
}

// The family asked for, or the system's sans-serif face when it is missing (the description's
// "Arial" is on every Windows; a bare wine prefix may lack it).
std::unique_ptr<Gdiplus::Font> makeFont(const CFontDesc& desc) {
  std::wstring name;
  for (const char* p = desc.name; p != nullptr && *p != '\0'; ++p) {
    name.push_back(static_cast<wchar_t>(static_cast<unsigned char>(*p)));
  }
  const INT style = desc.bold ? Gdiplus::FontStyleBold : Gdiplus::FontStyleRegular;
  const auto size = static_cast<Gdiplus::REAL>(desc.size);
  Gdiplus::FontFamily family(name.c_str());
  if (family.GetLastStatus() == Gdiplus::Ok) {
    auto font = std::make_unique<Gdiplus::Font>(&family, size, style, Gdiplus::UnitPixel);
    if (font->IsAvailable()) return font;
  }
  return std::make_unique<Gdiplus::Font>(Gdiplus::FontFamily::GenericSansSerif(), size, style,
                                         Gdiplus::UnitPixel);
}

// Typographic layout: no padding around the text, so widths are advances as on Linux.
const Gdiplus::StringFormat* textFormat() {
  static Gdiplus::StringFormat format(Gdiplus::StringFormat::GenericTypographic());
  static const bool made = [] {
    format.SetFormatFlags(format.GetFormatFlags() | Gdiplus::StringFormatFlagsNoWrap |
                          Gdiplus::StringFormatFlagsMeasureTrailingSpaces);
    return true;
  }();
  (void)made;
  return &format;
}

// Runs its scope in device pixels (no world transformation) and puts the logical one back.
class DeviceSpace {
 public:
  explicit DeviceSpace(Gdiplus::Graphics& canvas) : graphics(canvas) {
    graphics.GetTransform(&saved);
    graphics.ResetTransform();
  }
  ~DeviceSpace() { graphics.SetTransform(&saved); }
  DeviceSpace(const DeviceSpace&) = delete;
  DeviceSpace& operator=(const DeviceSpace&) = delete;

 private:
  Gdiplus::Graphics& graphics;
  Gdiplus::Matrix saved;
};

}  // namespace

CRect CDrawContext::toDeviceRect(const CRect& rect) const {
  return {toDevice(rect.left, scale), toDevice(rect.top, scale), toDevice(rect.right, scale),
          toDevice(rect.bottom, scale)};
}

void CDrawContext::fillRect(const CRect& rect) {
  if (cr == nullptr || rect.isEmpty() || fillColor.alpha == 0) return;
  ++operations;
  Gdiplus::SolidBrush brush(colourOf(fillColor));
  // Whole device pixels, never antialiased edges: rectangles tile the page exactly.
  const DeviceSpace device(*cr->graphics);
  cr->graphics->SetSmoothingMode(Gdiplus::SmoothingModeNone);
  cr->graphics->FillRectangle(&brush, rectOf(toDeviceRect(rect)));
  cr->graphics->SetSmoothingMode(Gdiplus::SmoothingModeAntiAlias);
}

void CDrawContext::frameRect(const CRect& rect) {
  if (cr == nullptr || rect.isEmpty() || frameColor.alpha == 0) return;
  ++operations;
  // A whole number of device pixels wide, so that the outline stays sharp at 150 % too.
  const double line = std::max(1.0, std::round(scale));
  Gdiplus::Pen pen(colourOf(frameColor), static_cast<Gdiplus::REAL>(line));
  const DeviceSpace device(*cr->graphics);
  const CRect d = toDeviceRect(rect);
  cr->graphics->SetSmoothingMode(Gdiplus::SmoothingModeNone);
  // Coordinates half a line in put the line on the outermost rows and columns inside.
  cr->graphics->DrawRectangle(&pen, static_cast<Gdiplus::REAL>(d.left + line / 2.0),
                              static_cast<Gdiplus::REAL>(d.top + line / 2.0),
                              static_cast<Gdiplus::REAL>(d.getWidth() - line),
                              static_cast<Gdiplus::REAL>(d.getHeight() - line));
  cr->graphics->SetSmoothingMode(Gdiplus::SmoothingModeAntiAlias);
}

void CDrawContext::drawLine(CPoint from, CPoint to, double width) {
  if (cr == nullptr) return;
  ++operations;
  Gdiplus::Pen pen(colourOf(frameColor), static_cast<Gdiplus::REAL>(width));
  cr->graphics->DrawLine(
      &pen, static_cast<Gdiplus::REAL>(from.x + 0.5), static_cast<Gdiplus::REAL>(from.y + 0.5),
      static_cast<Gdiplus::REAL>(to.x + 0.5), static_cast<Gdiplus::REAL>(to.y + 0.5));
}

void CDrawContext::fillEllipse(const CRect& rect) {
  if (cr == nullptr || rect.isEmpty()) return;
  ++operations;
  Gdiplus::SolidBrush brush(colourOf(fillColor));
  cr->graphics->FillEllipse(&brush, rectOf(rect));
}

void CDrawContext::drawBitmap(const CBitmap& bitmap, const CRect& dest, CPoint source) {
  if (cr == nullptr || bitmap.isEmpty() || dest.isEmpty()) return;
  ++operations;
  _cairo_surface* image = bitmap.getSurface();
  if (image == nullptr || image->bitmap == nullptr) return;
  // Pixels of the image per logical pixel: an image drawn for this density has about the
  // canvas's scale (a strip's frames are rounded to whole pixels each).
  const double perX = static_cast<double>(bitmap.getPixelWidth()) / bitmap.getWidth();
  const double perY = static_cast<double>(bitmap.getPixelHeight()) / bitmap.getHeight();
  constexpr double kSameDensity = 0.07;
  if (std::fabs(perX - scale) >= kSameDensity || std::fabs(perY - scale) >= kSameDensity) {
    // An image of another density (one missing for this one): scaled to its logical size.
    cr->graphics->SetInterpolationMode(Gdiplus::InterpolationModeHighQualityBilinear);
    const Gdiplus::RectF target(
        static_cast<Gdiplus::REAL>(dest.left), static_cast<Gdiplus::REAL>(dest.top),
        static_cast<Gdiplus::REAL>(dest.getWidth()), static_cast<Gdiplus::REAL>(dest.getHeight()));
    cr->graphics->DrawImage(
        image->bitmap.get(), target, static_cast<Gdiplus::REAL>(source.x * perX),
        static_cast<Gdiplus::REAL>(source.y * perY),
        static_cast<Gdiplus::REAL>(dest.getWidth() * perX),
        static_cast<Gdiplus::REAL>(dest.getHeight() * perY), Gdiplus::UnitPixel);
    return;
  }
  // The part of the bitmap that falls inside dest's device pixels, one image pixel on one
  // device pixel, unfiltered: frames of a strip never bleed into each other.
  const CRect d = toDeviceRect(dest);
  const auto sourceX = static_cast<std::int32_t>(std::lround(source.x * perX));
  const auto sourceY = static_cast<std::int32_t>(std::lround(source.y * perY));
  const std::int32_t left = std::max(sourceX, 0);
  const std::int32_t top = std::max(sourceY, 0);
  const std::int32_t right = std::min(sourceX + d.getWidth(), bitmap.getPixelWidth());
  const std::int32_t bottom = std::min(sourceY + d.getHeight(), bitmap.getPixelHeight());
  if (left >= right || top >= bottom) return;
  const DeviceSpace device(*cr->graphics);
  const Gdiplus::Rect target(d.left + (left - sourceX), d.top + (top - sourceY), right - left,
                             bottom - top);
  cr->graphics->SetInterpolationMode(Gdiplus::InterpolationModeNearestNeighbor);
  cr->graphics->DrawImage(image->bitmap.get(), target, left, top, right - left, bottom - top,
                          Gdiplus::UnitPixel);
}

void CDrawContext::applyFont() {}

void CDrawContext::drawString(std::string_view text, const CRect& rect, CHoriTxtAlign align) {
  if (cr == nullptr || text.empty() || fontColor.alpha == 0) return;
  ++operations;
  const std::wstring wide = wideOf(text);
  const std::unique_ptr<Gdiplus::Font> font = makeFont(currentFont);
  const double width = getStringWidth(text);
  double x = rect.left;
  if (align == CHoriTxtAlign::kCenterText) {
    x = rect.left + (rect.getWidth() - width) / 2.0;
  } else if (align == CHoriTxtAlign::kRightText) {
    x = rect.right - width;
  }
  // Centred on the font's ascent plus descent, as the Linux build places its baseline.
  Gdiplus::FontFamily family;
  font->GetFamily(&family);
  const INT fontStyle = font->GetStyle();
  const double em = family.GetEmHeight(fontStyle);
  const double ascent = em > 0 ? font->GetSize() * family.GetCellAscent(fontStyle) / em : 0.0;
  const double descent = em > 0 ? font->GetSize() * family.GetCellDescent(fontStyle) / em : 0.0;
  const double y = rect.top + (rect.getHeight() - (ascent + descent)) / 2.0;
  Gdiplus::SolidBrush brush(colourOf(fontColor));
  cr->graphics->DrawString(
      wide.c_str(), static_cast<INT>(wide.size()), font.get(),
      Gdiplus::PointF(static_cast<Gdiplus::REAL>(x), static_cast<Gdiplus::REAL>(y)), textFormat(),
      &brush);
}

double CDrawContext::getStringWidth(std::string_view text) {
  if (cr == nullptr || text.empty()) return 0.0;
  const std::wstring wide = wideOf(text);
  const std::unique_ptr<Gdiplus::Font> font = makeFont(currentFont);
  Gdiplus::RectF bounds;
  cr->graphics->MeasureString(wide.c_str(), static_cast<INT>(wide.size()), font.get(),
                              Gdiplus::PointF(0.0f, 0.0f), textFormat(), &bounds);
  return bounds.Width;
}

void CDrawContext::saveClip(const CRect& rect) {
  if (cr == nullptr) return;
  cr->saved.push_back(cr->graphics->Save());
  const DeviceSpace device(*cr->graphics);
  cr->graphics->IntersectClip(rectOf(toDeviceRect(rect)));
}

void CDrawContext::restore() {
  if (cr == nullptr || cr->saved.empty()) return;
  cr->graphics->Restore(cr->saved.back());
  cr->saved.pop_back();
}

}  // namespace ombrexa
