/*
 * Paints a Yes/No box over the dimmed window and turns a click or a key into one answer. The
 * rectangle methods derive their places from the box, and painting and hit testing share them, so
 * a button is clickable exactly where it is drawn. Both input paths end in answer, which closes
 * the view and then calls the completion it was constructed with. Input that answers nothing is
 * still reported as handled, which keeps it from the page below.
 */
#include "gui/question_view.h"

#include <utility>

#include "gui/frame.h"

namespace ombrexa {

namespace {

constexpr CColor kDim{0, 0, 0, 110};
constexpr CColor kBoxBack{236, 236, 232, 255};
constexpr CColor kTitleBack{52, 58, 70, 255};
constexpr CColor kTitleText{255, 255, 255, 255};
constexpr CColor kBodyText{15, 15, 15, 255};
constexpr CColor kIconBack{40, 95, 185, 255};
constexpr CColor kButtonBack{250, 250, 248, 255};
constexpr CColor kButtonFrame{90, 90, 90, 255};
constexpr std::int32_t kTitleHeight = 24;
constexpr std::int32_t kButtonWidth = 84;
constexpr std::int32_t kButtonHeight = 26;

}  // namespace

CQuestionView::CQuestionView(CFrame& owner, std::string questionCaption, std::string questionText,
                             std::function<void(bool)> completion)
    : CView(owner.getViewSize()),
      frame(owner),
      caption(std::move(questionCaption)),
      text(std::move(questionText)),
      done(std::move(completion)) {
  // The box is centred once, from the frame's size at construction: its edges lie 210 pixels to
  // either side of the middle and 75 above and below.
  const CPoint middle = size.center();
  box = {middle.x - kBoxWidth / 2, middle.y - kBoxHeight / 2, middle.x + kBoxWidth / 2,
         middle.y + kBoxHeight / 2};
}

// Placed from the right: a 16 pixel margin, the No button's 84 and a gap of 12 put this right edge
// 112 pixels inside the box. In box coordinates Yes spans 224 to 308 and No 320 to 404.
CRect CQuestionView::getYesRect() const {
  const std::int32_t top = box.bottom - 14 - kButtonHeight;
  const std::int32_t right = box.right - 16 - kButtonWidth - 12;
  return {right - kButtonWidth, top, right, top + kButtonHeight};
}

CRect CQuestionView::getNoRect() const {
  const std::int32_t top = box.bottom - 14 - kButtonHeight;
  return {box.right - 16 - kButtonWidth, top, box.right - 16, top + kButtonHeight};
}

CRect CQuestionView::getIconRect() const {
  const std::int32_t top = box.top + kTitleHeight + 18;
  return {box.left + 20, top, box.left + 60, top + 40};
}

void CQuestionView::draw(CDrawContext& context) {
  // The dimming covers the whole view and must come before the box, which would otherwise be
  // darkened with the page.
  context.setFillColor(kDim);
  context.fillRect(size);
  context.setFillColor(kBoxBack);
  context.fillRect(box);
  context.setFrameColor(kButtonFrame);
  context.frameRect(box);
  const CRect title{box.left, box.top, box.right, box.top + kTitleHeight};
  context.setFillColor(kTitleBack);
  context.fillRect(title);
  context.setFont(kFontArial12);
  context.setFontColor(kTitleText);
  context.drawString(caption, title.inset(10, 0), CHoriTxtAlign::kLeftText);

  const CRect icon = getIconRect();
  context.setFillColor(kIconBack);
  context.fillEllipse(icon);
  context.setFont({"Arial", 26, true});
  context.setFontColor(kWhiteCColor);
  context.drawString("?", icon);

  context.setFont(kFontArial14);
  context.setFontColor(kBodyText);
  // The text shares the icon's top and bottom, so it has a band 40 pixels high, from 76 to 404
  // across the box.
  context.drawString(text, {icon.right + 16, icon.top, box.right - 16, icon.bottom},
                     CHoriTxtAlign::kLeftText);

  // Each pair holds its label as a const char*, which gives both elements the one type the braced
  // list needs although the literals differ in length.
  for (const auto& [rect, label] : {std::pair{getYesRect(), "Yes"}, std::pair{getNoRect(), "No"}}) {
    context.setFillColor(kButtonBack);
    context.fillRect(rect);
    context.setFrameColor(kButtonFrame);
    context.frameRect(rect);
    context.setFont(kFontArial12);
    context.setFontColor(kBodyText);
    context.drawString(label, rect);
  }
}

// Callers must not touch members after this returns; they just return true.
void CQuestionView::answer(bool yes) {
  // The view is retired by closeModal; the completion is moved out first so that it may ask
  // the next question.
  std::function<void(bool)> completion = std::move(done);
  frame.closeModal();
  if (completion) completion(yes);
}

bool CQuestionView::onMouseDown(const CMouseEvent& event) {
  // Other mouse buttons are swallowed without answering, and so is a left press outside both
  // buttons.
  if ((event.buttons & kLButton) == 0) return true;
  if (getYesRect().pointInside(event.where)) {
    answer(true);
  } else if (getNoRect().pointInside(event.where)) {
    answer(false);
  }
  return true;
}

bool CQuestionView::onKey(const CKeyEvent& event) {
  // Escape counts as No, so dismissing the question never confirms it.
  if (event.key == CVirtualKey::kEscape || event.character == 'n' || event.character == 'N') {
    answer(false);
    return true;
  }
  if (event.key == CVirtualKey::kReturn || event.character == 'y' || event.character == 'Y') {
    answer(true);
    return true;
  }
  // Modal: other keys are swallowed too.
  return true;
}

}  // namespace ombrexa
