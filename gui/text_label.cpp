/*
 * Keeps a label's text, font and colours and paints them in one pass. The setters store a value
 * and raise the dirty flag, so the new look appears only when the dirty views are next collected
 * and drawn. draw() passes the stored text to drawText(), which derived controls can call with
 * another string.
 */
#include "gui/text_label.h"

namespace ombrexa {

CTextLabel::CTextLabel(const CRect& rect, std::string_view initialText,
                       const CBitmap* backgroundImage)
    : CControl(rect, nullptr, -1, backgroundImage), text(initialText) {
  // getViewAt() skips views with this flag off, so a click on a plain label can reach a view
  // beneath it.
  setMouseEnabled(false);
}

CTextLabel::CTextLabel(const CRect& rect, CControlListener* controlListener,
                       std::int32_t controlTag, const CBitmap* backgroundImage)
    : CControl(rect, controlListener, controlTag, backgroundImage) {}

void CTextLabel::setText(std::string_view next) {
  if (next == text) return;
  text.assign(next);
  setDirty();
}

void CTextLabel::setFont(const CFontDesc& newFont) {
  font = newFont;
  setDirty();
}

void CTextLabel::setFontColor(CColor color) {
  if (color == fontColor) return;
  fontColor = color;
  setDirty();
}

void CTextLabel::setBackColor(CColor color) {
  if (color == backColor) return;
  backColor = color;
  setDirty();
}

void CTextLabel::setFrameColor(CColor color) {
  if (color == frameColor) return;
  frameColor = color;
  setDirty();
}

void CTextLabel::setHoriAlign(CHoriTxtAlign newAlign) {
  align = newAlign;
  setDirty();
}

void CTextLabel::drawText(CDrawContext& context, std::string_view shown) {
  if (!getTransparency()) {
    if (background != nullptr) {
      context.drawBitmap(*background, size);
    } else {
      context.setFillColor(backColor);
      context.fillRect(size);
    }
    context.setFrameColor(frameColor);
    context.frameRect(size);
  }
  context.setFont(font);
  context.setFontColor(fontColor);
  // Only text that is not centred is inset, which keeps its end off the frame's column.
  context.drawString(shown, size.inset(align == CHoriTxtAlign::kCenterText ? 0 : 2, 0), align);
}

void CTextLabel::draw(CDrawContext& context) { drawText(context, text); }

}  // namespace ombrexa
