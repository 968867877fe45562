// A line of text in a rectangle: optional background and frame, the text in its font colour.
// With transparency on only the text is painted over whatever lies below.
#pragma once

#include <string>
#include <string_view>

#include "gui/control.h"

namespace ombrexa {

class CTextLabel : public CControl {
 public:
  explicit CTextLabel(const CRect& rect, std::string_view text = {},
                      const CBitmap* background = nullptr);

  void draw(CDrawContext& context) override;

  // UI thread. Marks the label dirty only when the text changes.
  void setText(std::string_view text);
  const std::string& getText() const { return text; }

  void setFont(const CFontDesc& newFont);
  const CFontDesc& getFont() const { return font; }
  void setFontColor(CColor color);
  void setBackColor(CColor color);
  void setFrameColor(CColor color);
  CColor getFontColor() const { return fontColor; }
  CColor getBackColor() const { return backColor; }
  CColor getFrameColor() const { return frameColor; }
  void setHoriAlign(CHoriTxtAlign align);
  CHoriTxtAlign getHoriAlign() const { return align; }

 protected:
  // For kinds of label that the user operates (menus).
  CTextLabel(const CRect& rect, CControlListener* controlListener, std::int32_t controlTag,
             const CBitmap* background);
  // Background, frame and text in the label's colours, as a label or a menu shows them.
  void drawText(CDrawContext& context, std::string_view shown);

 private:
  std::string text;
  CFontDesc font = kSystemFont;
  CColor fontColor = kWhiteCColor;
  CColor backColor = kBlackCColor;
  CColor frameColor = kBlackCColor;
  CHoriTxtAlign align = CHoriTxtAlign::kCenterText;
};

}  // namespace ombrexa
